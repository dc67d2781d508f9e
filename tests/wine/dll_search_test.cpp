// The program's first step, LimitDllSearchToSystem32, under Wine: a DLL named like a system DLL
// (dwmapi.dll, which only leaves a marker file) stands beside this test program, and a native-first
// override for its name stands in for Windows' search order, which looks in the program's folder
// before System32 for what is not a Known DLL. Each case runs in a process of its own, which
// loads "dwmapi.dll" by name after the step (or without it): the marker appears only without.
#include "dll_search.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

namespace {

const char PLANTED_DLL[] = "dwmapi.dll";
const char CHILD_ARGUMENT[] = "--load-planted";
const DWORD CHILD_WAIT_MS = 60000;

enum Step { NO_STEP = 0, WITH_STEP = 1, FALLBACK_ONLY = 2 };

// In the child: the step, then the load by name that a GUI program makes after start-up.
int LoadAfterStep(int step)
{
    if (step == WITH_STEP)
        LimitDllSearchToSystem32();
    else if (step == FALLBACK_ONLY)
        LoadSystemDllsBySystemPath();
    LoadLibraryA(PLANTED_DLL);
    return 0;
}

std::string SelfPath()
{
    char self[MAX_PATH];
    GetModuleFileNameA(NULL, self, sizeof self);
    return self;
}

// Runs a child with the step and the override, and says whether the planted DLL left its marker.
bool PlantedDllLoaded(int step)
{
    std::string marker = SelfPath() + ".marker-" + std::to_string(step);
    DeleteFileA(marker.c_str());
    SetEnvironmentVariableA("VARNHOLD_DLL_MARKER", marker.c_str());
    // Windows' order, for this one name: the DLL beside the program before the system's own.
    static const std::string overrides = [] {
        char given[1024] = "";
        DWORD length = GetEnvironmentVariableA("WINEDLLOVERRIDES", given, sizeof given);
        std::string text = length < sizeof given ? given : "";
        return text + (text.empty() ? "" : ";") + "dwmapi=n,b";
    }();
    SetEnvironmentVariableA("WINEDLLOVERRIDES", overrides.c_str());

    std::string commandLine = "\"" + SelfPath() + "\" " + CHILD_ARGUMENT + " " + std::to_string(step);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    EXPECT_TRUE(CreateProcessA(SelfPath().c_str(), &commandLine[0], NULL, NULL, FALSE, 0, NULL, NULL, &startup,
                               &process));
    WaitForSingleObject(process.hProcess, CHILD_WAIT_MS);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    bool loaded = GetFileAttributesA(marker.c_str()) != INVALID_FILE_ATTRIBUTES;
    DeleteFileA(marker.c_str());
    return loaded;
}

TEST(DllSearchTest, APlantedDllIsLoadedWithoutTheStepAndNotAfterIt)
{
    EXPECT_TRUE(PlantedDllLoaded(NO_STEP)) << "without the step the planted DLL should load (is the override honoured?)";
    EXPECT_FALSE(PlantedDllLoaded(WITH_STEP));
}

// Where SetDefaultDllDirectories is missing, the DLLs are loaded from System32 by path first, so
// that the load by name finds them loaded.
TEST(DllSearchTest, TheFallbackLoadsTheSystemsOwnFirst)
{
    EXPECT_FALSE(PlantedDllLoaded(FALLBACK_ONLY));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], CHILD_ARGUMENT) == 0)
        return LoadAfterStep(std::atoi(argv[2]));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
