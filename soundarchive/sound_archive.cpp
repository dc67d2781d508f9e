// AppendSoundEntry and AppendSoundEntries: recordings from the program's resources, appended to
// sound archives under the installation folder.
#include "sound_archive.h"
#include "sound_archive_file.h"
#include "../app/upgrade_shell.h"

#include <cstdlib>
#include <cstring>

namespace {

// The resource's bytes stay where the resource lookup puts them; they need no release.
bool FindRecording(unsigned resourceId, const char* resourceType, const unsigned char** bytes,
                   DWORD* size)
{
    if (resourceType == NULL)
        return false;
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
    if (archivePath == NULL)
        return false;
    std::size_t folderLength = strnlen(InstallFolder, MAX_PATH);
    std::size_t archiveLength = std::strlen(archivePath);
    if (folderLength == MAX_PATH || folderLength + archiveLength >= MAX_PATH)
        return false;
    std::memcpy(path, InstallFolder, folderLength);
    std::memcpy(path + folderLength, archivePath, archiveLength + 1);
    return true;
}

// A request as a row of the portable run: a recording or path that can't be had stays null, and
// the run fails on it when it gets there.
void PrepareRow(const SoundEntryRequest& request, char* path, SoundAppendRow* row)
{
    const unsigned char* bytes = NULL;
    DWORD size = 0;
    row->entryId = request.entryId;
    row->bytes = FindRecording(request.resourceId, request.resourceType, &bytes, &size) ? bytes : NULL;
    row->size = size;
    row->archivePath = BuildArchivePath(request.archivePath, path) ? path : NULL;
}

}  // namespace

int AppendSoundEntry(unsigned resourceId, const char* resourceType, std::uint32_t entryId,
                     const char* archivePath)
{
    SoundEntryRequest request = {resourceId, resourceType, entryId, archivePath};
    return AppendSoundEntries(&request, 1) == 1;
}

std::size_t AppendSoundEntries(const SoundEntryRequest* requests, std::size_t count)
{
    if (count == 0)
        return 0;
    char* paths = static_cast<char*>(std::malloc(count * MAX_PATH));
    SoundAppendRow* rows = static_cast<SoundAppendRow*>(std::malloc(count * sizeof(SoundAppendRow)));
    std::size_t done = 0;
    if (paths != NULL && rows != NULL) {
        for (std::size_t i = 0; i < count; ++i)
            PrepareRow(requests[i], paths + i * MAX_PATH, &rows[i]);
        SoundAppendResult outcome;
        done = AppendSoundRows(rows, count, &outcome);
    }
    std::free(rows);
    std::free(paths);
    return done;
}
