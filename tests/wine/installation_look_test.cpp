// The program's look before its run, under Wine, on small installations that
// link-installations.sh makes with Linux's own links (Wine shows a symbolic link to a folder as
// Windows shows a junction): a folder linked out of the installation stops the run at its step; a
// folder linked to another inside it, and an installation folder reached through a link, do not. The same again where the volume gives an
// open folder no name by drive letter, as a RAM disk or an image mount does: the test replaces
// that one call of the file calls' table, GetFinalPathNameByHandleW with VOLUME_NAME_DOS, by one
// that fails as there.
#include "installation.h"
#include "safe_file_calls_win32.h"
#include "test_run.h"
#include "../../res/resource.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

namespace {

FileSystemCalls Real;
int DosNamesRefused;

// What Windows answers on a volume without a mount-manager entry.
DWORD WINAPI FinalPathNameWithoutDosNames(HANDLE handle, LPWSTR path, DWORD characters, DWORD flags)
{
    if ((flags & (VOLUME_NAME_NT | VOLUME_NAME_NONE | VOLUME_NAME_GUID)) == 0) {
        ++DosNamesRefused;
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    return Real.getFinalPathName(handle, path, characters, flags);
}

std::string Folder(const char* relative)
{
    std::string folder = LINKED_INSTALLATIONS_FOLDER;
    for (char& c : folder)
        c = c == '/' ? '\\' : c;
    return folder + "\\" + relative + "\\";
}

// The look's verdict on the installation: "" when the run would go, else the failing step's target.
std::string LookAt(const char* installation)
{
    std::string folder = Folder(installation);
    std::memcpy(TestFolder, folder.c_str(), folder.size() + 1);
    char target[MAX_PATH] = "unchanged";
    return LookBeforeTheRun(TestRun, IDR_PAYLOAD, target, sizeof target) ? std::string() : std::string(target);
}

void ExpectVerdicts()
{
    EXPECT_EQ(LookAt("plain"), "");
    EXPECT_EQ(LookAt("moved-back"), "");
    EXPECT_EQ(LookAt("linked-inside"), "");
    EXPECT_EQ(LookAt("linked-out"), "sounds\\German\\voices.mrf");
    EXPECT_EQ(LookAt("missing"), "sounds\\German\\voices.mrf");
}

TEST(InstallationLookTest, OnlyAFolderLinkedOutStopsTheRun)
{
    ExpectVerdicts();
}

TEST(InstallationLookTest, VolumesWithoutDriveLetterNamesAreComparedByDeviceName)
{
    Real = SystemFileCalls();
    ASSERT_NE(Real.getFinalPathName, nullptr);
    FileSystemCalls calls = Real;
    calls.getFinalPathName = FinalPathNameWithoutDosNames;
    UseFileCalls(calls);
    DosNamesRefused = 0;
    ExpectVerdicts();
    UseFileCalls(Real);
    EXPECT_GT(DosNamesRefused, 0);
}

}  // namespace
