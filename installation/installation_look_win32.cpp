// The program's look before its run: see installation.h. It reaches the file system through the
// writes' own edge (safe_file_win32.h, over the table of safe_file_calls_win32.h): the same
// opens with the same access and sharing, the same wait for a brief hold, the same resolved
// paths, so that it meets what the writes will meet. Attributes are read by name, or for payload
// files from their folder's list (folder_names_win32.h), which FAT32, exFAT and RAM disks answer
// too; a folder's resolved path is asked only where a folder is a
// reparse point (a junction, a symbolic link, a mount point; Wine shows a Unix symbolic link so):
// a folder that is none lies where its parent lies. Every folder on the run's way is held from
// the look to the run's end (EndTheRun).
#include "installation.h"
#include "installation_rules.h"
#include "installation_volumes_win32.h"
#include "folder_names_win32.h"
#include "upgrade_plan.h"
#include "code_page.h"
#include "payload_record.h"
#include "program_resource_win32.h"
#include "safe_file_calls_win32.h"
#include "safe_file_win32.h"
#include "sound_archive_format.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

typedef BOOL(WINAPI* SetProcessMitigationPolicyFunction)(int, PVOID, SIZE_T);

// ProcessRedirectionTrustPolicy and its flag EnforceRedirectionTrust (RedirectionGuard; older
// headers lack both): the process follows no junction that a non-administrator made. A Windows
// that doesn't know the policy refuses it, and nothing changes.
const int PROCESS_REDIRECTION_TRUST_POLICY = 16;
const DWORD ENFORCE_REDIRECTION_TRUST = 0x1;

// Longer than any path the program writes, for the name Windows gives an open folder.
const DWORD RESOLVED_PATH_CHARACTERS = 1024;
// Where the volume doesn't say.
const DWORD DEFAULT_CLUSTER_BYTES = 4096;

// A file that may hold the run's bytes already is read against them a piece at a time.
const DWORD COMPARED_PIECE_BYTES = 16384;

void TrustOnlyAdministratorsLinks()
{
    SetProcessMitigationPolicyFunction setPolicy = reinterpret_cast<SetProcessMitigationPolicyFunction>(
        SystemFunction("kernel32.dll", "SetProcessMitigationPolicy"));
    DWORD flags = ENFORCE_REDIRECTION_TRUST;
    if (setPolicy != NULL)
        setPolicy(PROCESS_REDIRECTION_TRUST_POLICY, &flags, sizeof flags);
}

struct ProgramLook {
    const char* installFolder;                        // the run's (MAX_PATH bytes)
    unsigned form;
    WCHAR resolvedFolder[RESOLVED_PATH_CHARACTERS];   // the installation folder's
    std::size_t resolvedLength;
    bool folderLooked;                                // resolved once, when the first link is met
    bool folderResolved;
    unsigned char* index;                             // the last archive's count and index
    void (*keepAnswering)();                          // called once per name looked at; may be null
    char lastHeld[MAX_PATH];                          // the folder held last, with those above it
    char lastOnTheWay[MAX_PATH];                      // the last folder that leads nowhere out, by name
    RunVolumes* volumes;                              // the volume of each folder looked at
    FolderNames* folderNames;                         // the names of the last payload files' folder
};

// installFolder followed directly by name, as the steps build their paths. False when it doesn't
// fit MAX_PATH.
bool FullPath(const char* installFolder, const char* name, char* path)
{
    std::size_t folderLength = strnlen(installFolder, MAX_PATH);
    std::size_t nameLength = std::strlen(name);
    if (folderLength + nameLength >= MAX_PATH)
        return false;
    std::memcpy(path, installFolder, folderLength);
    std::memcpy(path + folderLength, name, nameLength + 1);
    return true;
}

// The folder that the run's names lie in: installFolder up to and with its last separator. That
// is all of it when it ends in one, as it always does from the prompt; the discovery keeps
// whatever stood before Uninst.isu, and the names are joined to it directly.
std::size_t RunFolder(const char* installFolder, char* folder)
{
    std::size_t length = strnlen(installFolder, MAX_PATH - 1);
    CodePageLeadBytes codePage = ActiveCodePageLeadBytes();
    std::size_t end = 0;
    for (std::size_t at = 0; at < length; at = NextCharacter(installFolder, length, at, codePage)) {
        if (installFolder[at] == '\\' || installFolder[at] == '/')
            end = at + 1;
    }
    std::memcpy(folder, installFolder, end);
    folder[end] = '\0';
    return end;
}

// The installation folder's own resolved path, after every link on its way (the folder itself
// may be reached through one), in the first form that this volume answers.
void ResolveInstallFolder(ProgramLook* look)
{
    if (look->folderLooked)
        return;
    look->folderLooked = true;
    look->folderResolved = false;
    char folder[MAX_PATH];
    RunFolder(look->installFolder, folder);
    HANDLE handle = OpenFolderToLook(folder);
    if (handle == INVALID_HANDLE_VALUE)
        return;
    for (unsigned form = 0; form < RESOLVED_FORMS && !look->folderResolved; ++form) {
        look->resolvedLength = ResolvedPathOf(handle, form, look->resolvedFolder);
        look->form = form;
        look->folderResolved = look->resolvedLength > 0;
    }
    CloseHandle(handle);
}

// Whether what handle is open on lies outside the installation folder's resolved path; what
// can't be told is taken as outside. Before Vista, which can't tell, there are no links to
// folders but junctions, which only administrators could make there.
bool HandleLeadsOut(ProgramLook* look, HANDLE handle)
{
    if (FileCalls().getFinalPathName == NULL)
        return false;
    ResolveInstallFolder(look);
    WCHAR resolved[RESOLVED_PATH_CHARACTERS];
    std::size_t length = look->folderResolved ? ResolvedPathOf(handle, look->form, resolved) : 0;
    return length == 0 || !ResolvedPathLiesUnder(resolved, length, look->resolvedFolder, look->resolvedLength);
}

bool FolderLeadsOut(ProgramLook* look, const char* path)
{
    HANDLE handle = OpenFolderToLook(path);
    if (handle == INVALID_HANDLE_VALUE)
        return true;
    bool out = HandleLeadsOut(look, handle);
    CloseHandle(handle);
    return out;
}

// A folder below the installation folder leads out where one of its components is a reparse
// point that resolves outside. The folder's own attributes are given; the components that it
// shares with the last folder found leading nowhere out are not asked again (the rules ask the
// folders in the payload's order, each folder's parents before it): they were looked at then,
// and held right after.
bool FolderPathLeadsOut(ProgramLook* look, const char* name, DWORD ownAttributes, std::size_t* linkLength)
{
    if (FileCalls().getFinalPathName == NULL)
        return false;
    char path[MAX_PATH];
    if (!FullPath(look->installFolder, name, path))
        return true;
    std::size_t folderLength = strnlen(look->installFolder, MAX_PATH);
    std::size_t length = std::strlen(path);
    std::size_t nameLength = length - folderLength;
    // The folders that name shares with the last one: the longest run of whole components both
    // begin with.
    const char* last = look->lastOnTheWay;
    std::size_t lastLength = strnlen(last, MAX_PATH);
    std::size_t known = 0;
    for (std::size_t at = 0; at <= nameLength && at <= lastLength; ++at) {
        if (at > 0 && (at == nameLength || name[at] == '\\') && (at == lastLength || last[at] == '\\'))
            known = at;
        if (at == nameLength || at == lastLength || name[at] != last[at])
            break;
    }
    std::size_t start = folderLength + known + (known > 0 && known < nameLength ? 1 : 0);
    for (std::size_t end = start; end <= length; ++end) {
        if (end < length && path[end] != '\\')
            continue;
        char saved = path[end];
        path[end] = '\0';
        DWORD attributes = end == length ? ownAttributes : end > folderLength ? GetFileAttributesA(path) : 0;
        bool out = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                   FolderLeadsOut(look, path);
        path[end] = saved;
        if (out) {
            *linkLength = end - folderLength;
            return true;
        }
    }
    std::memcpy(look->lastOnTheWay, name, nameLength + 1);
    return false;
}

// Holds the installation folder, the folder name and every folder between for the run
// (safe_file_win32.h), each once: the rules ask about a folder once per run of records in it,
// and the records come folder by folder. False where one is held by someone else for its
// deletion (about to be renamed or removed); a name that is no folder is left to the rules.
bool HoldFoldersOnTheWay(ProgramLook* look, const char* name)
{
    char path[MAX_PATH];
    if (!FullPath(look->installFolder, name, path))
        return true;
    std::size_t folderLength = strnlen(look->installFolder, MAX_PATH);
    std::size_t length = std::strlen(path);
    std::size_t heldLength = strnlen(look->lastHeld, MAX_PATH);
    for (std::size_t end = folderLength; end <= length; ++end) {
        if (end != folderLength && end < length && path[end] != '\\')
            continue;
        // Held already: a folder on the way to the one held last (the same bytes, which the run's
        // own names are; another spelling is held once more, which costs one open).
        if (heldLength > 0 && end <= heldLength && std::memcmp(path, look->lastHeld, end) == 0 &&
            (end == folderLength || end == heldLength || look->lastHeld[end] == '\\'))
            continue;
        char saved = path[end];
        path[end] = '\0';
        bool held = HoldFolderForTheRun(path) || GetLastError() != ERROR_SHARING_VIOLATION;
        path[end] = saved;
        if (!held)
            return false;
    }
    std::memcpy(look->lastHeld, path, length + 1);
    return true;
}

bool IsMissing(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// The attributes of what stands at installFolder + name, its path in path (MAX_PATH). False when
// nothing stands there or it can't be told, facts->kind then saying which.
bool AttributesAt(const char* installFolder, const char* name, char* path, DWORD* attributes, NameFacts* facts)
{
    if (!FullPath(installFolder, name, path))
        return false;
    *attributes = GetFileAttributesA(path);
    if (*attributes != INVALID_FILE_ATTRIBUTES)
        return true;
    facts->kind = IsMissing(GetLastError()) ? StandingKind::Nothing : StandingKind::Other;
    return false;
}

void LookAtFolder(ProgramLook* look, const char* name, NameFacts* facts)
{
    char path[MAX_PATH];
    DWORD attributes = 0;
    if (!AttributesAt(look->installFolder, name, path, &attributes, facts))
        return;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        facts->kind = StandingKind::File;
        return;
    }
    // Windows ignores a folder's read-only attribute when files are made in it.
    facts->kind = StandingKind::Folder;
    facts->leadsOut = name[0] != '\0' && FolderPathLeadsOut(look, name, attributes, &facts->linkLength);
    // What was looked at holds until the last write: a folder that someone else holds for its
    // deletion (about to rename or remove it) can't be held, and can't take the run's files.
    if (!facts->leadsOut && !HoldFoldersOnTheWay(look, name))
        facts->usable = false;
}

// The count and the index, as far as the file holds them.
void ReadArchiveIndex(ProgramLook* look, HANDLE handle, std::uint64_t fileBytes, NameFacts* facts)
{
    unsigned char count[SOUND_COUNT_BYTES];
    DWORD got = 0;
    if (!ReadFile(handle, count, sizeof count, &got, NULL) || got != sizeof count)
        return;
    std::uint64_t indexEnd = SoundIndexEnd(static_cast<std::int32_t>(ReadSoundWord(count)));
    std::uint64_t bytes = indexEnd < fileBytes ? indexEnd : fileBytes;
    if (bytes > MAXDWORD)
        return;
    std::free(look->index);
    look->index = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(bytes)));
    if (look->index == NULL)
        return;
    std::memcpy(look->index, count, sizeof count);
    DWORD rest = static_cast<DWORD>(bytes - sizeof count);
    if (!ReadFile(handle, look->index + sizeof count, rest, &got, NULL))
        got = 0;
    facts->index = look->index;
    facts->indexBytes = sizeof count + got;
}

// The archive is read with "r+b" (sharing reads and writes) and then replaced by a move over it,
// which needs its deletion: a holder that doesn't share it, or a mapping of the file by another
// process, refuses the move. A brief hold is waited out as the writes wait it out.
HANDLE OpenArchive(const char* path, NameFacts* facts)
{
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0;; ++attempt) {
        handle = FileCalls().createFile(path, GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
        if (handle != INVALID_HANDLE_VALUE || !IsBriefHold(GetLastError()) || !WaitBeforeRetry(attempt))
            break;
    }
    if (handle != INVALID_HANDLE_VALUE) {
        facts->replaceable = MayLoseItsName(handle);
        return handle;
    }
    if (GetLastError() != ERROR_SHARING_VIOLATION)
        return handle;
    facts->replaceable = false;
    return FileCalls().createFile(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
}

void LookAtArchive(ProgramLook* look, const char* name, NameFacts* facts)
{
    char path[MAX_PATH];
    DWORD attributes = 0;
    if (!AttributesAt(look->installFolder, name, path, &attributes, facts))
        return;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        facts->kind = StandingKind::Folder;
        return;
    }
    facts->kind = StandingKind::File;
    HANDLE handle = OpenArchive(path, facts);
    if (handle == INVALID_HANDLE_VALUE) {
        facts->usable = false;
        return;
    }
    LARGE_INTEGER size;
    if (GetFileSizeEx(handle, &size)) {
        facts->bytes = static_cast<std::uint64_t>(size.QuadPart);
        ReadArchiveIndex(look, handle, facts->bytes, facts);
    }
    // Replacing the archive moves the new copy over its name, in its folder: only an archive that
    // is itself a link (a reparse point) may lie elsewhere, and is then read from there.
    facts->leadsOut = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && HandleLeadsOut(look, handle);
    CloseHandle(handle);
}

// Looked at by name only: a name there is removed before the new copy is made (a read-only file
// Windows does not remove).
void LookAtTemporaryName(const char* installFolder, const char* name, NameFacts* facts)
{
    char path[MAX_PATH];
    DWORD attributes = 0;
    if (!AttributesAt(installFolder, name, path, &attributes, facts))
        return;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        facts->kind = StandingKind::Folder;
    else if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        facts->kind = StandingKind::Link;
    else
        facts->kind = StandingKind::File;
    facts->usable = (attributes & FILE_ATTRIBUTE_READONLY) == 0;
}

// The attributes and length of the payload file at path (installFolder + name), from its folder's
// list where that tells them. False where nothing stands there or it can't be told, facts->kind
// then saying which.
bool PayloadFileAttributes(ProgramLook* look, const char* name, const char* path, DWORD* attributes,
                           std::uint64_t* bytes, NameFacts* facts)
{
    const char* leaf = std::strrchr(name, '\\');
    leaf = leaf != NULL ? leaf + 1 : name;
    char folder[MAX_PATH];
    std::size_t folderLength = std::strlen(path) - std::strlen(leaf);
    std::memcpy(folder, path, folderLength);
    folder[folderLength] = '\0';
    std::uint32_t listedAttributes = 0;
    switch (LookUpListedName(look->folderNames, folder, leaf, &listedAttributes, bytes)) {
    case ListedName::Missing:
        facts->kind = StandingKind::Nothing;
        return false;
    case ListedName::Listed:
        *attributes = listedAttributes;
        return true;
    case ListedName::Unknown:
        break;
    }
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) {
        facts->kind = IsMissing(GetLastError()) ? StandingKind::Nothing : StandingKind::Other;
        if (facts->kind == StandingKind::Nothing)
            NoteNameMissing(look->folderNames);
        return false;
    }
    *attributes = data.dwFileAttributes;
    *bytes = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return true;
}

// Whether the open file, read from its start, holds exactly length bytes, data.
bool HoldsTheseBytes(HANDLE handle, const unsigned char* data, std::uint64_t length)
{
    unsigned char piece[COMPARED_PIECE_BYTES];
    for (std::uint64_t done = 0;;) {
        std::uint64_t left = length - done;
        // Once the rest fits, one byte more is asked for: the file must end there.
        DWORD asked = left < sizeof piece ? static_cast<DWORD>(left) + 1 : static_cast<DWORD>(sizeof piece);
        DWORD got = 0;
        if (!ReadFile(handle, piece, asked, &got, NULL) || got > left || std::memcmp(piece, data + done, got) != 0)
            return false;
        done += got;
        if (done == length && got < asked)
            return true;
        if (got == 0)
            return false;
    }
}

// A file of this one name whose bytes are those the run writes there.
bool HoldsItsData(HANDLE handle, const NameFacts& facts)
{
    FILE_STANDARD_INFO standard;
    return FileCalls().getInformation != NULL &&
           FileCalls().getInformation(handle, FileStandardInfo, &standard, sizeof standard) &&
           standard.NumberOfLinks == 1 && HoldsTheseBytes(handle, facts.writtenData, facts.writtenBytes);
}

// A payload file that is there is opened as its rewrite will open it (safe_file_win32.h): a
// running game, a loaded DLL, a file held without sharing writes refuses it as it would refuse
// the write. A file that the rewrite cuts shorter is asked, besides, whether another process maps
// it (its handle since closed), which only the cut would meet. A reparse point there is left to
// the write, which replaces a link and writes through a filter's file as a new one. A sparse file
// is counted by the room it takes: its rewrite fills it.
// A file of the run's length may hold the run's bytes already, and is opened to read them too;
// where that open is refused, the rewrite's own open tells, as for any file. True where the file
// holds them.
bool LookAtStandingPayloadFile(ProgramLook* look, const char* name, const char* path, NameFacts* facts)
{
    DWORD attributes = 0;
    std::uint64_t bytes = 0;
    if (!PayloadFileAttributes(look, name, path, &attributes, &bytes, facts))
        return false;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        facts->kind = StandingKind::Folder;
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        facts->kind = StandingKind::Link;
        return false;
    }
    facts->kind = StandingKind::File;
    facts->bytes = bytes;
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        facts->usable = false;
        return false;
    }
    bool mayHoldItsData = facts->writtenData != nullptr && bytes == facts->writtenBytes &&
                          (attributes & FILE_ATTRIBUTE_SPARSE_FILE) == 0;
    HANDLE handle = mayHoldItsData ? OpenFileAsTheRewriteToRead(path) : INVALID_HANDLE_VALUE;
    bool readable = handle != INVALID_HANDLE_VALUE;
    if (!readable)
        handle = OpenFileAsTheRewrite(path);
    if (handle == INVALID_HANDLE_VALUE) {
        facts->usable = IsMissing(GetLastError());
        if (facts->usable)
            facts->kind = StandingKind::Nothing;
        return false;
    }
    // A name with a tilde may be a short alias of a file whose own name is another, which the
    // rewrite refuses to write by: the run is refused before it begins. (Other names aren't asked:
    // the ask is a round trip of Wine's server a file.)
    if (std::strchr(name, '~') != NULL && !IsOpenFileAtItsOwnName(handle, path)) {
        CloseHandle(handle);
        facts->kind = StandingKind::Other;
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_SPARSE_FILE) != 0 && FileCalls().getInformation != NULL) {
        FILE_STANDARD_INFO standard;
        if (FileCalls().getInformation(handle, FileStandardInfo, &standard, sizeof standard) &&
            standard.AllocationSize.QuadPart >= 0)
            facts->occupiedBytes = static_cast<std::uint64_t>(standard.AllocationSize.QuadPart);
    }
    bool holdsItsData = readable && HoldsItsData(handle, *facts);
    CloseHandle(handle);
    if (facts->bytes > facts->writtenBytes) {
        handle = FileCalls().createFile(path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                                        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, NULL);
        if (handle != INVALID_HANDLE_VALUE) {
            facts->usable = MayLoseItsName(handle);
            CloseHandle(handle);
        }
    }
    return holdsItsData;
}

// A name that may be another spelling of a file that another of the run's names names: a short
// 8.3 alias has a tilde, and a name outside ASCII is folded by the file system's own case table.
bool MayNameAnotherFile(const char* name)
{
    for (const char* at = name; *at != '\0'; ++at) {
        if (*at == '~' || static_cast<unsigned char>(*at) >= 0x80)
            return true;
    }
    return false;
}

// Every payload file looked at is noted for the run, which leaves one that holds its data as it is.
void LookAtPayloadFile(ProgramLook* look, const char* name, NameFacts* facts)
{
    char path[MAX_PATH];
    if (!FullPath(look->installFolder, name, path))
        return;
    if (MayNameAnotherFile(name))
        NoteRunNameMayBeAnother();
    NoteRunFile(path, LookAtStandingPayloadFile(look, name, path, facts));
}

void Look(void* context, const char* name, NameRole role, NameFacts* facts)
{
    ProgramLook* look = static_cast<ProgramLook*>(context);
    if (look->keepAnswering != NULL)
        look->keepAnswering();
    NoteVolumeOf(look->volumes, name, role);
    switch (role) {
    case NameRole::Folder: LookAtFolder(look, name, facts); return;
    case NameRole::Archive: LookAtArchive(look, name, facts); return;
    case NameRole::TemporaryName: LookAtTemporaryName(look->installFolder, name, facts); return;
    case NameRole::PayloadFile: LookAtPayloadFile(look, name, facts); return;
    }
}

DWORD ClusterBytes(const char* installFolder)
{
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
    char root[MAX_PATH];
    if (GetDiskFreeSpaceA(installFolder, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters) ||
        (GetVolumePathNameA(installFolder, root, sizeof root) &&
         GetDiskFreeSpaceA(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters))) {
        DWORD bytes = sectorsPerCluster * bytesPerSector;
        if (bytes > 0)
            return bytes;
    }
    return DEFAULT_CLUSTER_BYTES;
}

VolumeFacts InstallVolume(const char* installFolder)
{
    VolumeFacts volume;
    ULARGE_INTEGER freeToCaller, total, free;
    if (!GetDiskFreeSpaceExA(installFolder, &freeToCaller, &total, &free))
        return volume;
    volume.known = true;
    volume.freeBytes = freeToCaller.QuadPart;
    volume.clusterBytes = ClusterBytes(installFolder);
    return volume;
}

// The folder that SettleInstallationFolder settled last (the run's names' folder, as the run will
// give it) and its resolved path in the drive letter's form, for the run's start on the same
// thread right after, so that the folder is not opened and resolved again. Kept only for the calls
// it was resolved through (a test program may put others in their place meanwhile), and taken once.
// From the heap, so that the program's file carries no room for it.
struct SettledFolder {
    char folder[MAX_PATH];
    WCHAR resolved[RESOLVED_PATH_CHARACTERS];
    std::size_t length;
    DWORD(WINAPI* getFinalPathName)(HANDLE, LPWSTR, DWORD, DWORD);
    HANDLE(WINAPI* createFile)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
};

SettledFolder* LastSettled;

void ForgetSettledFolder()
{
    if (LastSettled != NULL)
        HeapFree(GetProcessHeap(), 0, LastSettled);
    LastSettled = NULL;
}

void NoteSettledFolder(const char* settled, const WCHAR* resolved, std::size_t length)
{
    ForgetSettledFolder();
    if (length == 0 || length >= RESOLVED_PATH_CHARACTERS)
        return;
    LastSettled = static_cast<SettledFolder*>(HeapAlloc(GetProcessHeap(), 0, sizeof *LastSettled));
    if (LastSettled == NULL)
        return;
    RunFolder(settled, LastSettled->folder);
    std::wmemcpy(LastSettled->resolved, resolved, length);
    LastSettled->resolved[length] = L'\0';
    LastSettled->length = length;
    LastSettled->getFinalPathName = FileCalls().getFinalPathName;
    LastSettled->createFile = FileCalls().createFile;
}

// The run's start below folder, with the resolution that settled it where there is one.
void BeginTheRunBelow(const char* folder)
{
    if (LastSettled != NULL && std::strcmp(LastSettled->folder, folder) == 0 &&
        LastSettled->getFinalPathName == FileCalls().getFinalPathName && LastSettled->createFile == FileCalls().createFile)
        BeginRunBelow(folder, LastSettled->resolved, LastSettled->length);
    else
        BeginRunBelow(folder);
    ForgetSettledFolder();
}

void CopyTarget(const char* text, char* target, std::size_t targetBytes)
{
    std::size_t length = strnlen(text, targetBytes - 1);
    std::memcpy(target, text, length);
    target[length] = '\0';
}

}  // namespace

void SettleInstallationFolder(const char* installFolder, char* resolved)
{
    std::size_t given = strnlen(installFolder, MAX_PATH - 1);
    std::memcpy(resolved, installFolder, given);
    resolved[given] = '\0';
    char folder[MAX_PATH];
    std::size_t folderLength = RunFolder(installFolder, folder);
    HANDLE handle = folderLength > 0 ? OpenFolderToLook(folder) : INVALID_HANDLE_VALUE;
    WCHAR wide[RESOLVED_PATH_CHARACTERS];
    // The drive letter's form only: a device's name is no path the ANSI calls take.
    std::size_t length = handle != INVALID_HANDLE_VALUE ? ResolvedPathOf(handle, 0, wide) : 0;
    if (handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
    std::size_t resolvedLength = length;
    // A share's form \\?\UNC\server\share is \\server\share to the ANSI calls.
    const WCHAR* from = wide;
    char prefix[2] = "";
    if (length > 4 && std::wcsncmp(wide, L"UNC\\", 4) == 0) {
        from = wide + 2;
        length -= 2;
        prefix[0] = '\\';
    }
    char ansi[MAX_PATH];
    BOOL lossy = FALSE;
    // UTF-8 spells every name, and takes neither flag nor default character.
    bool utf8 = GetACP() == CP_UTF8;
    int bytes = length > 0 ? WideCharToMultiByte(CP_ACP, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, from, static_cast<int>(length),
                                                 ansi, MAX_PATH, NULL, utf8 ? NULL : &lossy)
                           : 0;
    std::size_t prefixLength = std::strlen(prefix);
    std::size_t tail = given - folderLength;
    // Kept as given where the resolved path can't be spelt in the code page or doesn't fit.
    if (bytes > 0 && !lossy && prefixLength + static_cast<std::size_t>(bytes) + 1 + tail < MAX_PATH) {
        char settled[MAX_PATH];
        std::memcpy(settled, prefix, prefixLength);
        std::memcpy(settled + prefixLength, ansi, static_cast<std::size_t>(bytes));
        std::size_t at = prefixLength + static_cast<std::size_t>(bytes);
        settled[at++] = '\\';
        std::memcpy(settled + at, installFolder + folderLength, tail);
        settled[at + tail] = '\0';
        std::memcpy(resolved, settled, at + tail + 1);
        NoteSettledFolder(resolved, wide, resolvedLength);
    } else {
        ForgetSettledFolder();
    }
    TrustOnlyAdministratorsLinks();
}

void EndTheRun()
{
    EndRunBelow();
}

bool LookAtTheRun(const RunContext& context, const UpgradeRun& run, Finding* finding)
{
    ProgramLook look = {};
    look.installFolder = context.installFolder;
    look.keepAnswering = context.keepAnswering;
    char folder[MAX_PATH];
    RunFolder(context.installFolder, folder);
    BeginTheRunBelow(folder);
    InstallationEdge edge = {&look, Look};
    look.volumes = BeginRunVolumes(context.installFolder);
    // Which recordings each archive holds already, for the measure of another volume.
    bool alreadyPresent[UPGRADE_PLAN_MAX_STEPS + 1] = {};
    RunMeasures measures;
    measures.alreadyPresent = run.stepCount <= UPGRADE_PLAN_MAX_STEPS ? alreadyPresent : NULL;
    look.folderNames = BeginFolderNames();
    *finding = LookAtUpgradeRun(run, edge, InstallVolume(context.installFolder), NULL, NULL, &measures);
    EndFolderNames(look.folderNames);
    std::free(look.index);
    if (finding->obstacle == Obstacle::None)
        *finding = LookAtOtherVolumes(look.volumes, run, measures.alreadyPresent, context.keepAnswering);
    EndRunVolumes(look.volumes);
    if (finding->obstacle == Obstacle::None)
        return true;
    EndRunBelow();
    return false;
}

bool LookBeforeTheRun(const RunContext& context, unsigned payloadId, char* target, std::size_t targetBytes)
{
    // The recordings and the image as the steps will take them: one that can't be had is looked at
    // as empty.
    std::uint64_t recordingBytes[UPGRADE_PLAN_MAX_STEPS];
    for (std::size_t i = 0; i < UpgradePlanSteps; ++i) {
        DWORD size;
        FindProgramResource(context.module, UpgradePlan[i].resourceId, SOUND_RESOURCE_TYPE, &size);
        recordingBytes[i] = size;
    }
    DWORD imageSize;
    const unsigned char* image = FindProgramResource(context.module, payloadId, PAYLOAD_TYPE_NAME, &imageSize);
    RunSoundStep steps[UPGRADE_PLAN_MAX_STEPS];
    UpgradeRun run = PlanUpgradeRun(recordingBytes, UpgradePlanSteps, image, imageSize,
                                    strnlen(context.installFolder, MAX_PATH), steps);

    Finding finding;
    if (LookAtTheRun(context, run, &finding))
        return true;
    CopyTarget(PlanStepTarget(finding.step), target, targetBytes);
    return false;
}
