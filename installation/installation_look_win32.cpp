// The program's look before its run: see installation.h. Everything is looked at by name, with
// calls that FAT32, exFAT and RAM disks answer too: attributes by name, one open per file that is
// there (the sharing a running game holds it with shows only to an open), and a folder's resolved
// path only where a folder is a reparse point (a junction, a symbolic link, a mount point; Wine
// shows a Unix symbolic link so): a folder that is none lies where its parent lies.
#include "installation.h"
#include "installation_rules.h"
#include "upgrade_plan.h"
#include "code_page.h"
#include "payload_record.h"
#include "program_resource_win32.h"
#include "safe_file_calls_win32.h"
#include "sound_archive_format.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

namespace {

typedef DWORD(WINAPI* GetFinalPathNameByHandleFunction)(HANDLE, LPSTR, DWORD, DWORD);
typedef BOOL(WINAPI* SetProcessMitigationPolicyFunction)(int, PVOID, SIZE_T);

// ProcessRedirectionTrustPolicy and its flag EnforceRedirectionTrust (RedirectionGuard; older
// headers lack both): the process follows no junction that a non-administrator made. A Windows
// that doesn't know the policy refuses it, and nothing changes.
const int PROCESS_REDIRECTION_TRUST_POLICY = 16;
const DWORD ENFORCE_REDIRECTION_TRUST = 0x1;

// Longer than any path the program writes, for the name Windows gives an open folder.
const DWORD RESOLVED_PATH_BYTES = 1024;
// The name Windows gives a path: with its drive letter, or, on a volume without one in the mount
// manager (RAM disks, image mounts), the volume's device name. Every path is compared in the form
// the installation folder could be given in.
const DWORD VOLUME_FORMS[] = {VOLUME_NAME_DOS, VOLUME_NAME_NT};
// Where the volume doesn't say.
const DWORD DEFAULT_CLUSTER_BYTES = 4096;

void* Kernel32Function(const char* name)
{
    HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    return kernel32 != NULL ? reinterpret_cast<void*>(GetProcAddress(kernel32, name)) : NULL;
}

void TrustOnlyAdministratorsLinks()
{
    SetProcessMitigationPolicyFunction setPolicy =
        reinterpret_cast<SetProcessMitigationPolicyFunction>(Kernel32Function("SetProcessMitigationPolicy"));
    DWORD flags = ENFORCE_REDIRECTION_TRUST;
    if (setPolicy != NULL)
        setPolicy(PROCESS_REDIRECTION_TRUST_POLICY, &flags, sizeof flags);
}

struct ProgramLook {
    const char* installFolder;                   // the run's (MAX_PATH bytes)
    GetFinalPathNameByHandleFunction resolve;
    DWORD form;
    char resolvedFolder[RESOLVED_PATH_BYTES];   // the installation folder's, no separator at its end
    std::size_t resolvedLength;
    bool folderLooked;                           // resolved once, when the first link is met
    bool folderResolved;
    unsigned char* index;                        // the last archive's count and index
    void (*keepAnswering)();                     // called once per name looked at; may be null
};

// Paths are compared as the file system compares names: by UTF-16 code unit without regard to
// case, never by a language's rules (under which two different kanji, or a name with a soft
// hyphen, may match). Before Vista, which lacks the ordinal comparison, by the invariant locale.
bool SameTextIgnoringCase(const char* a, const char* b, std::size_t length)
{
    if (length == 0)
        return true;
    if (FileCalls().compareOrdinal == NULL)
        return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a, static_cast<int>(length), b,
                              static_cast<int>(length)) == CSTR_EQUAL;
    WCHAR wideA[RESOLVED_PATH_BYTES];
    WCHAR wideB[RESOLVED_PATH_BYTES];
    int lengthA = MultiByteToWideChar(CP_ACP, 0, a, static_cast<int>(length), wideA, RESOLVED_PATH_BYTES);
    int lengthB = MultiByteToWideChar(CP_ACP, 0, b, static_cast<int>(length), wideB, RESOLVED_PATH_BYTES);
    return lengthA > 0 && lengthB > 0 &&
           FileCalls().compareOrdinal(wideA, lengthA, wideB, lengthB, TRUE) == CSTR_EQUAL;
}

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

// The resolved path of what handle is open on, in form, without a separator at its end (by
// characters: a name may end in a double-byte character whose second byte is 0x5C).
std::size_t ResolvedPathOf(const ProgramLook& look, HANDLE handle, DWORD form, char* resolved)
{
    DWORD length = look.resolve(handle, resolved, RESOLVED_PATH_BYTES, form);
    if (length == 0 || length >= RESOLVED_PATH_BYTES)
        return 0;
    if (resolved[length - 1] == '\\' &&
        LastCharacterStart(resolved, length, ActiveCodePageLeadBytes()) == length - 1)
        resolved[--length] = '\0';
    return length;
}

HANDLE OpenFolder(const char* path)
{
    return CreateFileA(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
}

// The folder that the run's names lie in: installFolder up to and with its last separator. That
// is all of it when it ends in one, as it always does from the prompt; the discovery keeps
// whatever stood before Uninst.isu, and the names are joined to it directly.
void RunFolder(const char* installFolder, char* folder)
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
}

// The installation folder's own resolved path, after every link on its way (the folder itself
// may be reached through one), in the first form that this volume answers.
void ResolveInstallFolder(ProgramLook* look)
{
    if (look->folderLooked)
        return;
    look->folderLooked = true;
    look->folderResolved = false;
    if (look->resolve == NULL)
        return;
    char folder[MAX_PATH];
    RunFolder(look->installFolder, folder);
    HANDLE handle = OpenFolder(folder);
    if (handle == INVALID_HANDLE_VALUE)
        return;
    for (DWORD form : VOLUME_FORMS) {
        look->resolvedLength = ResolvedPathOf(*look, handle, form, look->resolvedFolder);
        if (look->resolvedLength > 0) {
            look->form = form;
            look->folderResolved = true;
            break;
        }
    }
    CloseHandle(handle);
}

// Whether what handle is open on lies outside the installation folder's resolved path; what
// can't be told is taken as outside.
bool HandleLeadsOut(ProgramLook* look, HANDLE handle)
{
    ResolveInstallFolder(look);
    char resolved[RESOLVED_PATH_BYTES];
    std::size_t length = look->folderResolved ? ResolvedPathOf(*look, handle, look->form, resolved) : 0;
    return length == 0 || !LiesUnder(resolved, length, look->resolvedFolder, look->resolvedLength, '\\',
                                     SameTextIgnoringCase);
}

bool FolderLeadsOut(ProgramLook* look, const char* path)
{
    HANDLE handle = OpenFolder(path);
    if (handle == INVALID_HANDLE_VALUE)
        return true;
    bool out = HandleLeadsOut(look, handle);
    CloseHandle(handle);
    return out;
}

// A folder below the installation folder leads out where one of its components is a reparse
// point that resolves outside. Without the resolving call (before Vista) there are no links to
// folders but junctions, which only administrators could make there.
bool FolderPathLeadsOut(ProgramLook* look, const char* name, std::size_t* linkLength)
{
    if (look->resolve == NULL)
        return false;
    char path[MAX_PATH];
    if (!FullPath(look->installFolder, name, path))
        return true;
    std::size_t folderLength = strnlen(look->installFolder, MAX_PATH);
    std::size_t length = std::strlen(path);
    for (std::size_t end = folderLength; end <= length; ++end) {
        if (end < length && path[end] != '\\')
            continue;
        char saved = path[end];
        path[end] = '\0';
        DWORD attributes = end > folderLength ? GetFileAttributesA(path) : 0;
        bool out = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                   FolderLeadsOut(look, path);
        path[end] = saved;
        if (out) {
            *linkLength = end - folderLength;
            return true;
        }
    }
    return false;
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
    facts->leadsOut = name[0] != '\0' && FolderPathLeadsOut(look, name, &facts->linkLength);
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

// The archive is read with "r+b" (sharing reads and writes) and then replaced by a move, which
// needs it shared for deletion too.
HANDLE OpenArchive(const char* path, NameFacts* facts)
{
    HANDLE handle = CreateFileA(path, GENERIC_READ | GENERIC_WRITE | DELETE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, NULL);
    if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION)
        return handle;
    facts->replaceable = false;
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, NULL);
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

// Whether another program holds a payload file open shows only to an open. A running game holds
// its files sharing reads at most, never deletion, so an open for deletion that shares everything
// meets it. Not an open for writing: on Linux the close of a file opened for writing makes ext4
// write out what the last run left in memory for it (a file emptied and written anew), at once,
// which would cost the run under Wine a good part of its time. A reparse point there is left to
// the write, which replaces a link and writes through a file's own.
void LookAtPayloadFile(const char* installFolder, const char* name, NameFacts* facts)
{
    char path[MAX_PATH];
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!FullPath(installFolder, name, path))
        return;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) {
        facts->kind = IsMissing(GetLastError()) ? StandingKind::Nothing : StandingKind::Other;
        return;
    }
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        facts->kind = StandingKind::Folder;
        return;
    }
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        facts->kind = StandingKind::Link;
        return;
    }
    facts->kind = StandingKind::File;
    facts->bytes = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        facts->usable = false;
        return;
    }
    HANDLE handle = CreateFileA(path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, NULL);
    if (handle == INVALID_HANDLE_VALUE) {
        facts->usable = IsMissing(GetLastError());
        if (facts->usable)
            facts->kind = StandingKind::Nothing;
        return;
    }
    CloseHandle(handle);
}

void Look(void* context, const char* name, NameRole role, NameFacts* facts)
{
    ProgramLook* look = static_cast<ProgramLook*>(context);
    if (look->keepAnswering != NULL)
        look->keepAnswering();
    switch (role) {
    case NameRole::Folder: LookAtFolder(look, name, facts); return;
    case NameRole::Archive: LookAtArchive(look, name, facts); return;
    case NameRole::TemporaryName: LookAtTemporaryName(look->installFolder, name, facts); return;
    case NameRole::PayloadFile: LookAtPayloadFile(look->installFolder, name, facts); return;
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

void CopyTarget(const char* text, char* target, std::size_t targetBytes)
{
    std::size_t length = strnlen(text, targetBytes - 1);
    std::memcpy(target, text, length);
    target[length] = '\0';
}

}  // namespace

bool LookBeforeTheRun(const RunContext& context, unsigned payloadId, char* target, std::size_t targetBytes)
{
    TrustOnlyAdministratorsLinks();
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

    ProgramLook look = {};
    look.installFolder = context.installFolder;
    look.keepAnswering = context.keepAnswering;
    look.resolve =
        reinterpret_cast<GetFinalPathNameByHandleFunction>(Kernel32Function("GetFinalPathNameByHandleA"));
    InstallationEdge edge = {&look, Look};
    Finding finding = LookAtUpgradeRun(run, edge, InstallVolume(context.installFolder), NULL, NULL);
    std::free(look.index);
    if (finding.obstacle == Obstacle::None)
        return true;
    CopyTarget(PlanStepTarget(finding.step), target, targetBytes);
    return false;
}
