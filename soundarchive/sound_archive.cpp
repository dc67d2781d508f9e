// AppendSoundEntry: the recording from the program's resources, appended to a sound archive under
// the installation folder.
#include "sound_archive.h"
#include "sound_archive_file.h"
#include "../app/upgrade_shell.h"

#include <cstring>

namespace {

// The resource's bytes stay where the resource lookup puts them; they need no release.
bool FindRecording(unsigned resourceId, const char* resourceType, const unsigned char** bytes,
                   DWORD* size)
{
    HRSRC resource = FindResourceA(NULL, MAKEINTRESOURCEA(LOWORD(resourceId)), resourceType);
    if (resource == NULL)
        return false;
    *size = SizeofResource(NULL, resource);
    HGLOBAL loaded = LoadResource(NULL, resource);
    if (loaded == NULL)
        return false;
    *bytes = static_cast<const unsigned char*>(LockResource(loaded));
    return *bytes != NULL;
}

// `InstallFolder` followed directly by archivePath, in path (MAX_PATH bytes). A combination longer
// than 259 characters fails here, before anything is opened.
bool BuildArchivePath(const char* archivePath, char* path)
{
    std::size_t folderLength = strnlen(InstallFolder, MAX_PATH);
    std::size_t archiveLength = std::strlen(archivePath);
    if (folderLength == MAX_PATH || folderLength + archiveLength >= MAX_PATH)
        return false;
    std::memcpy(path, InstallFolder, folderLength);
    std::memcpy(path + folderLength, archivePath, archiveLength + 1);
    return true;
}

}  // namespace

int AppendSoundEntry(unsigned resourceId, const char* resourceType, std::uint32_t entryId,
                     const char* archivePath)
{
    if (resourceType == NULL || archivePath == NULL)
        return 0;
    const unsigned char* bytes = NULL;
    DWORD size = 0;
    if (!FindRecording(resourceId, resourceType, &bytes, &size))
        return 0;
    char path[MAX_PATH];
    if (!BuildArchivePath(archivePath, path))
        return 0;
    SoundAppendResult result = AppendSoundArchiveEntry(path, entryId, bytes, size);
    return result == SoundAppendResult::Appended || result == SoundAppendResult::AlreadyPresent;
}
