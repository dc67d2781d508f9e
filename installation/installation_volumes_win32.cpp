// The volumes of the program's run: see installation_volumes_win32.h. A folder's volume is its
// mount point as GetVolumePathNameW names it (a drive's root, or the folder another volume is
// mounted at), asked once per distinct folder through the file calls' table; a volume's free
// space and cluster are asked once per volume, and only for a volume other than the
// installation's, whose bytes the rules' own look measures. Windows keeps no count of free files
// on a volume (NTFS grows its file table as it needs; FAT's limit is on the entries of one folder,
// not the volume's), so no volume here tells one.
#include "installation_volumes_win32.h"
#include "installation_volumes.h"
#include "code_page.h"
#include "safe_file_calls_win32.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

namespace {

// Where the volume doesn't say.
const DWORD VOLUME_CLUSTER_BYTES = 4096;
// No volume known: the folder is left out of the measure, as the rules leave out one they can't tell.
const std::size_t NO_VOLUME = static_cast<std::size_t>(-1);
// A mount point's path: at most a path the program writes, with room for its separator.
const DWORD VOLUME_PATH_CHARACTERS = MAX_PATH + 1;

struct FolderVolume {
    char* name;
    std::size_t volume;   // index into RunVolumes::volumes, or NO_VOLUME
};

struct VolumeRecord {
    WCHAR path[VOLUME_PATH_CHARACTERS];
    VolumeAt at;
};

}  // namespace

struct RunVolumes {
    const char* folder;                 // the run's, which its names follow directly
    FolderVolume* folders;
    std::size_t folderCount, folderRoom;
    VolumeRecord* volumes;              // the installation's first
    std::size_t volumeCount, volumeRoom;
    std::size_t lastFolder;             // the folder found last: the rules ask folder by folder
    bool another;                       // a folder noted lies on another volume
};

namespace {

bool Grow(void** items, std::size_t* room, std::size_t count, std::size_t itemBytes)
{
    if (count < *room)
        return true;
    std::size_t more = *room == 0 ? 16 : *room * 2;
    void* grown = std::realloc(*items, more * itemBytes);
    if (grown == NULL)
        return false;
    *items = grown;
    *room = more;
    return true;
}

// folder followed directly by name, as the steps build their paths, in full (MAX_PATH). False
// when it doesn't fit.
bool JoinedPath(const char* folder, const char* name, char* full)
{
    std::size_t folderLength = strnlen(folder, MAX_PATH);
    std::size_t nameLength = std::strlen(name);
    if (folderLength + nameLength >= MAX_PATH)
        return false;
    std::memcpy(full, folder, folderLength);
    std::memcpy(full + folderLength, name, nameLength + 1);
    return true;
}

// The mount point of folder + name, as the table's call names it. False where it can't be told
// (a missing folder's is then its parent's).
bool VolumePathOf(const char* folder, const char* name, WCHAR* path)
{
    char full[MAX_PATH];
    WCHAR wide[MAX_PATH];
    if (!JoinedPath(folder, name, full) || MultiByteToWideChar(CP_ACP, 0, full, -1, wide, MAX_PATH) == 0)
        return false;
    return FileCalls().getVolumePathName(wide, path, VOLUME_PATH_CHARACTERS) != FALSE;
}

// The volume of that mount point, recorded once.
std::size_t VolumeOfPath(RunVolumes* volumes, const WCHAR* path)
{
    for (std::size_t i = 0; i < volumes->volumeCount; ++i) {
        if (lstrcmpiW(volumes->volumes[i].path, path) == 0)
            return i;
    }
    if (!Grow(reinterpret_cast<void**>(&volumes->volumes), &volumes->volumeRoom, volumes->volumeCount,
              sizeof(VolumeRecord)))
        return NO_VOLUME;
    VolumeRecord* record = &volumes->volumes[volumes->volumeCount];
    lstrcpynW(record->path, path, VOLUME_PATH_CHARACTERS);
    record->at = VolumeAt();
    record->at.id = volumes->volumeCount + 1;
    // The installation's volume is known by its mount point alone: its bytes are the rules' look's.
    record->at.known = volumes->volumeCount == 0;
    return volumes->volumeCount++;
}

// The name's parent folder as the rules name it ("" for one of the top), in parent (MAX_PATH).
// False for "".
bool ParentOf(const char* name, char* parent)
{
    std::size_t length = strnlen(name, MAX_PATH - 1);
    if (length == 0)
        return false;
    CodePageLeadBytes codePage = ActiveCodePageLeadBytes();
    std::size_t end = 0;
    for (std::size_t at = 0; at < length; at = NextCharacter(name, length, at, codePage)) {
        if (name[at] == '\\')
            end = at;
    }
    std::memcpy(parent, name, end);
    parent[end] = '\0';
    return true;
}

std::size_t VolumeOfFolder(RunVolumes* volumes, const char* name)
{
    if (volumes->lastFolder < volumes->folderCount && std::strcmp(volumes->folders[volumes->lastFolder].name, name) == 0)
        return volumes->folders[volumes->lastFolder].volume;
    for (std::size_t i = 0; i < volumes->folderCount; ++i) {
        if (std::strcmp(volumes->folders[i].name, name) == 0) {
            volumes->lastFolder = i;
            return volumes->folders[i].volume;
        }
    }
    WCHAR path[VOLUME_PATH_CHARACTERS];
    char parent[MAX_PATH];
    std::size_t volume = NO_VOLUME;
    if (VolumePathOf(volumes->folder, name, path))
        volume = VolumeOfPath(volumes, path);
    else if (ParentOf(name, parent))
        volume = VolumeOfFolder(volumes, parent);
    std::size_t length = std::strlen(name);
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy == NULL || !Grow(reinterpret_cast<void**>(&volumes->folders), &volumes->folderRoom,
                              volumes->folderCount, sizeof(FolderVolume))) {
        std::free(copy);
        return volume;
    }
    std::memcpy(copy, name, length + 1);
    volumes->folders[volumes->folderCount] = FolderVolume{copy, volume};
    volumes->lastFolder = volumes->folderCount++;
    if (volume != NO_VOLUME && volume != 0)
        volumes->another = true;
    return volume;
}

// A volume other than the installation's, measured the first time it is asked about.
void MeasureVolume(VolumeRecord* record)
{
    if (record->at.known)
        return;
    ULARGE_INTEGER freeToCaller, total, free;
    if (!FileCalls().getDiskFreeSpaceEx(record->path, &freeToCaller, &total, &free))
        return;
    record->at.known = true;
    record->at.freeBytes = freeToCaller.QuadPart;
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
    DWORD cluster = 0;
    if (FileCalls().getDiskFreeSpace(record->path, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters))
        cluster = sectorsPerCluster * bytesPerSector;
    record->at.clusterBytes = cluster > 0 ? cluster : VOLUME_CLUSTER_BYTES;
}

struct OtherLook {
    RunVolumes* volumes;
    void (*keepAnswering)();
};

void VolumeAtFolder(void* context, const char* folder, VolumeAt* volume)
{
    RunVolumes* volumes = static_cast<OtherLook*>(context)->volumes;
    std::size_t index = VolumeOfFolder(volumes, folder);
    if (index == NO_VOLUME)
        return;
    MeasureVolume(&volumes->volumes[index]);
    *volume = volumes->volumes[index].at;
}

bool AttributesOf(const char* folder, const char* name, WIN32_FILE_ATTRIBUTE_DATA* data)
{
    char full[MAX_PATH];
    return JoinedPath(folder, name, full) && GetFileAttributesExA(full, GetFileExInfoStandard, data) != FALSE;
}

bool ArchiveBytes(void* context, const char* archive, std::uint64_t* bytes)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!AttributesOf(static_cast<OtherLook*>(context)->volumes->folder, archive, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return false;
    *bytes = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return true;
}

// The volumes' measure asks only what stands at each folder and payload file and a file's
// length: the rules' look has opened and held everything already, so names' attributes do.
void LookByAttributes(void* context, const char* name, NameRole, NameFacts* facts)
{
    const OtherLook* look = static_cast<OtherLook*>(context);
    if (look->keepAnswering != NULL)
        look->keepAnswering();
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!AttributesOf(look->volumes->folder, name, &data)) {
        DWORD error = GetLastError();
        facts->kind = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? StandingKind::Nothing
                                                                                     : StandingKind::Other;
        return;
    }
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        facts->kind = StandingKind::Folder;
    } else if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        facts->kind = StandingKind::Link;
    } else {
        facts->kind = StandingKind::File;
        facts->bytes = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    }
}

}  // namespace

RunVolumes* BeginRunVolumes(const char* folder)
{
    RunVolumes* volumes = static_cast<RunVolumes*>(std::calloc(1, sizeof(RunVolumes)));
    if (volumes == NULL)
        return NULL;
    volumes->folder = folder;
    // Where the installation's own volume can't be told, no other can be told from it.
    if (VolumeOfFolder(volumes, "") != 0) {
        EndRunVolumes(volumes);
        return NULL;
    }
    return volumes;
}

void NoteVolumeOf(RunVolumes* volumes, const char* name, NameRole role)
{
    if (volumes == NULL)
        return;
    if (role == NameRole::Folder) {
        VolumeOfFolder(volumes, name);
    } else if (role == NameRole::Archive) {
        char parent[MAX_PATH];
        if (ParentOf(name, parent))
            VolumeOfFolder(volumes, parent);
    }
}

Finding LookAtOtherVolumes(RunVolumes* volumes, const UpgradeRun& run, const bool* alreadyPresent,
                           void (*keepAnswering)())
{
    if (volumes == NULL || !volumes->another)
        return Finding();
    OtherLook look = {volumes, keepAnswering};
    InstallationEdge edge = {&look, LookByAttributes};
    VolumeEdge volumeEdge = {&look, VolumeAtFolder, ArchiveBytes};
    return LookAtRunVolumes(run, edge, volumeEdge, alreadyPresent, NULL, NULL);
}

void EndRunVolumes(RunVolumes* volumes)
{
    if (volumes == NULL)
        return;
    for (std::size_t i = 0; i < volumes->folderCount; ++i)
        std::free(volumes->folders[i].name);
    std::free(volumes->folders);
    std::free(volumes->volumes);
    std::free(volumes);
}
