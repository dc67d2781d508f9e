// Measuring for the benchmark: the performance counter, which Wine reads from the host's
// monotonic clock, and the working set that the system keeps for the program's process (under
// Wine the host's high-water mark of the process's resident memory).
#include "timing.h"
#include "program.h"
#include "upgrade_integrity.h"

#include <cstdio>

namespace {

const DWORD GIVE_UP_MS = 300000;

}  // namespace

LARGE_INTEGER Now()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now;
}

double SecondsBetween(LARGE_INTEGER from, LARGE_INTEGER to)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

void PrintProgramPeakMemory()
{
    SIZE_T bytes = 0;
    std::string why;
    if (!ProgramPeakMemory(&bytes, &why)) {
        std::printf("peak memory: unknown (%s)\n", why.c_str());
        return;
    }
    std::printf("peak memory: %lu bytes\n", static_cast<unsigned long>(bytes));
}

int RunTimedToExit(const std::string& program)
{
    std::string why;
    LARGE_INTEGER start = Now();
    if (!StartProgram(program, &why)) {
        std::printf("can't start %s: %s\n", program.c_str(), why.c_str());
        return 1;
    }
    DWORD exitCode;
    if (!WaitForProgramEnd(GIVE_UP_MS, &exitCode)) {
        std::printf("the program did not end; stopping it\n");
        StopProgram();
        return 1;
    }
    std::printf("start to exit: %.6f s\n", SecondsBetween(start, Now()));
    std::printf("the program ended with exit code %lu\n", static_cast<unsigned long>(exitCode));
    return static_cast<int>(exitCode);
}

int RunTimedIntegrityCheck(const std::string& program)
{
    // Mapped as the loader maps an image, as the program's own check finds it; the check reads
    // the file by the name given, since such a module has none of its own.
    HMODULE module = LoadLibraryExA(program.c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == NULL) {
        std::printf("can't map %s (error %lu)\n", program.c_str(), GetLastError());
        return 1;
    }
    LARGE_INTEGER start = Now();
    bool intact = CarriedResourcesIntactInFile(module, program.c_str());
    double seconds = SecondsBetween(start, Now());
    FreeLibrary(module);
    std::printf("integrity check: %.6f s, %s\n", seconds, intact ? "intact" : "damaged");
    return intact ? 0 : 1;
}
