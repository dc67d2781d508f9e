// Appending entries to sound archives on disk: see sound_archive_file.h.
#include "sound_archive_file.h"
#include "sound_archive_replace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// One archive of a run: open from its first row to its last, in memory once a row appends.
struct ArchiveCopy {
    const char* path;
    std::FILE* archive;
    unsigned char* bytes;     // null until a row needs the whole archive
    std::uint64_t length;     // bytes held
    std::uint64_t capacity;   // bytes allocated
    bool changed;
};

bool IsAppendSuccess(SoundAppendResult result)
{
    return result == SoundAppendResult::Appended || result == SoundAppendResult::AlreadyPresent;
}

// Room for the archive's later rows is asked for with the first read, so that the copy is not
// moved in memory row after row.
bool GrowCopy(ArchiveCopy* copy, std::uint64_t needed)
{
    if (needed <= copy->capacity)
        return true;
    if (needed > SIZE_MAX)
        return false;
    void* grown = std::realloc(copy->bytes, needed > 0 ? static_cast<std::size_t>(needed) : 1);
    if (grown == nullptr)
        return false;
    copy->bytes = static_cast<unsigned char*>(grown);
    copy->capacity = needed;
    return true;
}

// The whole archive, read in one go once the index says that an append goes ahead.
SoundAppendResult ReadWholeArchive(ArchiveCopy* copy, std::uint64_t fileBytes, std::uint64_t room)
{
    if (!GrowCopy(copy, room))
        return SoundAppendResult::OutOfMemory;
    std::size_t count = static_cast<std::size_t>(fileBytes);
    if (std::fseek(copy->archive, 0, SEEK_SET) != 0 || std::fread(copy->bytes, 1, count, copy->archive) != count)
        return SoundAppendResult::ReadFailed;
    copy->length = fileBytes;
    return SoundAppendResult::Appended;
}

// Until a row appends, the rows are decided from the index alone: an archive that already holds
// the identifier is never read further, whatever its length.
SoundAppendResult LoadIfAppending(ArchiveCopy* copy, std::uint32_t entryId, std::size_t size,
                                  std::uint64_t laterGrowth)
{
    std::int32_t entryCount = 0;
    SoundIndexEntry last = {0, 0, 0};
    SoundAppendResult outcome = SoundAppendResult::Appended;
    if (!ScanSoundArchive(copy->archive, entryId, &entryCount, &last, &outcome))
        return outcome;
    std::uint64_t fileBytes;
    if (!MeasureFileBytes(copy->archive, &fileBytes))
        return SoundAppendResult::ReadFailed;
    SoundAppendPlan plan;
    if (!DecideSoundAppend(entryCount, last, fileBytes, size, &plan, &outcome))
        return outcome;
    return ReadWholeArchive(copy, fileBytes, SoundAppendedBytes(plan) + laterGrowth);
}

SoundAppendResult AppendToCopy(ArchiveCopy* copy, std::uint32_t entryId, const unsigned char* bytes,
                               std::size_t size, std::uint64_t laterGrowth)
{
    if (copy->bytes == nullptr) {
        SoundAppendResult loaded = LoadIfAppending(copy, entryId, size, laterGrowth);
        if (loaded != SoundAppendResult::Appended)
            return loaded;
    }
    SoundAppendPlan plan;
    SoundAppendResult outcome = SoundAppendResult::Appended;
    if (!PlanSoundAppendInMemory(copy->bytes, copy->length, entryId, size, &plan, &outcome))
        return outcome;
    if (!GrowCopy(copy, SoundAppendedBytes(plan)))
        return SoundAppendResult::OutOfMemory;
    ApplySoundAppendInMemory(copy->bytes, plan, entryId, bytes);
    copy->length = SoundAppendedBytes(plan);
    copy->changed = true;
    return SoundAppendResult::Appended;
}

// Every write, the flush to disk and the close must succeed before the copy may replace anything.
bool WriteAndClose(std::FILE* file, const unsigned char* bytes, std::uint64_t length)
{
    std::size_t count = static_cast<std::size_t>(length);
    bool written = std::fwrite(bytes, 1, count, file) == count && std::fflush(file) == 0 &&
                   FlushFileToDisk(file);
    bool closed = std::fclose(file) == 0;
    return written && closed;
}

// The copy goes to the temporary file beside the archive's real file, which then takes the
// archive's place. On failure the temporary file is gone and the archive is as it was.
SoundAppendResult ReplaceWithCopy(const ArchiveCopy& copy)
{
    char target[REPLACE_PATH_BYTES];
    char temporaryPath[REPLACE_PATH_BYTES];
    if (!ResolveReplaceTarget(copy.path, target) || !TemporaryPathOf(target, temporaryPath, sizeof temporaryPath))
        return SoundAppendResult::TemporaryFileFailed;
    std::FILE* file = CreateTemporaryFile(temporaryPath, target);
    if (file == nullptr)
        return SoundAppendResult::TemporaryFileFailed;
    if (!WriteAndClose(file, copy.bytes, copy.length)) {
        RemoveTemporaryFile(temporaryPath);
        return SoundAppendResult::WriteFailed;
    }
    if (!ReplaceFileInOneStep(temporaryPath, target)) {
        RemoveTemporaryFile(temporaryPath);
        return SoundAppendResult::ReplaceFailed;
    }
    return SoundAppendResult::Appended;
}

// Windows refuses to replace a file that is still open, ours included: the archive is closed
// before the copy moves over it.
SoundAppendResult FinishCopy(ArchiveCopy* copy)
{
    std::fclose(copy->archive);
    SoundAppendResult result = copy->changed ? ReplaceWithCopy(*copy) : SoundAppendResult::Appended;
    std::free(copy->bytes);
    return result;
}

// What the rows can add to an archive at most: an index entry and a recording each.
std::uint64_t GrowthOfRows(const SoundAppendRow* rows, std::size_t count)
{
    std::uint64_t growth = 0;
    for (std::size_t i = 0; i < count; ++i)
        growth += SOUND_INDEX_ENTRY_BYTES + (rows[i].bytes != nullptr ? rows[i].size : 0);
    return growth;
}

bool SameArchive(const SoundAppendRow& row, const char* path)
{
    return row.archivePath != nullptr && std::strcmp(row.archivePath, path) == 0;
}

// The rows of one archive, up to the first row that names another; returns the number of rows that
// succeeded, with *outcome for the row behind them when that is fewer than groupRows.
std::size_t AppendArchiveRows(const SoundAppendRow* rows, std::size_t groupRows, SoundAppendResult* outcomeOut)
{
    // "r+b": a missing or unwritable archive fails here, and nothing is ever created in its place.
    ArchiveCopy copy = {rows[0].archivePath, std::fopen(rows[0].archivePath, "r+b"), nullptr, 0, 0, false};
    if (copy.archive == nullptr) {
        *outcomeOut = SoundAppendResult::OpenFailed;
        return 0;
    }
    std::size_t done = 0;
    SoundAppendResult outcome = SoundAppendResult::Appended;
    for (; done < groupRows; ++done) {
        const SoundAppendRow& row = rows[done];
        if (row.bytes == nullptr)
            outcome = SoundAppendResult::RecordingMissing;
        else
            outcome = AppendToCopy(&copy, row.entryId, row.bytes, row.size,
                                   GrowthOfRows(rows + done + 1, groupRows - done - 1));
        if (!IsAppendSuccess(outcome))
            break;
    }
    // The rows before a failed one are kept: what they appended is written all the same.
    SoundAppendResult written = FinishCopy(&copy);
    if (!IsAppendSuccess(written)) {
        *outcomeOut = written;
        return 0;
    }
    *outcomeOut = outcome;
    return done;
}

}  // namespace

bool TemporaryPathOf(const char* target, char* path, std::size_t pathBytes)
{
    std::size_t length = std::strlen(target);
    if (length == 0 || length >= pathBytes)
        return false;
    std::memcpy(path, target, length + 1);
    path[length - 1] = path[length - 1] == '~' ? '_' : '~';
    return true;
}

std::size_t AppendSoundRows(const SoundAppendRow* rows, std::size_t count, SoundAppendResult* outcome)
{
    *outcome = SoundAppendResult::Appended;
    std::size_t done = 0;
    while (done < count) {
        const SoundAppendRow& first = rows[done];
        if (first.bytes == nullptr || first.archivePath == nullptr) {
            *outcome = first.bytes == nullptr ? SoundAppendResult::RecordingMissing : SoundAppendResult::PathTooLong;
            return done;
        }
        std::size_t groupRows = 1;
        while (done + groupRows < count && SameArchive(rows[done + groupRows], first.archivePath))
            ++groupRows;
        std::size_t succeeded = AppendArchiveRows(rows + done, groupRows, outcome);
        done += succeeded;
        if (succeeded < groupRows)
            return done;
    }
    return done;
}

SoundAppendResult AppendSoundArchiveEntry(const char* archivePath, std::uint32_t entryId,
                                          const unsigned char* bytes, std::size_t size)
{
    // An empty recording may come without bytes; in a row only a missing one has none.
    static const unsigned char EMPTY_RECORDING[1] = {0};
    SoundAppendRow row = {archivePath, entryId, bytes != nullptr || size > 0 ? bytes : EMPTY_RECORDING, size};
    SoundAppendResult outcome;
    AppendSoundRows(&row, 1, &outcome);
    return outcome;
}
