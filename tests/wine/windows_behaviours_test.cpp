// What Windows answers where Wine answers otherwise (docs/windows-behaviours.md): each row puts in
// place of one Win32 call of the safe writes a version that fails or answers as the row's source
// says Windows does on that volume or in that case, runs the upgrade's own step (a payload file's
// rewrite, an archive's append) and looks at what is on disk afterwards.
#include "../native/sound_archive_examples.h"
#include "look_and_run.h"
#include "payload_record.h"
#include "payload_write.h"
#include "safe_file_win32.h"
#include "safe_file_calls_win32.h"
#include "sound_archive_file.h"

#include "test_files.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

const FILE_INFO_BY_HANDLE_CLASS DISPOSITION_EX_CLASS = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
const FILE_INFO_BY_HANDLE_CLASS CASE_SENSITIVE_CLASS = static_cast<FILE_INFO_BY_HANDLE_CLASS>(23);
const LONG STATUS_DELETE_PENDING_VALUE = static_cast<LONG>(0xC0000056);
const LONG STATUS_ACCESS_DENIED_VALUE = static_cast<LONG>(0xC0000022);
const DWORD TAG_WOF = 0x80000017;
const DWORD TAG_DEDUP = 0x80000013;
const DWORD TAG_CLOUD = 0x9000001A;
// Where a filter's file keeps the bytes that a handle opened with FILE_FLAG_OPEN_REPARSE_POINT sees
// (the bare stream): beside it, under this suffix.
const char BARE_SUFFIX[] = ".bare";
const wchar_t BARE_SUFFIX_WIDE[] = L".bare";

// How the replaced calls answer; all off for the system's own answers.
struct Answers {
    bool fat;                      // no FileAttributeTagInfo, FileIdInfo, FileCaseSensitiveInfo, POSIX deletes
    DWORD dosFormError;            // the DOS form fails with this error; the NT form names \Device\Ramdisk0
    bool softHyphenInName;         // the final name has a soft hyphen before its last character
    DWORD filterTag;               // filteredPath carries a reparse point of this tag
    std::string filteredPath;
    std::string caseSensitiveFolder;  // looked up by exact case, FileCaseSensitiveInfo says so
    int holdTries;                 // the move fails this many times with holdError
    DWORD holdError;
    bool fatMoveCrash;             // the move removes the target, then stops
    int createNewFailures;         // CREATE_NEW fails this many times with ERROR_ACCESS_DENIED
    LONG createNewStatus;          // and this status behind it
    bool beforeVista;              // none of Vista's calls
    int leftoverHoldTries;         // opening the leftover to remove it meets a sharing violation
};

Answers Given;
// Besides: opens of HeldName (not creations) fail this many times with a sharing violation, as a
// scanner's brief hold makes them; every call below UntrustedLink fails with
// ERROR_UNTRUSTED_MOUNT_POINT, as RedirectionGuard makes them below a junction a non-administrator
// made; CreateDirectoryA refuses a path of NewFolderLimit characters or more.
std::string HeldName;
int OpenHoldTries;
std::string UntrustedLink;
int UntrustedCalls;
std::size_t NewFolderLimit;
// A volume mounted at MountedFolder (a folder below the installation, with its separator at its
// end, as Disk Management mounts a disk at an empty NTFS folder): GetVolumePathNameW names that
// folder for every path at or below it (its documentation: the volume mount point that the path
// lies on), and GetDiskFreeSpaceExW / GetDiskFreeSpaceW answer for it with MountedFreeBytes and
// clusters of 8 sectors of 512 bytes. Every other path is answered by Wine.
std::wstring MountedFolder;
ULONGLONG MountedFreeBytes;
int VolumePathCalls;
const DWORD ERROR_UNTRUSTED_MOUNT_POINT_VALUE = 448;
FileSystemCalls Real;
LONG LastStatus;
int MoveTries;
int CreateNewTries;
DWORD SleptMs;
std::vector<int> SetClasses;

std::wstring RealFinalName(HANDLE handle)
{
    WCHAR name[1024];
    DWORD length = Real.getFinalPathName(handle, name, 1024, FILE_NAME_OPENED);
    return length > 0 && length < 1024 ? std::wstring(name, length) : std::wstring();
}

bool EndsWith(const std::wstring& text, const wchar_t* end)
{
    std::size_t length = std::wcslen(end);
    return text.size() >= length && text.compare(text.size() - length, length, end) == 0;
}

bool IsBareHandle(HANDLE handle)
{
    return Given.filterTag != 0 && EndsWith(RealFinalName(handle), BARE_SUFFIX_WIDE);
}

std::string FolderPart(const std::string& path)
{
    std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Whether a name of exactly this case stands in its folder.
bool ExactNameThere(const std::string& path)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((FolderPart(path) + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    std::string name = path.substr(path.find_last_of("\\/") + 1);
    bool there = false;
    do {
        there = there || name == found.cFileName;
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return there;
}

bool BelowUntrustedLink(const char* path)
{
    bool below = !UntrustedLink.empty() &&
                 CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, path, static_cast<int>(strnlen(path, UntrustedLink.size())),
                                UntrustedLink.c_str(), static_cast<int>(UntrustedLink.size())) == CSTR_EQUAL;
    if (below) {
        ++UntrustedCalls;
        SetLastError(ERROR_UNTRUSTED_MOUNT_POINT_VALUE);
    }
    return below;
}

HANDLE WINAPI AnsweringCreateFile(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                  DWORD disposition, DWORD flags, HANDLE templateFile)
{
    if (BelowUntrustedLink(path))
        return INVALID_HANDLE_VALUE;
    if (OpenHoldTries > 0 && disposition == OPEN_EXISTING && HeldName == path) {
        --OpenHoldTries;
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    std::string name = path;
    if (Given.filterTag != 0 && (flags & FILE_FLAG_OPEN_REPARSE_POINT) != 0 && name == Given.filteredPath)
        name += BARE_SUFFIX;
    // In the case-sensitive folder a name is found only in its own case: a file's name, or the
    // folder that the rest of the path is in.
    const std::string inside = Given.caseSensitiveFolder + "\\";
    if (!Given.caseSensitiveFolder.empty() && name.compare(0, inside.size(), inside) == 0) {
        std::size_t end = name.find('\\', inside.size());
        if (!ExactNameThere(name.substr(0, end))) {
            SetLastError(end == std::string::npos ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
    }
    if (Given.leftoverHoldTries > 0 && (access & DELETE) != 0 && name.size() > 4 &&
        name.compare(name.size() - 4, 4, ".mr~") == 0) {
        --Given.leftoverHoldTries;
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    if (disposition == CREATE_NEW) {
        ++CreateNewTries;
        if (Given.createNewFailures > 0) {
            --Given.createNewFailures;
            LastStatus = Given.createNewStatus;
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
    }
    return Real.createFile(name.c_str(), access, share, security, disposition, flags, templateFile);
}

// FILE_NAME_OPENED | VOLUME_NAME_NT is 0x2; the volume's form is in the low bits beside it.
DWORD WINAPI AnsweringFinalPathName(HANDLE handle, LPWSTR name, DWORD size, DWORD flags)
{
    const DWORD volumeForm = flags & 0x3;
    if (Given.dosFormError != 0 && volumeForm == VOLUME_NAME_DOS) {
        SetLastError(Given.dosFormError);
        return 0;
    }
    std::wstring final = RealFinalName(handle);
    if (final.empty())
        return 0;
    if (EndsWith(final, BARE_SUFFIX_WIDE))
        final.resize(final.size() - std::wcslen(BARE_SUFFIX_WIDE));
    if (Given.softHyphenInName && !final.empty())
        final.insert(final.size() - 1, 1, L'\x00AD');
    if (volumeForm == VOLUME_NAME_NT && final.compare(0, 4, L"\\\\?\\") == 0 && final.size() >= 6)
        final = L"\\Device\\Ramdisk0" + final.substr(6);
    if (final.size() >= size)
        return static_cast<DWORD>(final.size() + 1);
    std::wmemcpy(name, final.c_str(), final.size() + 1);
    return static_cast<DWORD>(final.size());
}

BOOL WINAPI AnsweringGetInformation(HANDLE handle, FILE_INFO_BY_HANDLE_CLASS type, LPVOID buffer, DWORD size)
{
    if (Given.fat && (type == FileAttributeTagInfo || type == FileIdInfo || type == CASE_SENSITIVE_CLASS)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (type == CASE_SENSITIVE_CLASS && !Given.caseSensitiveFolder.empty()) {
        WCHAR folder[MAX_PATH];
        MultiByteToWideChar(CP_ACP, 0, Given.caseSensitiveFolder.c_str(), -1, folder, MAX_PATH);
        WCHAR full[MAX_PATH];
        GetFullPathNameW(folder, MAX_PATH, full, NULL);
        std::wstring final = RealFinalName(handle);
        bool same = final.size() > 4 && CompareStringOrdinal(final.c_str() + 4, -1, full, -1, TRUE) == CSTR_EQUAL;
        static_cast<FILE_CASE_SENSITIVE_INFO*>(buffer)->Flags = same ? 1 : 0;
        return TRUE;
    }
    if (!IsBareHandle(handle))
        return Real.getInformation(handle, type, buffer, size);
    if (type == FileIdInfo) {
        // The bare stream is the filtered file's own: the same number.
        HANDLE file = Real.createFile(Given.filteredPath.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING, 0,
                                      NULL);
        BOOL got = Real.getInformation(file, type, buffer, size);
        CloseHandle(file);
        return got;
    }
    BOOL got = Real.getInformation(handle, type, buffer, size);
    if (got && type == FileAttributeTagInfo) {
        FILE_ATTRIBUTE_TAG_INFO* tag = static_cast<FILE_ATTRIBUTE_TAG_INFO*>(buffer);
        tag->FileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        tag->ReparseTag = Given.filterTag;
    }
    return got;
}

BOOL WINAPI AnsweringSetInformation(HANDLE handle, FILE_INFO_BY_HANDLE_CLASS type, LPVOID buffer, DWORD size)
{
    SetClasses.push_back(type);
    if (Given.fat && type == DISPOSITION_EX_CLASS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Real.setInformation(handle, type, buffer, size);
}

BOOL WINAPI AnsweringCreateDirectory(LPCSTR path, LPSECURITY_ATTRIBUTES security)
{
    if (BelowUntrustedLink(path))
        return FALSE;
    if (NewFolderLimit > 0 && std::strlen(path) >= NewFolderLimit) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return FALSE;
    }
    return Real.createDirectory(path, security);
}

BOOL WINAPI AnsweringMoveFile(LPCSTR from, LPCSTR to, DWORD flags)
{
    if (BelowUntrustedLink(from) || BelowUntrustedLink(to))
        return FALSE;
    ++MoveTries;
    if (Given.holdTries > 0) {
        --Given.holdTries;
        SetLastError(Given.holdError);
        return FALSE;
    }
    if (Given.fatMoveCrash) {
        // The FAT driver's replacing rename removes the target first; the run ends before the rename.
        DeleteFileA(to);
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    return Real.moveFile(from, to, flags);
}

LONG NTAPI AnsweringLastNtStatus()
{
    return LastStatus;
}

bool IsMountedFolder(LPCWSTR path, bool orBelow)
{
    std::size_t length = std::wcslen(path), folder = MountedFolder.size();
    if (folder == 0 || length + 1 < folder || _wcsnicmp(path, MountedFolder.c_str(), folder - 1) != 0)
        return false;
    bool at = length == folder - 1 || (length == folder && path[folder - 1] == L'\\');
    return at || (orBelow && path[folder - 1] == L'\\');
}

BOOL WINAPI AnsweringVolumePathName(LPCWSTR path, LPWSTR volume, DWORD characters)
{
    ++VolumePathCalls;
    if (!IsMountedFolder(path, true))
        return Real.getVolumePathName(path, volume, characters);
    if (characters <= MountedFolder.size()) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return FALSE;
    }
    std::wcscpy(volume, MountedFolder.c_str());
    return TRUE;
}

BOOL WINAPI AnsweringDiskFreeSpaceEx(LPCWSTR path, PULARGE_INTEGER toCaller, PULARGE_INTEGER total,
                                     PULARGE_INTEGER free)
{
    if (!IsMountedFolder(path, false))
        return Real.getDiskFreeSpaceEx(path, toCaller, total, free);
    toCaller->QuadPart = MountedFreeBytes;
    total->QuadPart = 1 << 20;
    free->QuadPart = MountedFreeBytes;
    return TRUE;
}

BOOL WINAPI AnsweringDiskFreeSpace(LPCWSTR path, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                                   LPDWORD freeClusters, LPDWORD clusters)
{
    if (!IsMountedFolder(path, false))
        return Real.getDiskFreeSpace(path, sectorsPerCluster, bytesPerSector, freeClusters, clusters);
    *sectorsPerCluster = 8;
    *bytesPerSector = 512;
    *freeClusters = static_cast<DWORD>(MountedFreeBytes / 4096);
    *clusters = 256;
    return TRUE;
}

void WINAPI CountingSleep(DWORD ms)
{
    SleptMs += ms;
}

void UseAnswers(const Answers& answers)
{
    Given = answers;
    LastStatus = 0;
    MoveTries = CreateNewTries = 0;
    SleptMs = 0;
    SetClasses.clear();
    HeldName.clear();
    OpenHoldTries = 0;
    UntrustedLink.clear();
    UntrustedCalls = 0;
    NewFolderLimit = 0;
    MountedFolder.clear();
    VolumePathCalls = 0;
    Real = SystemFileCalls();
    FileSystemCalls calls = Real;
    calls.createFile = AnsweringCreateFile;
    calls.createDirectory = AnsweringCreateDirectory;
    calls.moveFile = AnsweringMoveFile;
    calls.sleep = CountingSleep;
    calls.getFinalPathName = AnsweringFinalPathName;
    calls.getInformation = AnsweringGetInformation;
    calls.setInformation = AnsweringSetInformation;
    calls.lastNtStatus = AnsweringLastNtStatus;
    calls.getVolumePathName = AnsweringVolumePathName;
    calls.getDiskFreeSpaceEx = AnsweringDiskFreeSpaceEx;
    calls.getDiskFreeSpace = AnsweringDiskFreeSpace;
    if (answers.beforeVista)
        WithoutVistasCalls(&calls);
    UseFileCalls(calls);
}

std::string NewFolder(const std::string& name)
{
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    std::string folder = std::string(temp) + "behaviours_" + std::to_string(GetCurrentProcessId()) + "_" + name;
    CreateDirectoryA(folder.c_str(), NULL);
    return folder;
}

bool WriteText(const std::string& path, const std::string& text)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

bool WriteBytes(const std::string& path, const Bytes& bytes)
{
    return WriteText(path, std::string(bytes.begin(), bytes.end()));
}

bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The rewrite of a payload file that is there: the file's bytes afterwards, "<refused>" when the
// open failed.
std::string Rewrite(const std::string& path, const std::string& text)
{
    std::FILE* file = OpenFileToRewrite(path.c_str(), text.size());
    if (file == nullptr)
        return "<refused>";
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    return ReadTestFile(path);
}

// One row: the calls' answers, with its source, and what is then on disk.
struct Behaviour {
    const char* name;
    const char* source;
    Answers answers;
};

struct RewriteCase : Behaviour {
    std::string expected;   // "new": written; "<refused>": the open failed and the file is unchanged
};

TEST(WindowsBehavioursTest, APayloadFileThereIsRewrittenAsWindowsAnswersOnItsVolume)
{
    const RewriteCase cases[] = {
        {{"fat32-exfat", "fastfat sample: FatCommonQueryInformation knows no FileAttributeTagInformation "
                         "(ERROR_INVALID_PARAMETER); MSVC STL and libuv fall back to FileBasicInfo",
          {true, 0, false, 0, "", "", 0, 0, false, 0, 0, false, 0}}, "new"},
        {{"ramdisk-invalid-function", "GetFinalPathNameByHandle docs; ImDisk, Dokan and WinFsp reports: the DOS "
                                      "form fails without a mount-manager entry",
          {false, ERROR_INVALID_FUNCTION, false, 0, "", "", 0, 0, false, 0, 0, false, 0}}, "new"},
        {{"ramdisk-unrecognized-volume", "as above, ERROR_UNRECOGNIZED_VOLUME",
          {false, ERROR_UNRECOGNIZED_VOLUME, false, 0, "", "", 0, 0, false, 0, 0, false, 0}}, "new"},
        {{"define-dos-device", "as above: a letter made by DefineDosDevice, ERROR_PATH_NOT_FOUND",
          {false, ERROR_PATH_NOT_FOUND, false, 0, "", "", 0, 0, false, 0, 0, false, 0}}, "new"},
        {{"fat-on-ramdisk", "both at once",
          {true, ERROR_INVALID_FUNCTION, false, 0, "", "", 0, 0, false, 0, 0, false, 0}}, "new"},
        // The defence stays: a final name that is not the path's own is still refused.
        {{"soft-hyphen-in-final-name", "CompareStringA docs: linguistic comparison ignores U+00AD; the file "
                                       "system compares ordinally",
          {false, 0, true, 0, "", "", 0, 0, false, 0, 0, false, 0}}, "<refused>"},
        {{"soft-hyphen-in-nt-form", "as above, on a RAM disk",
          {false, ERROR_INVALID_FUNCTION, true, 0, "", "", 0, 0, false, 0, 0, false, 0}}, "<refused>"},
        {{"windows-xp", "XP has GetFileInformationByHandle, not Vista's handle calls",
          {false, 0, false, 0, "", "", 0, 0, false, 0, 0, true, 0}}, "new"},
    };
    // Longer than the new bytes: the file is written over and cut to their length.
    const std::string old = "the old file, longer than the new";
    std::string folder = NewFolder("rewrite");
    for (const RewriteCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " (" + c.source + ")");
        std::string path = folder + "\\" + c.name + ".dat";
        ASSERT_TRUE(WriteText(path, old));
        UseAnswers(c.answers);
        EXPECT_EQ(Rewrite(path, "new"), c.expected);
        UseFileCalls(SystemFileCalls());
        EXPECT_EQ(ReadTestFile(path), c.expected == "new" ? "new" : old);
    }
}

// compact /exe (WOF), deduplication and cloud placeholders: the handle opened as the name itself
// sees the bare stream (here a file beside it); the game reads the file through the filter.
TEST(WindowsBehavioursTest, AFilesReparsePointOfAFilterIsWrittenThroughTheFilter)
{
    const struct {
        const char* name;
        DWORD tag;
    } tags[] = {{"wof-compact-exe", TAG_WOF}, {"dedup", TAG_DEDUP}, {"cloud-placeholder", TAG_CLOUD}};
    std::string folder = NewFolder("filtered");
    for (const auto& t : tags) {
        SCOPED_TRACE(std::string(t.name) + " (FILE_FLAG_OPEN_REPARSE_POINT docs: the filter's processing is off for "
                                           "the handle; IsReparseTagNameSurrogate: not a link)");
        std::string path = folder + "\\" + t.name + ".dat";
        ASSERT_TRUE(WriteText(path, "compressed old"));
        ASSERT_TRUE(WriteText(path + BARE_SUFFIX, "bare"));
        Answers answers = {};
        answers.filterTag = t.tag;
        answers.filteredPath = path;
        UseAnswers(answers);
        EXPECT_EQ(Rewrite(path, "new"), "new");
        EXPECT_EQ(ReadTestFile(path + BARE_SUFFIX), "bare");
        UseFileCalls(SystemFileCalls());
    }
}

// A payload image of one record, written into the installation folder install.
int WriteOneRecord(const char* name, const std::string& data, const std::string& install)
{
    std::vector<unsigned char> image(PAYLOAD_HEADER_BYTES);
    EncodePayloadHeader(name, static_cast<std::uint32_t>(data.size()), image.data());
    image.insert(image.end(), data.begin(), data.end());
    return WritePayloadRecords(image.data(), image.size(), (install + "\\").c_str(), nullptr);
}

// WSL's case-sensitive folders (Windows 10 1803): the game's file in another case is the one
// rewritten, not a second one made beside it.
TEST(WindowsBehavioursTest, APayloadNameInAnotherCaseRewritesTheFileOfACaseSensitiveFolder)
{
    std::string install = NewFolder("case-sensitive");
    std::string folder = install + "\\Data";
    CreateDirectoryA(folder.c_str(), NULL);
    ASSERT_TRUE(WriteText(folder + "\\readme.txt", "old"));
    Answers answers = {};
    answers.caseSensitiveFolder = folder;
    UseAnswers(answers);
    const std::string data = "new readme";
    EXPECT_EQ(WriteOneRecord("Data\\README.TXT", data, install), 1);
    UseFileCalls(SystemFileCalls());
    EXPECT_TRUE(ExactNameThere(folder + "\\readme.txt"));
    EXPECT_FALSE(ExactNameThere(folder + "\\README.TXT"));
    EXPECT_EQ(ReadTestFile(folder + "\\readme.txt"), data);
}

// A folder of the payload that stands in another case in a case-sensitive folder: the write fails
// there rather than making a second folder of one name beside the game's.
TEST(WindowsBehavioursTest, APayloadFolderInAnotherCaseIsNotMadeASecondTime)
{
    std::string install = NewFolder("case-sensitive-folder");
    CreateDirectoryA((install + "\\data").c_str(), NULL);
    Answers answers = {};
    answers.caseSensitiveFolder = install;
    UseAnswers(answers);
    EXPECT_EQ(WriteOneRecord("Data\\new.txt", "new file", install), 0);
    UseFileCalls(SystemFileCalls());
    EXPECT_TRUE(ExactNameThere(install + "\\data"));
    EXPECT_FALSE(ExactNameThere(install + "\\Data"));
}

struct ArchiveCase : Behaviour {
    bool leftover;                 // a sounds.mr~ of an interrupted run stands beside the archive
    SoundAppendResult expected;
    bool archiveAppended;          // the archive afterwards: appended, or as before
    int moveTries;
    int createNewTries;
};

TEST(WindowsBehavioursTest, TheArchiveIsReplacedAsWindowsAnswersOnItsVolume)
{
    const ArchiveCase cases[] = {
        {{"fat-leftover", "fastfat: no FileAttributeTagInformation, no FileDispositionInformationEx",
          {true, 0, false, 0, "", "", 0, 0, false, 0, 0, false, 0}}, true, SoundAppendResult::Appended, true, 1, 1},
        {{"ramdisk-leftover", "GetFinalPathNameByHandle: DOS form fails without a mount-manager entry",
          {false, ERROR_INVALID_FUNCTION, false, 0, "", "", 0, 0, false, 0, 0, false, 0}}, true,
         SoundAppendResult::Appended, true, 1, 1},
        {{"xp-leftover", "XP: DeleteFileA removes a name",
          {false, 0, false, 0, "", "", 0, 0, false, 0, 0, true, 0}}, true, SoundAppendResult::Appended, true, 1, 1},
        {{"scanner-sharing", "a scanner opens the copy just written without FILE_SHARE_DELETE: MoveFileEx "
                             "gives ERROR_SHARING_VIOLATION",
          {false, 0, false, 0, "", "", 3, ERROR_SHARING_VIOLATION, false, 0, 0, false, 0}}, false,
         SoundAppendResult::Appended, true, 4, 1},
        {{"scanner-lock", "a byte-range lock: ERROR_LOCK_VIOLATION",
          {false, 0, false, 0, "", "", 2, ERROR_LOCK_VIOLATION, false, 0, 0, false, 0}}, false,
         SoundAppendResult::Appended, true, 3, 1},
        {{"held-past-the-bound", "a holder that stays: the wait ends after about two seconds",
          {false, 0, false, 0, "", "", 1000, ERROR_SHARING_VIOLATION, false, 0, 0, false, 0}}, false,
         SoundAppendResult::ReplaceFailed, false, 10, 1},
        {{"access-denied-not-retried", "ERROR_ACCESS_DENIED alone is a refusal, not a hold",
          {false, 0, false, 0, "", "", 1000, ERROR_ACCESS_DENIED, false, 0, 0, false, 0}}, false,
         SoundAppendResult::ReplaceFailed, false, 1, 1},
        {{"leftover-delete-pending", "classic deletion while a scanner holds the leftover: CREATE_NEW gives "
                                     "ERROR_ACCESS_DENIED, RtlGetLastNtStatus STATUS_DELETE_PENDING",
          {false, 0, false, 0, "", "", 0, 0, false, 2, STATUS_DELETE_PENDING_VALUE, false, 0}}, true,
         SoundAppendResult::Appended, true, 1, 3},
        {{"leftover-held-by-a-scanner", "a scanner holds the leftover without FILE_SHARE_DELETE: opening it for "
                                        "DELETE gives ERROR_SHARING_VIOLATION",
          {false, 0, false, 0, "", "", 0, 0, false, 0, 0, false, 2}}, true, SoundAppendResult::Appended, true, 1, 1},
        {{"create-denied-not-retried", "STATUS_ACCESS_DENIED behind ERROR_ACCESS_DENIED: a refusal",
          {false, 0, false, 0, "", "", 0, 0, false, 2, STATUS_ACCESS_DENIED_VALUE, false, 0}}, false,
         SoundAppendResult::TemporaryFileFailed, false, 0, 1},
    };
    std::string folder = NewFolder("archive");
    for (const ArchiveCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " (" + c.source + ")");
        std::string archive = folder + "\\" + c.name + ".mrf";
        std::string temporary = folder + "\\" + c.name + ".mr~";
        ASSERT_TRUE(WriteBytes(archive, ExampleArchive()));
        if (c.leftover) {
            ASSERT_TRUE(WriteText(temporary, "a leftover"));
        }
        UseAnswers(c.answers);
        Bytes recording = Resource40();
        EXPECT_EQ(AppendSoundArchiveEntry(archive.c_str(), 5, recording.data(), recording.size()), c.expected);
        EXPECT_EQ(MoveTries, c.moveTries);
        EXPECT_EQ(CreateNewTries, c.createNewTries);
        UseFileCalls(SystemFileCalls());
        EXPECT_EQ(ReadTestBytes(archive), c.archiveAppended ? ExampleAppended() : ExampleArchive());
        EXPECT_FALSE(Exists(temporary));
    }
}

// Waited out with growing pauses, about two seconds in all.
TEST(WindowsBehavioursTest, TheWaitForAHoldIsBounded)
{
    std::string folder = NewFolder("bound");
    std::string archive = folder + "\\sounds.mrf";
    ASSERT_TRUE(WriteBytes(archive, ExampleArchive()));
    Answers answers = {};
    answers.holdTries = 1000;
    answers.holdError = ERROR_SHARING_VIOLATION;
    UseAnswers(answers);
    Bytes recording = Resource40();
    EXPECT_EQ(AppendSoundArchiveEntry(archive.c_str(), 5, recording.data(), recording.size()),
              SoundAppendResult::ReplaceFailed);
    UseFileCalls(SystemFileCalls());
    EXPECT_GE(SleptMs, 1500u);
    EXPECT_LE(SleptMs, 2500u);
}

// Where POSIX semantics are offered (NTFS, Windows 10 1607), the leftover is removed with them, so
// that its name goes at once even while a scanner holds it.
TEST(WindowsBehavioursTest, ALeftoverIsRemovedWithPosixSemanticsFirst)
{
    std::string folder = NewFolder("posix");
    std::string archive = folder + "\\sounds.mrf";
    ASSERT_TRUE(WriteBytes(archive, ExampleArchive()));
    ASSERT_TRUE(WriteText(folder + "\\sounds.mr~", "a leftover"));
    UseAnswers(Answers{});
    Bytes recording = Resource40();
    EXPECT_EQ(AppendSoundArchiveEntry(archive.c_str(), 5, recording.data(), recording.size()),
              SoundAppendResult::Appended);
    UseFileCalls(SystemFileCalls());
    ASSERT_FALSE(SetClasses.empty());
    EXPECT_EQ(SetClasses.front(), DISPOSITION_EX_CLASS);
}

// On FAT a replacing rename removes the target, then renames the source (fastfat's FatSetRenameInfo:
// "not transactional"). A run that ends between leaves no archive and a whole copy: the copy stays,
// and the next run fails at the archive, naming it, and leaves the copy as it is.
TEST(WindowsBehavioursTest, AnArchiveLostBetweenFatsRemoveAndRenameKeepsItsCopy)
{
    std::string folder = NewFolder("fat-crash");
    std::string archive = folder + "\\sounds.mrf";
    std::string temporary = folder + "\\sounds.mr~";
    ASSERT_TRUE(WriteBytes(archive, ExampleArchive()));
    Answers answers = {};
    answers.fat = true;
    answers.fatMoveCrash = true;
    UseAnswers(answers);
    Bytes recording = Resource40();
    EXPECT_EQ(AppendSoundArchiveEntry(archive.c_str(), 5, recording.data(), recording.size()),
              SoundAppendResult::ReplaceFailed);
    UseFileCalls(SystemFileCalls());
    EXPECT_FALSE(Exists(archive));
    EXPECT_EQ(ReadTestBytes(temporary), ExampleAppended());

    SoundAppendRow row = {archive.c_str(), 5, recording.data(), recording.size()};
    SoundAppendResult outcome;
    EXPECT_EQ(AppendSoundRows(&row, 1, &outcome), 0u);
    EXPECT_EQ(outcome, SoundAppendResult::OpenFailed);
    EXPECT_FALSE(Exists(archive));
    EXPECT_EQ(ReadTestBytes(temporary), ExampleAppended());
}

// The look before the run and the run itself under the same answers: what the look lets go, the
// run writes whole.
TEST(WindowsBehavioursTest, TheLookAndTheRunMeetTheVolumeAlike)
{
    const Behaviour rows[] = {
        {"fat32-exfat", "as above", {true, 0, false, 0, "", "", 0, 0, false, 0, 0, false, 0}},
        {"ramdisk-invalid-function", "as above", {false, ERROR_INVALID_FUNCTION, false, 0, "", "", 0, 0, false, 0, 0, false, 0}},
        {"ramdisk-unrecognized-volume", "as above", {false, ERROR_UNRECOGNIZED_VOLUME, false, 0, "", "", 0, 0, false, 0, 0, false, 0}},
        {"define-dos-device", "as above", {false, ERROR_PATH_NOT_FOUND, false, 0, "", "", 0, 0, false, 0, 0, false, 0}},
        {"fat-on-ramdisk", "both at once", {true, ERROR_INVALID_FUNCTION, false, 0, "", "", 0, 0, false, 0, 0, false, 0}},
        {"windows-xp", "as above", {false, 0, false, 0, "", "", 0, 0, false, 0, 0, true, 0}},
        {"wof-compact-exe", "as above: the data file is filtered", {false, 0, false, TAG_WOF, "", "", 0, 0, false, 0, 0, false, 0}},
        {"scanner-at-the-move", "as above", {false, 0, false, 0, "", "", 3, ERROR_SHARING_VIOLATION, false, 0, 0, false, 0}},
        {"scanner-at-the-look", "a scanner opens the archive without sharing, briefly: the look waits as the writes wait",
         {false, 0, false, 0, "", "", 0, 0, false, 0, 0, false, 0}},
    };
    for (const Behaviour& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " (" + row.source + ")");
        TestInstallation install = MakeTestInstallation(std::string("alike_") + row.name);
        Answers answers = row.answers;
        if (answers.filterTag != 0) {
            answers.filteredPath = install.folder + "Data\\long.dat";
            ASSERT_TRUE(WriteText(answers.filteredPath + BARE_SUFFIX, "bare"));
        }
        DiskState before = ReadDisk(install.folder);
        UseAnswers(answers);
        if (std::strcmp(row.name, "scanner-at-the-look") == 0) {
            HeldName = install.folder + TEST_ARCHIVE;
            OpenHoldTries = 4;
        }
        LookAndRunResult result = LookAndRun(install);
        UseFileCalls(SystemFileCalls());
        EXPECT_TRUE(result.looked) << static_cast<int>(result.finding.obstacle) << " at " << result.finding.name;
        EXPECT_TRUE(result.ran);
        EXPECT_EQ(ReadDisk(install.folder), AfterAWholeRun(before, install));
    }
}

// RedirectionGuard (Windows 10 22H2, 11): below a junction that a non-administrator made, every
// call fails with ERROR_UNTRUSTED_MOUNT_POINT. The player's own junction to the game (here a Unix
// link, which Wine shows as one) is resolved before the guard is on, and the run reaches nothing
// through it.
TEST(WindowsBehavioursTest, AnInstallationReachedThroughAUsersJunctionUpgradesUnderRedirectionGuard)
{
    TestInstallation install = MakeTestInstallation("junction");
    std::string junction = install.folder.substr(0, install.folder.size() - 1) + "_junction";
    ASSERT_TRUE(RunUnixShell("ln -s '" + UnixPathOf(install.folder) + "' '" + UnixPathOf(junction) + "'"));
    ASSERT_TRUE(WaitUntilThere(junction + "\\Sounds"));
    DiskState before = ReadDisk(install.folder);

    Answers answers = {};
    UseAnswers(answers);
    UntrustedLink = junction + "\\";
    LookAndRunResult direct = LookAndRun(install, nullptr, junction + "\\");
    EXPECT_FALSE(direct.looked);
    EXPECT_GT(UntrustedCalls, 0);
    EXPECT_EQ(ReadDisk(install.folder), before);

    UseFileCalls(SystemFileCalls());
    char settled[MAX_PATH];
    SettleInstallationFolder((junction + "\\").c_str(), settled);
    UseAnswers(answers);
    UntrustedLink = junction + "\\";
    LookAndRunResult result = LookAndRun(install, nullptr, settled);
    UseFileCalls(SystemFileCalls());
    EXPECT_TRUE(result.looked) << static_cast<int>(result.finding.obstacle) << " at " << result.finding.name;
    EXPECT_TRUE(result.ran);
    EXPECT_EQ(UntrustedCalls, 0);
    EXPECT_EQ(ReadDisk(install.folder), AfterAWholeRun(before, install));
}

// CreateDirectoryA refuses a path of 248 characters or more (room for an 8.3 name below it), where
// Wine makes it: the look refuses such a new folder before any change.
TEST(WindowsBehavioursTest, ANewFolderOfMoreThan247CharactersIsRefusedBeforeAnyChange)
{
    const std::size_t NEW_FOLDER_LIMIT = 248;
    for (std::size_t length : {std::size_t(247), std::size_t(248), std::size_t(250)}) {
        SCOPED_TRACE(length);
        TestInstallation install = MakeTestInstallation("long_" + std::to_string(length));
        std::size_t used = install.folder.size() + std::strlen("Data\\");
        ASSERT_LT(used, length);
        std::string folder = "Data\\" + std::string(length - used, 'f');
        install.payload.back().name = folder + "\\f.txt";
        DiskState before = ReadDisk(install.folder);
        UseAnswers(Answers{});
        NewFolderLimit = NEW_FOLDER_LIMIT;
        LookAndRunResult result = LookAndRun(install);
        UseFileCalls(SystemFileCalls());
        bool fits = length < NEW_FOLDER_LIMIT;
        EXPECT_EQ(result.looked, fits);
        EXPECT_EQ(result.ran, fits);
        if (!fits) {
            EXPECT_EQ(result.finding.obstacle, Obstacle::FolderPathTooLong);
            EXPECT_EQ(std::string(result.finding.name), folder);
        }
        EXPECT_EQ(ReadDisk(install.folder), fits ? AfterAWholeRun(before, install) : before);
    }
}

// A payload folder that is the mount point of another, small volume: the look measures the run on
// that volume by its own free bytes and clusters and refuses before any change, at the payload step,
// naming the folder where the run first writes on it; with just enough room the run goes. Data
// takes the new folder Data\New and its file, a cluster each (the rewrite of Data\long.dat, shorter
// within its cluster, takes none). Each folder's volume is asked once.
TEST(WindowsBehavioursTest, APayloadFolderMountedFromASmallVolumeIsMeasuredOnItsOwn)
{
    const ULONGLONG CLUSTER = 4096;
    for (ULONGLONG free : {CLUSTER, 2 * CLUSTER}) {
        SCOPED_TRACE(free);
        TestInstallation install = MakeTestInstallation("mounted_" + std::to_string(free));
        DiskState before = ReadDisk(install.folder);
        UseAnswers(Answers{});
        WCHAR wide[MAX_PATH];
        MultiByteToWideChar(CP_ACP, 0, (install.folder + "Data\\").c_str(), -1, wide, MAX_PATH);
        MountedFolder = wide;
        MountedFreeBytes = free;
        LookAndRunResult result = LookAndRun(install);
        UseFileCalls(SystemFileCalls());
        MountedFolder.clear();
        bool fits = free >= 2 * CLUSTER;
        EXPECT_EQ(result.looked, fits);
        EXPECT_EQ(result.ran, fits);
        if (!fits) {
            EXPECT_EQ(result.finding.obstacle, Obstacle::NotEnoughSpace);
            EXPECT_EQ(result.finding.step, 1u);
            EXPECT_EQ(std::string(result.finding.name), "Data");
            EXPECT_EQ(result.finding.neededBytes, 2 * CLUSTER);
            EXPECT_EQ(result.finding.freeBytes, free);
        }
        // The installation, Sounds, Bin, Data and Data\New.
        EXPECT_LE(VolumePathCalls, 5);
        EXPECT_EQ(ReadDisk(install.folder), fits ? AfterAWholeRun(before, install) : before);
    }
}

}  // namespace
