// Planted names on Windows: see safe_file_win32.h. A name is opened as itself (a link, not what it
// leads to) and removed through that handle, so that what is removed is what was looked at. The
// calls that look at a handle came with Vista; they are looked up at run time, so that the
// program still starts where they are missing. Windows XP has hard links but no symbolic links
// to files: there a name's link count comes from GetFileInformationByHandle and a name is removed
// by DeleteFileA. Where Windows answers a look differently by volume (FAT, RAM disks, filtered
// files), the notes in docs/windows-behaviours.md give the source.
#include "safe_file_win32.h"
#include "safe_file_calls_win32.h"
#include "files_in_place_win32.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstring>
#include <cwchar>

namespace {

// Longer than any path the program writes, for the name Windows gives an open file.
const DWORD FINAL_PATH_CHARACTERS = 1024;

// Windows 10 1607's disposition with POSIX semantics: the name goes at once, even while a
// scanner still holds the file, so that a file made new there right after doesn't meet it.
const FILE_INFO_BY_HANDLE_CLASS DISPOSITION_EX_CLASS = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
const DWORD DISPOSITION_DELETE = 0x1;
const DWORD DISPOSITION_POSIX_SEMANTICS = 0x2;
// Windows 10 1803's per-folder case sensitivity (folders made from WSL).
const FILE_INFO_BY_HANDLE_CLASS CASE_SENSITIVE_CLASS = static_cast<FILE_INFO_BY_HANDLE_CLASS>(23);
const ULONG CASE_SENSITIVE_DIR = 0x1;
const LONG STATUS_DELETE_PENDING_VALUE = static_cast<LONG>(0xC0000056);
// GetFinalPathNameByHandle's forms of a volume's name: the drive letter, or the device.
const DWORD VOLUME_DOS = 0x0;
const DWORD VOLUME_NT = 0x2;

// The pauses between tries of a call that meets a brief hold, in milliseconds: about two seconds.
const DWORD RETRY_PAUSES_MS[] = {10, 20, 40, 80, 160, 320, 500, 500, 500};

FileSystemCalls ActiveCalls;
bool CallsChosen;

void* ModuleFunction(const char* module, const char* name)
{
    HMODULE handle = GetModuleHandleA(module);
    return handle != NULL ? reinterpret_cast<void*>(GetProcAddress(handle, name)) : NULL;
}

enum class NameKind {
    Nothing,
    File,
    FilteredFile,     // a file whose reparse point belongs to a filter (compression, dedup, cloud)
    SharedFile,       // a file that has other names too (hard links)
    Folder,
    Link,             // a symbolic link or a junction, seen as itself
    HiddenLink,       // Wine: a symbolic link seen as the file it leads to
    Unknown,          // it can't be told (held open elsewhere, say)
};

// What the upgrade learned about the folder it writes in, kept while it writes there (the
// payload's files come folder by folder): its own final name, looked up once rather than once per
// file, and whether it is case-sensitive.
struct FolderSeen {
    WCHAR given[FINAL_PATH_CHARACTERS];   // the folder's part of the path, as given
    std::size_t givenLength;
    bool finalLooked;
    bool finalKnown;
    DWORD form;                           // VOLUME_DOS, or VOLUME_NT where that failed
    WCHAR final[FINAL_PATH_CHARACTERS];   // without "\\?\" and a separator at its end
    std::size_t finalLength;
    bool caseLooked;
    bool caseSensitive;
    bool runsLooked;                      // whether it lies under the run's folder, looked up once
    bool runs;
};

// What one thread's writes have learned: the payload's writers each write folder by folder, and
// each learns for itself. Taken from the heap when first needed, so that the program's file
// carries no room for it, and kept in the thread's own slot.
struct ThreadWrites {
    FolderSeen folder;
    bool lastFileMadeNew;             // whether the last file rewritten was made new
};

DWORD WritesSlot = TLS_OUT_OF_INDEXES;

// A length that no folder's part of a path has: nothing is known.
void ForgetWrites(ThreadWrites* writes)
{
    writes->folder.givenLength = FINAL_PATH_CHARACTERS;
    writes->lastFileMadeNew = false;
}

// This thread's, null where there is no memory for it (the looks that need it then fail).
ThreadWrites* ThisThreadsWrites()
{
    if (WritesSlot == TLS_OUT_OF_INDEXES)
        return NULL;
    ThreadWrites* writes = static_cast<ThreadWrites*>(TlsGetValue(WritesSlot));
    if (writes != NULL)
        return writes;
    writes = static_cast<ThreadWrites*>(HeapAlloc(GetProcessHeap(), 0, sizeof *writes));
    if (writes == NULL)
        return NULL;
    ForgetWrites(writes);
    TlsSetValue(WritesSlot, writes);
    return writes;
}

void ForgetFolders()
{
    ThreadWrites* writes = ThisThreadsWrites();
    if (writes != NULL)
        writes->folder.givenLength = FINAL_PATH_CHARACTERS;
}

bool LastFileMadeNew()
{
    ThreadWrites* writes = ThisThreadsWrites();
    return writes != NULL && writes->lastFileMadeNew;
}

void NoteLastFileMadeNew(bool madeNew)
{
    ThreadWrites* writes = ThisThreadsWrites();
    if (writes != NULL)
        writes->lastFileMadeNew = madeNew;
}

// path in UTF-16, as Windows itself reads an ANSI path. False when it doesn't fit.
bool WidePath(const char* path, WCHAR* wide)
{
    return MultiByteToWideChar(CP_ACP, 0, path, -1, wide, static_cast<int>(FINAL_PATH_CHARACTERS)) > 0;
}

std::size_t LastComponentStart(const WCHAR* path, std::size_t length)
{
    std::size_t start = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (path[i] == L'\\' || path[i] == L'/')
            start = i + 1;
    }
    return start;
}

// Names are compared as the file system compares them: by code unit, without regard to case (not
// by a language's rules, under which two different kanji or a name with a soft hyphen may match).
bool SameName(const WCHAR* a, std::size_t aLength, const WCHAR* b, std::size_t bLength)
{
    return FileCalls().compareOrdinal(a, static_cast<int>(aLength), b, static_cast<int>(bLength), TRUE) == CSTR_EQUAL;
}

// The folder of wide (the path as given), as the last one this thread saw, or as a new one; null
// when there is no memory for it (the looks that need it then fail).
FolderSeen* FolderOf(const WCHAR* wide, std::size_t folderLength)
{
    ThreadWrites* writes = ThisThreadsWrites();
    if (writes == NULL)
        return NULL;
    FolderSeen* folder = &writes->folder;
    if (folder->givenLength == folderLength && std::wmemcmp(folder->given, wide, folderLength) == 0)
        return folder;
    std::wmemcpy(folder->given, wide, folderLength);
    folder->given[folderLength] = L'\0';
    folder->givenLength = folderLength;
    folder->finalLooked = folder->caseLooked = folder->runsLooked = false;
    folder->form = VOLUME_DOS;
    return folder;
}

// Opens the folder as it is reached (through any link on the way: the user's own arrangement),
// for looking at it.
HANDLE OpenFolder(const FolderSeen& folder)
{
    WCHAR name[FINAL_PATH_CHARACTERS];
    std::size_t length = folder.givenLength;
    std::wmemcpy(name, folder.given, length);
    if (length == 0)
        name[length++] = L'.';
    // Without the separator at its end, as a folder's own name is given (but "C:\\").
    if (length > 1 && name[length - 1] == L'\\' && name[length - 2] != L':')
        --length;
    name[length] = L'\0';
    char path[FINAL_PATH_CHARACTERS * 2];
    if (WideCharToMultiByte(CP_ACP, 0, name, -1, path, sizeof path, NULL, NULL) <= 0)
        return INVALID_HANDLE_VALUE;
    return OpenFolderToLook(path);
}

// The name Windows gives the open file in the given form, as it was opened (Wine: the file a link
// led to), without the "\\?\" that the DOS form begins with. final holds FINAL_PATH_CHARACTERS.
const WCHAR* FinalPathOf(HANDLE handle, DWORD form, WCHAR* final, std::size_t* length)
{
    DWORD got = FileCalls().getFinalPathName(handle, final, FINAL_PATH_CHARACTERS, FILE_NAME_OPENED | form);
    if (got == 0 || got >= FINAL_PATH_CHARACTERS)
        return NULL;
    *length = got;
    if (got >= 4 && std::wcsncmp(final, L"\\\\?\\", 4) == 0) {
        *length -= 4;
        return final + 4;
    }
    return final;
}

// The folder's own final name in the form asked for, looked up once. Where a volume has no drive
// letter of the mount manager's (a RAM disk, an image mounted by its driver, a letter made by
// DefineDosDevice) the DOS form fails and the NT form names it.
bool LookUpFolderFinal(FolderSeen& folder, DWORD form)
{
    if (folder.finalLooked && folder.form == form)
        return folder.finalKnown;
    folder.finalLooked = true;
    folder.finalKnown = false;
    folder.form = form;
    HANDLE handle = OpenFolder(folder);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    WCHAR bytes[FINAL_PATH_CHARACTERS];
    std::size_t length = 0;
    const WCHAR* found = FinalPathOf(handle, form, bytes, &length);
    CloseHandle(handle);
    if (found == NULL)
        return false;
    if (length > 0 && found[length - 1] == L'\\')
        --length;
    std::wmemcpy(folder.final, found, length);
    folder.final[length] = L'\0';
    folder.finalLength = length;
    folder.finalKnown = true;
    return true;
}

void NoteFileLiesAt(FolderSeen& folder, const WCHAR* resolved, std::size_t length);

// Whether the open file is path's own name in path's own folder. First against the full path
// (a string operation); where that differs, as a link or another drive letter on the way would
// make it, or where only the NT form names the file, against the folder's own final name in the
// same form, and the file's own name.
bool IsFileAtItsOwnName(HANDLE handle, const WCHAR* wide)
{
    std::size_t wideLength = std::wcslen(wide);
    std::size_t nameStart = LastComponentStart(wide, wideLength);
    FolderSeen* seen = FolderOf(wide, nameStart);
    if (seen == NULL)
        return false;
    FolderSeen& folder = *seen;
    WCHAR finalBytes[FINAL_PATH_CHARACTERS];
    std::size_t finalLength = 0;
    DWORD form = folder.form;
    const WCHAR* final = FinalPathOf(handle, form, finalBytes, &finalLength);
    if (final == NULL && form == VOLUME_DOS) {
        form = VOLUME_NT;
        final = FinalPathOf(handle, form, finalBytes, &finalLength);
    }
    if (final == NULL)
        return false;
    if (form == VOLUME_DOS) {
        WCHAR full[FINAL_PATH_CHARACTERS];
        DWORD fullLength = GetFullPathNameW(wide, FINAL_PATH_CHARACTERS, full, NULL);
        if (fullLength > 0 && fullLength < FINAL_PATH_CHARACTERS && SameName(final, finalLength, full, fullLength)) {
            NoteFileLiesAt(folder, final, finalLength);
            return true;
        }
    }
    if (!LookUpFolderFinal(folder, form))
        return false;
    std::size_t finalNameStart = LastComponentStart(final, finalLength);
    std::size_t finalFolderLength = finalNameStart > 0 ? finalNameStart - 1 : 0;
    return SameName(final, finalFolderLength, folder.final, folder.finalLength) &&
           SameName(final + finalNameStart, finalLength - finalNameStart, wide + nameStart, wideLength - nameStart);
}

struct Attributes {
    DWORD attributes;
    bool tagKnown;
    DWORD reparseTag;
};

// FAT32 and exFAT answer no FileAttributeTagInfo (ERROR_INVALID_PARAMETER): there the attributes
// come from FileBasicInfo, and a file system without reparse points has no tag to tell. Before
// Vista, GetFileInformationByHandle gives them; no file's reparse point stands for another name
// there (file links came with Vista).
bool ReadAttributes(HANDLE handle, Attributes* read)
{
    read->tagKnown = true;
    read->reparseTag = 0;
    if (FileCalls().getInformation == NULL) {
        BY_HANDLE_FILE_INFORMATION information;
        if (!GetFileInformationByHandle(handle, &information))
            return false;
        read->attributes = information.dwFileAttributes;
        return true;
    }
    FILE_ATTRIBUTE_TAG_INFO tag;
    if (FileCalls().getInformation(handle, FileAttributeTagInfo, &tag, sizeof tag)) {
        read->attributes = tag.FileAttributes;
        read->reparseTag = tag.ReparseTag;
        return true;
    }
    FILE_BASIC_INFO basic;
    if (!FileCalls().getInformation(handle, FileBasicInfo, &basic, sizeof basic))
        return false;
    read->attributes = basic.FileAttributes;
    read->tagKnown = false;
    return true;
}

// The file's link count and its length, in one call.
bool ReadLinksAndLength(HANDLE handle, DWORD* links, std::uint64_t* length)
{
    // Not GetFileInformationByHandle where there is a choice: it also reads the volume's serial
    // number, which under Wine costs most of a millisecond a file.
    if (FileCalls().getInformation != NULL) {
        FILE_STANDARD_INFO standard;
        if (!FileCalls().getInformation(handle, FileStandardInfo, &standard, sizeof standard))
            return false;
        *links = standard.NumberOfLinks;
        *length = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
        return true;
    }
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(handle, &information))
        return false;
    *links = information.nNumberOfLinks;
    *length = (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    return true;
}

// Windows shows a link as a reparse point whose tag stands for another name. Wine 8 shows a
// symbolic link as the file it leads to, and names that file for the handle: a file that is not
// at path's own name is such a link. (On Windows a name given as its short 8.3 alias might read
// so too.) A reparse point of another tag is a filter's (compact /exe, dedup, cloud files). The
// length of a file is left in length where one is given.
NameKind KindOf(HANDLE handle, const char* path, std::uint64_t* length = NULL)
{
    Attributes read;
    if (!ReadAttributes(handle, &read))
        return NameKind::Unknown;
    bool reparse = (read.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (reparse && !read.tagKnown)
        return NameKind::Unknown;
    if (reparse && IsReparseTagNameSurrogate(read.reparseTag))
        return NameKind::Link;
    if ((read.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return NameKind::Folder;
    if (FileCalls().getFinalPathName != NULL) {
        WCHAR wide[FINAL_PATH_CHARACTERS];
        if (!WidePath(path, wide) || !IsFileAtItsOwnName(handle, wide))
            return NameKind::HiddenLink;
    }
    DWORD links = 0;
    std::uint64_t fileLength = 0;
    if (!ReadLinksAndLength(handle, &links, &fileLength))
        return NameKind::Unknown;
    if (length != NULL)
        *length = fileLength;
    if (links > 1)
        return NameKind::SharedFile;
    return reparse ? NameKind::FilteredFile : NameKind::File;
}

// Opens what stands at path itself (a link, not what it leads to), for looking at it; what it is
// comes from KindOf.
HANDLE OpenNameItself(const char* path, DWORD access, NameKind* kind)
{
    HANDLE handle = FileCalls().createFile(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                           NULL);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        *kind = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? NameKind::Nothing : NameKind::Unknown;
    }
    return handle;
}

// POSIX semantics where the volume offers them (NTFS on Windows 10 1607 and later); elsewhere the
// classic disposition, after which the name stays until its last holder closes it. Before Vista,
// by name: there a name is a file, never a link to one.
bool RemoveThrough(HANDLE handle, const char* path)
{
    if (FileCalls().setInformation == NULL)
        return DeleteFileA(path) != 0;
    FILE_DISPOSITION_INFO_EX posix = {DISPOSITION_DELETE | DISPOSITION_POSIX_SEMANTICS};
    if (FileCalls().setInformation(handle, DISPOSITION_EX_CLASS, &posix, sizeof posix))
        return true;
    FILE_DISPOSITION_INFO disposition = {TRUE};
    return FileCalls().setInformation(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

bool IsRemovableLink(NameKind kind)
{
    return kind == NameKind::Link || kind == NameKind::SharedFile;
}

}  // namespace

void WithoutVistasCalls(FileSystemCalls* calls)
{
    calls->getFinalPathName = NULL;
    calls->getInformation = NULL;
    calls->setInformation = NULL;
    calls->compareOrdinal = NULL;
}

FileSystemCalls SystemFileCalls()
{
    FileSystemCalls calls = {};
    calls.createFile = CreateFileA;
    calls.createDirectory = CreateDirectoryA;
    calls.moveFile = MoveFileExA;
    calls.sleep = Sleep;
    calls.getVolumePathName = GetVolumePathNameW;
    calls.getDiskFreeSpaceEx = GetDiskFreeSpaceExW;
    calls.getDiskFreeSpace = GetDiskFreeSpaceW;
    calls.getFinalPathName = reinterpret_cast<DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD)>(
        ModuleFunction("kernel32.dll", "GetFinalPathNameByHandleW"));
    calls.getInformation = reinterpret_cast<BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD)>(
        ModuleFunction("kernel32.dll", "GetFileInformationByHandleEx"));
    calls.setInformation = reinterpret_cast<BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD)>(
        ModuleFunction("kernel32.dll", "SetFileInformationByHandle"));
    calls.compareOrdinal = reinterpret_cast<int(WINAPI*)(LPCWSTR, int, LPCWSTR, int, BOOL)>(
        ModuleFunction("kernel32.dll", "CompareStringOrdinal"));
    calls.lastNtStatus = reinterpret_cast<LONG(NTAPI*)()>(ModuleFunction("ntdll.dll", "RtlGetLastNtStatus"));
    // The name's look needs all of Vista's calls; with one missing, none is used.
    if (calls.getFinalPathName == NULL || calls.getInformation == NULL || calls.setInformation == NULL ||
        calls.compareOrdinal == NULL)
        WithoutVistasCalls(&calls);
    return calls;
}

namespace {

// The calls are chosen on the first thread that writes, before any other does; the slot of each
// thread's writes is taken then too.
void ChooseFileCalls(const FileSystemCalls& calls)
{
    ActiveCalls = calls;
    CallsChosen = true;
    if (WritesSlot == TLS_OUT_OF_INDEXES)
        WritesSlot = TlsAlloc();
}

}  // namespace

const FileSystemCalls& FileCalls()
{
    if (!CallsChosen)
        ChooseFileCalls(SystemFileCalls());
    return ActiveCalls;
}

void UseFileCalls(const FileSystemCalls& calls)
{
    ChooseFileCalls(calls);
    ThreadWrites* writes = ThisThreadsWrites();
    if (writes != NULL)
        ForgetWrites(writes);
}

void EndFileWritesOnThisThread()
{
    ThreadWrites* writes = WritesSlot != TLS_OUT_OF_INDEXES ? static_cast<ThreadWrites*>(TlsGetValue(WritesSlot)) : NULL;
    if (writes == NULL)
        return;
    TlsSetValue(WritesSlot, NULL);
    HeapFree(GetProcessHeap(), 0, writes);
}

bool IsDeletePending(DWORD error)
{
    // Win32 reports a pending deletion as ERROR_ACCESS_DENIED, like a real refusal.
    return error == ERROR_ACCESS_DENIED && FileCalls().lastNtStatus != NULL &&
           FileCalls().lastNtStatus() == STATUS_DELETE_PENDING_VALUE;
}

bool IsBriefHold(DWORD error)
{
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || IsDeletePending(error);
}

bool WaitBeforeRetry(unsigned attempt)
{
    if (attempt >= sizeof RETRY_PAUSES_MS / sizeof RETRY_PAUSES_MS[0])
        return false;
    FileCalls().sleep(RETRY_PAUSES_MS[attempt]);
    return true;
}

// A scanner that holds the name's file without sharing its deletion is waited out.
bool RemoveNameAt(const char* path)
{
    NameKind kind = NameKind::Nothing;
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0;; ++attempt) {
        handle = OpenNameItself(path, DELETE | FILE_READ_ATTRIBUTES, &kind);
        if (handle != INVALID_HANDLE_VALUE || !IsBriefHold(GetLastError()) || !WaitBeforeRetry(attempt))
            break;
    }
    if (handle == INVALID_HANDLE_VALUE)
        return kind == NameKind::Nothing;
    kind = KindOf(handle, path);
    bool removed = kind != NameKind::Folder && kind != NameKind::HiddenLink && kind != NameKind::Unknown &&
                   RemoveThrough(handle, path);
    CloseHandle(handle);
    return removed;
}

// Looked at with the least access first: a payload file is seldom a link, and it is met once per
// record.
bool RemoveLinkAt(const char* path)
{
    NameKind kind = NameKind::Nothing;
    HANDLE handle = OpenNameItself(path, FILE_READ_ATTRIBUTES, &kind);
    // What can't be opened so is left to the write, which meets it as before.
    if (handle == INVALID_HANDLE_VALUE)
        return true;
    kind = KindOf(handle, path);
    CloseHandle(handle);
    if (!IsRemovableLink(kind))
        return kind != NameKind::HiddenLink;
    handle = OpenNameItself(path, DELETE | FILE_READ_ATTRIBUTES, &kind);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    bool removed = IsRemovableLink(KindOf(handle, path)) && RemoveThrough(handle, path);
    CloseHandle(handle);
    return removed;
}

namespace {

// The stream over a handle the caller opened for writing; the handle is closed on failure, and
// path removed when the caller had made it.
std::FILE* StreamOver(HANDLE handle, const char* path, bool made)
{
    int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(handle);
        if (made)
            DeleteFileA(path);
        return nullptr;
    }
    std::FILE* file = _fdopen(descriptor, "wb");
    if (file == nullptr) {
        _close(descriptor);
        if (made)
            DeleteFileA(path);
    }
    return file;
}

// Whether two handles are of one file: the volume and the file's number.
bool SameFile(HANDLE a, HANDLE b)
{
    if (FileCalls().getInformation != NULL) {
        FILE_ID_INFO aId, bId;
        if (FileCalls().getInformation(a, FileIdInfo, &aId, sizeof aId) &&
            FileCalls().getInformation(b, FileIdInfo, &bId, sizeof bId))
            return aId.VolumeSerialNumber == bId.VolumeSerialNumber &&
                   std::memcmp(&aId.FileId, &bId.FileId, sizeof aId.FileId) == 0;
    }
    BY_HANDLE_FILE_INFORMATION aInformation, bInformation;
    return GetFileInformationByHandle(a, &aInformation) && GetFileInformationByHandle(b, &bInformation) &&
           aInformation.dwVolumeSerialNumber == bInformation.dwVolumeSerialNumber &&
           aInformation.nFileIndexHigh == bInformation.nFileIndexHigh &&
           aInformation.nFileIndexLow == bInformation.nFileIndexLow;
}

const DWORD REWRITE_ACCESS = GENERIC_WRITE | FILE_READ_ATTRIBUTES;
const DWORD REWRITE_SHARE = FILE_SHARE_READ | FILE_SHARE_WRITE;

// A file whose reparse point belongs to a filter is written through the filter, as "wb" writes it:
// the handle that looked at it had the filter turned off (FILE_FLAG_OPEN_REPARSE_POINT), and data
// written there would go to the bare stream beside the compressed or cloud data that the game
// reads. The name is opened again without the flag, and kept only when it is the same file that
// was looked at (the first handle, still open, keeps its number from going to another).
HANDLE ReopenThroughFilter(HANDLE looked, const char* path)
{
    HANDLE reopened = FileCalls().createFile(path, REWRITE_ACCESS, REWRITE_SHARE, NULL, OPEN_EXISTING, 0, NULL);
    bool same = reopened != INVALID_HANDLE_VALUE && SameFile(looked, reopened);
    CloseHandle(looked);
    if (!same && reopened != INVALID_HANDLE_VALUE) {
        CloseHandle(reopened);
        reopened = INVALID_HANDLE_VALUE;
    }
    return reopened;
}

HANDLE CreateNewHandle(const char* path)
{
    // Others may read the file while it is written, but not change it. A name just removed may
    // stay while a scanner holds its file (no POSIX semantics on this volume): that is waited out.
    for (unsigned attempt = 0;; ++attempt) {
        HANDLE handle =
            FileCalls().createFile(path, GENERIC_WRITE, FILE_SHARE_READ, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
        if (handle != INVALID_HANDLE_VALUE || !IsDeletePending(GetLastError()) || !WaitBeforeRetry(attempt))
            return handle;
    }
}

void ReadCaseSensitivity(FolderSeen& folder, HANDLE handle)
{
    FILE_CASE_SENSITIVE_INFO information = {0};
    folder.caseLooked = true;
    folder.caseSensitive = FileCalls().getInformation(handle, CASE_SENSITIVE_CLASS, &information, sizeof information) &&
                           (information.Flags & CASE_SENSITIVE_DIR) != 0;
}

// Whether the folder of path is case-sensitive (Windows 10 1803 and later, made so from WSL), looked
// up once per folder. Where the query isn't known (older Windows, FAT, Wine) no folder is.
bool IsFolderCaseSensitive(const WCHAR* wide)
{
    FolderSeen* seen = FolderOf(wide, LastComponentStart(wide, std::wcslen(wide)));
    if (seen == NULL)
        return false;
    FolderSeen& folder = *seen;
    if (folder.caseLooked)
        return folder.caseSensitive;
    folder.caseLooked = true;
    folder.caseSensitive = false;
    HANDLE handle = OpenFolder(folder);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    ReadCaseSensitivity(folder, handle);
    CloseHandle(handle);
    return folder.caseSensitive;
}

// In a case-sensitive folder, the names there that match path's own without regard to case, as
// any other folder would take them: how many, and the last one's path in variant
// (FINAL_PATH_CHARACTERS bytes).
int CountCaseVariants(const char* path, char* variant)
{
    WCHAR wide[FINAL_PATH_CHARACTERS];
    if (!WidePath(path, wide))
        return 0;
    std::size_t length = std::wcslen(wide);
    std::size_t nameStart = LastComponentStart(wide, length);
    WCHAR pattern[FINAL_PATH_CHARACTERS];
    if (nameStart + 2 > FINAL_PATH_CHARACTERS)
        return 0;
    std::wmemcpy(pattern, wide, nameStart);
    std::wmemcpy(pattern + nameStart, L"*", 2);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern, &found);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    int count = 0;
    do {
        std::size_t foundLength = std::wcslen(found.cFileName);
        if (!SameName(found.cFileName, foundLength, wide + nameStart, length - nameStart) ||
            nameStart + foundLength >= FINAL_PATH_CHARACTERS)
            continue;
        std::wmemcpy(wide + nameStart, found.cFileName, foundLength + 1);
        if (WideCharToMultiByte(CP_ACP, 0, wide, -1, variant, static_cast<int>(FINAL_PATH_CHARACTERS), NULL, NULL) > 0)
            ++count;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return count;
}

std::FILE* RewriteOpened(HANDLE handle, const char* path, std::uint64_t length);

// Nothing stands at path. In a case-sensitive folder the game's file may stand there in another
// case: that file is rewritten, as in any other folder, rather than a second one made beside it
// (and when two names match, which one would be meant can't be told: the write fails).
std::FILE* CreateUnlessNamedInAnotherCase(const char* path, std::uint64_t length)
{
    WCHAR wide[FINAL_PATH_CHARACTERS];
    if (FileCalls().getInformation == NULL || !WidePath(path, wide) || !IsFolderCaseSensitive(wide))
        return CreateNewFile(path, nullptr);
    char variant[FINAL_PATH_CHARACTERS];
    int variants = CountCaseVariants(path, variant);
    if (variants == 0)
        return CreateNewFile(path, nullptr);
    if (variants > 1) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    HANDLE handle = FileCalls().createFile(variant, REWRITE_ACCESS, REWRITE_SHARE, NULL, OPEN_EXISTING,
                                           FILE_FLAG_OPEN_REPARSE_POINT, NULL);
    return handle != INVALID_HANDLE_VALUE ? RewriteOpened(handle, variant, length) : nullptr;
}

// Cuts the open file to length and leaves its position at its start.
bool CutTo(HANDLE handle, std::uint64_t length)
{
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(length);
    LARGE_INTEGER start;
    start.QuadPart = 0;
    return SetFilePointerEx(handle, end, NULL, FILE_BEGIN) && SetEndOfFile(handle) &&
           SetFilePointerEx(handle, start, NULL, FILE_BEGIN);
}

// The file opened at path (as itself) is written when it is a file of this one name; a link there
// is removed and the file made new. The file is written over in place: emptying it first costs
// far more than the write on a file that is on disk (under Wine the server runs the truncation
// while it serves no one else), so only a file longer than length is cut, to length. A filter's
// file is emptied, as "wb" empties it.
std::FILE* RewriteOpened(HANDLE handle, const char* path, std::uint64_t length)
{
    std::uint64_t had = 0;
    NameKind kind = KindOf(handle, path, &had);
    // Asked after the look at the name, which often tells it already (a file whose resolved path
    // is its own path under the run's folder), and before anything is changed.
    if (!FolderOfPathIsTheRuns(path)) {
        CloseHandle(handle);
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    if (IsRemovableLink(kind)) {
        CloseHandle(handle);
        return RemoveLinkAt(path) ? CreateNewFile(path, nullptr) : nullptr;
    }
    bool filtered = kind == NameKind::FilteredFile;
    if (filtered) {
        handle = ReopenThroughFilter(handle, path);
        kind = handle != INVALID_HANDLE_VALUE ? NameKind::File : NameKind::Unknown;
    }
    bool ready = kind == NameKind::File && (filtered ? SetEndOfFile(handle) != 0 : had <= length || CutTo(handle, length));
    if (!ready) {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return StreamOver(handle, path, false);
}

// Opens the file that stands at path for rewriting; null with ERROR_FILE_NOT_FOUND where none does.
std::FILE* RewriteExisting(const char* path, std::uint64_t length)
{
    HANDLE handle = OpenFileAsTheRewrite(path);
    return handle != INVALID_HANDLE_VALUE ? RewriteOpened(handle, path, length) : nullptr;
}

bool NameStandsThere(DWORD error)
{
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

}  // namespace

std::FILE* CreateNewFile(const char* path, const char*)
{
    HANDLE handle = CreateNewHandle(path);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    return StreamOver(handle, path, true);
}

// One open serves both the look and the write, where a look by name and then "wb" would open the
// file twice (under Wine each open is a good part of a millisecond) and leave a moment between
// them. The open shares as "wb" does; what "wb" refuses (a read-only file, a folder, a file held
// without sharing) stays refused. Unlike "wb" (CREATE_ALWAYS), it opens a hidden or system file
// too, as the same file rewritten.
//
// The first try is what the previous file needed: an open of a name that isn't there makes Wine
// read the whole folder for the name in another case, once for the open and once more for the
// creation, so that a run of new files is made new at once (a name there fails the creation
// without that read) and a run of files that are there is opened at once.
//
// The folder is asked whether it is the run's before a file is made in it or a file there is
// changed; a file opened there (which changes nothing) mostly answers it by its own resolved path.
std::FILE* OpenFileToRewrite(const char* path, std::uint64_t length)
{
    if (LastFileMadeNew()) {
        if (!FolderOfPathIsTheRuns(path)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        std::FILE* file = CreateUnlessNamedInAnotherCase(path, length);
        if (file != nullptr || !NameStandsThere(GetLastError()))
            return file;
        NoteLastFileMadeNew(false);
        // Where the open finds nothing either (Wine: a symbolic link that leads nowhere), it fails.
        return RewriteExisting(path, length);
    }
    std::FILE* file = RewriteExisting(path, length);
    // Nothing there (Wine shows the same where a symbolic link leads nowhere): made new, which
    // such a link, or a name that appears meanwhile, makes fail.
    if (file == nullptr && GetLastError() == ERROR_FILE_NOT_FOUND) {
        if (!FolderOfPathIsTheRuns(path)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        file = CreateUnlessNamedInAnotherCase(path, length);
        NoteLastFileMadeNew(file != nullptr);
    }
    return file;
}

bool CreateFolderOfItsOwnName(const char* path)
{
    if (!FolderOfPathIsTheRuns(path)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    WCHAR wide[FINAL_PATH_CHARACTERS];
    char variant[FINAL_PATH_CHARACTERS];
    if (FileCalls().getInformation != NULL && WidePath(path, wide) && IsFolderCaseSensitive(wide) &&
        CountCaseVariants(path, variant) > 0) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return false;
    }
    if (!FileCalls().createDirectory(path, NULL))
        return false;
    // A folder the run made is held as the look's are; one that can't be is left to the writes'
    // check of their folder.
    HoldFolderForTheRun(path);
    return true;
}

bool IsSameFileName(const wchar_t* a, std::size_t aLength, const wchar_t* b, std::size_t bLength)
{
    return FileCalls().compareOrdinal != NULL && SameName(a, aLength, b, bLength);
}

void* SystemFunction(const char* module, const char* name)
{
    return ModuleFunction(module, name);
}

namespace {

const DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
const DWORD RESOLVED_FORM_FLAGS[RESOLVED_FORMS] = {VOLUME_DOS, VOLUME_NT};

// The run's folder in each form its volume answers (length 0: not that one), and the folders
// held for it. Taken from the heap at the run's start.
struct RunFolder {
    WCHAR resolved[RESOLVED_FORMS][FINAL_PATH_CHARACTERS];
    std::size_t length[RESOLVED_FORMS];
};

RunFolder* TheRun;
HANDLE* HeldFolders;
std::size_t HeldCount;
std::size_t HeldRoom;

}  // namespace

void* OpenFolderToLook(const char* path)
{
    return FileCalls().createFile(path[0] != '\0' ? path : ".", FILE_READ_ATTRIBUTES, SHARE_ALL, NULL, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, NULL);
}

std::size_t ResolvedPathOf(void* handle, unsigned form, wchar_t* resolved)
{
    if (FileCalls().getFinalPathName == NULL || form >= RESOLVED_FORMS)
        return 0;
    WCHAR final[FINAL_PATH_CHARACTERS];
    std::size_t length = 0;
    const WCHAR* found = FinalPathOf(handle, RESOLVED_FORM_FLAGS[form], final, &length);
    if (found == NULL)
        return 0;
    if (length > 0 && found[length - 1] == L'\\')
        --length;
    std::wmemmove(resolved, found, length);
    resolved[length] = L'\0';
    return length;
}

bool ResolvedPathLiesUnder(const wchar_t* resolved, std::size_t length, const wchar_t* folder,
                           std::size_t folderLength)
{
    if (length < folderLength || !SameName(resolved, folderLength, folder, folderLength))
        return false;
    return length == folderLength || resolved[folderLength] == L'\\';
}

void* OpenFileAsTheRewrite(const char* path)
{
    for (unsigned attempt = 0;; ++attempt) {
        HANDLE handle = FileCalls().createFile(path, REWRITE_ACCESS, REWRITE_SHARE, NULL, OPEN_EXISTING,
                                               FILE_FLAG_OPEN_REPARSE_POINT, NULL);
        if (handle != INVALID_HANDLE_VALUE || !IsBriefHold(GetLastError()) || !WaitBeforeRetry(attempt))
            return handle;
    }
}

bool IsOpenFileAtItsOwnName(void* handle, const char* path)
{
    if (FileCalls().getFinalPathName == NULL)
        return true;
    WCHAR wide[FINAL_PATH_CHARACTERS];
    return WidePath(path, wide) && IsFileAtItsOwnName(handle, wide);
}

void* OpenFileAsTheRewriteToRead(const char* path)
{
    return FileCalls().createFile(path, REWRITE_ACCESS | GENERIC_READ, REWRITE_SHARE, NULL, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT, NULL);
}

// The deletion is asked for with the classic disposition, under which nothing happens to the name
// until its last handle is closed, and taken back at once on the same handle; never with POSIX
// semantics, which would take the name at once.
bool MayLoseItsName(void* handle)
{
    if (FileCalls().setInformation == NULL)
        return true;
    FILE_DISPOSITION_INFO disposition = {TRUE};
    if (!FileCalls().setInformation(handle, FileDispositionInfo, &disposition, sizeof disposition))
        return GetLastError() != ERROR_ACCESS_DENIED;
    disposition.DeleteFile = FALSE;
    for (unsigned attempt = 0; attempt < 3; ++attempt) {
        if (FileCalls().setInformation(handle, FileDispositionInfo, &disposition, sizeof disposition))
            break;
    }
    return true;
}

void BeginRunBelow(const char* root, const wchar_t* resolved, std::size_t length)
{
    EndRunBelow();
    ForgetFolders();
    if (FileCalls().getFinalPathName == NULL)
        return;
    TheRun = static_cast<RunFolder*>(HeapAlloc(GetProcessHeap(), 0, sizeof *TheRun));
    if (TheRun == NULL)
        return;
    for (unsigned form = 0; form < RESOLVED_FORMS; ++form)
        TheRun->length[form] = 0;
    if (resolved != nullptr && length > 0 && length < FINAL_PATH_CHARACTERS) {
        std::wmemcpy(TheRun->resolved[0], resolved, length);
        TheRun->resolved[0][length] = L'\0';
        TheRun->length[0] = length;
        return;
    }
    HANDLE handle = OpenFolderToLook(root);
    if (handle == INVALID_HANDLE_VALUE)
        return;
    for (unsigned form = 0; form < RESOLVED_FORMS && (form == 0 || TheRun->length[form - 1] == 0); ++form)
        TheRun->length[form] = ResolvedPathOf(handle, form, TheRun->resolved[form]);
    CloseHandle(handle);
}

bool HoldFolderForTheRun(const char* path)
{
    if (TheRun == NULL)
        return true;
    if (HeldCount == HeldRoom) {
        std::size_t room = HeldRoom == 0 ? 16 : HeldRoom * 2;
        void* grown = HeldFolders == NULL ? HeapAlloc(GetProcessHeap(), 0, room * sizeof(HANDLE))
                                          : HeapReAlloc(GetProcessHeap(), 0, HeldFolders, room * sizeof(HANDLE));
        if (grown == NULL)
            return false;
        HeldFolders = static_cast<HANDLE*>(grown);
        HeldRoom = room;
    }
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0;; ++attempt) {
        handle = FileCalls().createFile(path[0] != '\0' ? path : ".", FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, NULL);
        if (handle != INVALID_HANDLE_VALUE || !IsBriefHold(GetLastError()) || !WaitBeforeRetry(attempt))
            break;
    }
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    HeldFolders[HeldCount++] = handle;
    return true;
}

void EndRunBelow()
{
    EndFilesInPlace();
    for (std::size_t i = 0; i < HeldCount; ++i)
        CloseHandle(HeldFolders[i]);
    HeldCount = 0;
    if (TheRun != NULL)
        HeapFree(GetProcessHeap(), 0, TheRun);
    TheRun = NULL;
    ForgetFolders();
}

void NoteRunFile(const char* path, bool holdsItsData)
{
    if (TheRun != NULL)
        NoteFileInPlace(path, holdsItsData);
}

void NoteRunNameMayBeAnother()
{
    LeaveNoFileInPlace();
}

bool RunFileIsInPlace(const char* path)
{
    return TheRun != NULL && IsFileInPlace(path);
}

namespace {

// A file whose resolved path (in the drive letter's form) is its own path, and lies under the run's
// folder, shows that its folder is the run's: no open of the folder is needed for it.
void NoteFileLiesAt(FolderSeen& folder, const WCHAR* resolved, std::size_t length)
{
    if (TheRun == NULL || folder.runsLooked || TheRun->length[0] == 0)
        return;
    if (ResolvedPathLiesUnder(resolved, length, TheRun->resolved[0], TheRun->length[0]) && length > TheRun->length[0]) {
        folder.runsLooked = true;
        folder.runs = true;
    }
}

}  // namespace

// Looked up once per folder, as the folder's other facts are: the payload's files come folder by
// folder. A folder whose path can't be told in a form the run's folder has is refused.
bool FolderOfPathIsTheRuns(const char* path)
{
    if (TheRun == NULL)
        return true;
    WCHAR wide[FINAL_PATH_CHARACTERS];
    if (!WidePath(path, wide))
        return false;
    FolderSeen* seen = FolderOf(wide, LastComponentStart(wide, std::wcslen(wide)));
    if (seen == NULL)
        return false;
    if (seen->runsLooked)
        return seen->runs;
    seen->runsLooked = true;
    seen->runs = false;
    HANDLE handle = OpenFolder(*seen);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    // The one open of the folder serves its case rule too, which a file made new there asks next.
    if (!seen->caseLooked)
        ReadCaseSensitivity(*seen, handle);
    for (unsigned form = 0; form < RESOLVED_FORMS && !seen->runs; ++form) {
        WCHAR resolved[FINAL_PATH_CHARACTERS];
        std::size_t length = TheRun->length[form] > 0 ? ResolvedPathOf(handle, form, resolved) : 0;
        seen->runs = length > 0 && ResolvedPathLiesUnder(resolved, length, TheRun->resolved[form], TheRun->length[form]);
    }
    CloseHandle(handle);
    return seen->runs;
}
