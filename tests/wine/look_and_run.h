// The look before the run and the run itself, as the program runs them one after the other, on a
// small installation of a test's own (an archive, a program file, a data file longer than its new
// version, a new folder), and the disk read back whole: "nothing changed" where the look refused,
// "every file whole" where the run went.
#pragma once
#include "../native/sound_archive_examples.h"
#include "installation.h"
#include "payload_record.h"
#include "payload_write.h"
#include "sound_archive_file.h"
#include "test_files.h"

#include <windows.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

typedef std::map<std::string, std::string> DiskState;

struct PayloadFile {
    std::string name;
    std::string data;
};

const char TEST_ARCHIVE[] = "Sounds\\sounds.mrf";
const std::uint32_t TEST_ENTRY_ID = 5;

// The installation: its folder (with a separator at its end), the files it holds, and the payload.
struct TestInstallation {
    std::string folder;
    std::vector<PayloadFile> payload;
};

inline bool WriteTestText(const std::string& path, const std::string& text)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

// Every file below folder (with a separator at its end), by its path there, with its bytes.
inline void ReadDisk(const std::string& folder, const std::string& relative, DiskState* state)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + relative + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        std::string name = found.cFileName;
        if (name == "." || name == "..")
            continue;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            (*state)[relative + name + "\\"] = "<folder>";
            ReadDisk(folder, relative + name + "\\", state);
        } else {
            (*state)[relative + name] = ReadTestFile(folder + relative + name);
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

inline DiskState ReadDisk(const std::string& folder)
{
    DiskState state;
    ReadDisk(folder, "", &state);
    return state;
}

// A fresh installation named name in the temporary folder; programFile, where given, is copied as
// its old Bin\Varnhold.exe.
inline TestInstallation MakeTestInstallation(const std::string& name, const std::string& programFile = "")
{
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    TestInstallation install;
    install.folder = std::string(temp) + "run_" + std::to_string(GetCurrentProcessId()) + "_" + name + "\\";
    for (const char* folder : {"", "Sounds", "Bin", "Data"})
        CreateDirectoryA((install.folder + folder).c_str(), NULL);
    Bytes archive = ExampleArchive();
    WriteTestText(install.folder + TEST_ARCHIVE, std::string(archive.begin(), archive.end()));
    if (programFile.empty())
        WriteTestText(install.folder + "Bin\\Varnhold.exe", "the old program");
    else
        CopyFileA(programFile.c_str(), (install.folder + "Bin\\Varnhold.exe").c_str(), FALSE);
    WriteTestText(install.folder + "Data\\long.dat", "the old data, longer than its new version");
    install.payload = {{"Bin\\Varnhold.exe", "the new program"},
                       {"Data\\long.dat", "new data"},
                       {"Data\\New\\made.txt", "a file in a folder the run makes"}};
    return install;
}

inline std::vector<unsigned char> PayloadImageOf(const std::vector<PayloadFile>& files)
{
    std::vector<unsigned char> image;
    for (const PayloadFile& file : files) {
        std::size_t at = image.size();
        image.resize(at + PAYLOAD_HEADER_BYTES);
        EncodePayloadHeader(file.name.c_str(), static_cast<std::uint32_t>(file.data.size()), image.data() + at);
        image.insert(image.end(), file.data.begin(), file.data.end());
    }
    return image;
}

// What a whole run leaves: the state before, the archive appended, every payload file written.
inline DiskState AfterAWholeRun(DiskState state, const TestInstallation& install)
{
    Bytes appended = ExampleAppended();
    state[TEST_ARCHIVE] = std::string(appended.begin(), appended.end());
    for (const PayloadFile& file : install.payload) {
        for (std::size_t at = file.name.find('\\'); at != std::string::npos; at = file.name.find('\\', at + 1))
            state[file.name.substr(0, at + 1)] = "<folder>";
        state[file.name] = file.data;
    }
    return state;
}

struct LookAndRunResult {
    Finding finding;
    bool looked = false;    // the look let the run go
    bool ran = false;       // and every step of it succeeded
};

// The look, then, where it lets the run go, the archive's append and the payload's writes under
// folder (the installation's own unless given), as the program runs them; between() runs after the
// look, before the first write.
inline LookAndRunResult LookAndRun(const TestInstallation& install, void (*between)() = nullptr,
                                   const std::string& folder = "")
{
    static char runFolder[MAX_PATH];
    std::string given = folder.empty() ? install.folder : folder;
    std::memcpy(runFolder, given.c_str(), given.size() + 1);
    RunContext context = {runFolder, NULL, NULL, NULL, NULL};
    std::vector<unsigned char> image = PayloadImageOf(install.payload);
    Bytes recording = Resource40();
    RunSoundStep step = {TEST_ARCHIVE, TEST_ENTRY_ID, recording.size()};
    UpgradeRun run = {&step, 1, image.data(), image.size(), given.size()};
    LookAndRunResult result;
    result.looked = LookAtTheRun(context, run, &result.finding);
    if (!result.looked)
        return result;
    if (between != nullptr)
        between();
    result.ran = AppendSoundArchiveEntry((given + TEST_ARCHIVE).c_str(), TEST_ENTRY_ID, recording.data(),
                                         recording.size()) == SoundAppendResult::Appended &&
                 WritePayloadRecords(image.data(), image.size(), runFolder, nullptr) == 1;
    EndTheRun();
    return result;
}

// The Linux path of a path (Wine's own call), "" where there is none.
inline std::string UnixPathOf(const std::string& path)
{
    typedef char*(CDECL * UnixFileNameFunction)(LPCWSTR);
    UnixFileNameFunction unixName = reinterpret_cast<UnixFileNameFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    WCHAR wide[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH);
    char* name = unixName != NULL ? unixName(wide) : NULL;
    std::string unix = name != NULL ? name : "";
    if (name != NULL)
        HeapFree(GetProcessHeap(), 0, name);
    return unix;
}

// Starts a Linux shell's command (Wine runs a Linux program it is given); its end is not seen
// from here: the caller waits for what it makes.
inline bool RunUnixShell(const std::string& script)
{
    std::string command = "/bin/sh -c \"" + script + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessA("Z:\\bin\\sh", &command[0], NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process))
        return false;
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return true;
}

// Waits (up to five seconds) until path stands.
inline bool WaitUntilThere(const std::string& path)
{
    for (int tries = 0; tries < 500; ++tries) {
        if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES)
            return true;
        Sleep(10);
    }
    return false;
}
