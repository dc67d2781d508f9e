// AppendSoundEntry and AppendSoundEntries: recordings from the program's resources, appended to
// sound archives under the installation folder.
#include "sound_archive.h"
#include "sound_archive_file.h"
#include "program_resource_win32.h"

#include <cstdlib>
#include <cstring>

namespace {

// The run's keepAnswering while its archives are written (the write hook takes no context).
void (*ArchiveKeepAnswering)();

void OnArchiveWritten(std::uint64_t)
{
    ArchiveKeepAnswering();
}

// installFolder followed directly by archivePath, in path (MAX_PATH bytes). A combination longer
// than 259 characters fails here, before anything is opened.
bool BuildArchivePath(const char* installFolder, const char* archivePath, char* path)
{
    if (archivePath == NULL)
        return false;
    std::size_t folderLength = strnlen(installFolder, MAX_PATH);
    std::size_t archiveLength = std::strlen(archivePath);
    if (folderLength == MAX_PATH || folderLength + archiveLength >= MAX_PATH)
        return false;
    std::memcpy(path, installFolder, folderLength);
    std::memcpy(path + folderLength, archivePath, archiveLength + 1);
    return true;
}

// A request as a row of the portable run: a recording or path that can't be had stays null, and
// the run fails on it when it gets there.
void PrepareRow(const RunContext& run, const SoundEntryRequest& request, char* path, SoundAppendRow* row)
{
    DWORD size;
    row->entryId = request.entryId;
    row->bytes = FindProgramResource(run.module, request.resourceId, request.resourceType, &size);
    row->size = size;
    row->archivePath = BuildArchivePath(run.installFolder, request.archivePath, path) ? path : NULL;
}

}  // namespace

int AppendSoundEntry(const RunContext& run, unsigned resourceId, const char* resourceType, std::uint32_t entryId,
                     const char* archivePath)
{
    SoundEntryRequest request = {resourceId, resourceType, entryId, archivePath};
    return AppendSoundEntries(run, &request, 1) == 1;
}

std::size_t AppendSoundEntries(const RunContext& run, const SoundEntryRequest* requests, std::size_t count)
{
    if (count == 0)
        return 0;
    char* paths = static_cast<char*>(std::malloc(count * MAX_PATH));
    SoundAppendRow* rows = static_cast<SoundAppendRow*>(std::malloc(count * sizeof(SoundAppendRow)));
    std::size_t done = 0;
    if (paths != NULL && rows != NULL) {
        for (std::size_t i = 0; i < count; ++i)
            PrepareRow(run, requests[i], paths + i * MAX_PATH, &rows[i]);
        SoundAppendResult outcome;
        ArchiveKeepAnswering = run.keepAnswering;
        SetSoundArchiveWriteHook(run.keepAnswering != NULL ? OnArchiveWritten : NULL);
        done = AppendSoundRows(rows, count, &outcome);
        SetSoundArchiveWriteHook(NULL);
    }
    std::free(rows);
    std::free(paths);
    return done;
}
