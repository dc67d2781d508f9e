// Appending entries to sound archives on disk: see sound_archive_file.h.
#include "sound_archive_file.h"
#include "sound_archive_replace.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The old data region is copied through this much memory at a time, as a file copy would.
const std::size_t COPY_CHUNK_BYTES = 1 << 20;

SoundArchiveWriteHook WriteHook;

void ReportWritten(std::uint64_t bytes)
{
    if (WriteHook != nullptr)
        WriteHook(bytes);
}

// One archive of a run, open from its first row to its last. Until a row appends, the rows are
// decided from the index on the stream. From then on the archive's count and index are held in
// memory and the rows change them there; the rest of the archive as the rows leave it is always
// the old data region, the appended recordings in order, and whatever old bytes stand past them
// (a file that ran on past its last entry keeps those, as a rewrite in place would).
struct ArchiveCopy {
    const char* target;            // the file that is replaced (ResolveReplaceTarget), looked up once
    std::FILE* archive;
    unsigned char* index;          // count and index; null until a row appends
    std::uint64_t indexBytes;
    std::uint64_t indexCapacity;
    std::uint64_t oldDataStart;    // the old data region: from the end of the old index
    std::uint64_t oldDataEnd;      // to the old last entry's end
    std::uint64_t length;          // the archive's length once the rows so far are applied
    const SoundAppendRow** added;  // the rows whose recordings were appended, in order
    std::size_t addedCount;
};

bool IsAppendSuccess(SoundAppendResult result)
{
    return result == SoundAppendResult::Appended || result == SoundAppendResult::AlreadyPresent;
}

bool GrowIndex(ArchiveCopy* copy, std::uint64_t needed)
{
    if (needed <= copy->indexCapacity)
        return true;
    if (needed > SIZE_MAX)
        return false;
    void* grown = std::realloc(copy->index, static_cast<std::size_t>(needed));
    if (grown == nullptr)
        return false;
    copy->index = static_cast<unsigned char*>(grown);
    copy->indexCapacity = needed;
    return true;
}

// Takes the count and index into memory once the stream's index says that a row appends, with
// room for the entries of the archive's later rows.
SoundAppendResult TakeIndex(ArchiveCopy* copy, const SoundAppendPlan& plan, std::uint64_t fileBytes,
                            std::size_t laterRows)
{
    std::uint64_t indexEnd = SoundIndexEnd(plan.entryCount);
    if (!GrowIndex(copy, indexEnd + SOUND_INDEX_ENTRY_BYTES * (laterRows + 1)))
        return SoundAppendResult::OutOfMemory;
    std::size_t count = static_cast<std::size_t>(indexEnd);
    if (std::fseek(copy->archive, 0, SEEK_SET) != 0 || std::fread(copy->index, 1, count, copy->archive) != count)
        return SoundAppendResult::ReadFailed;
    copy->indexBytes = indexEnd;
    copy->oldDataStart = indexEnd;
    copy->oldDataEnd = plan.dataEnd;
    copy->length = fileBytes;
    return SoundAppendResult::Appended;
}

// The first row that appends: an archive that already holds the identifier is never read past
// its index, whatever its length.
SoundAppendResult TakeIndexIfAppending(ArchiveCopy* copy, const SoundAppendRow& row, std::size_t laterRows)
{
    std::int32_t entryCount = 0;
    SoundIndexEntry last = {0, 0, 0};
    SoundAppendResult outcome = SoundAppendResult::Appended;
    if (!ScanSoundArchive(copy->archive, row.entryId, &entryCount, &last, &outcome))
        return outcome;
    std::uint64_t fileBytes;
    if (!MeasureFileBytes(copy->archive, &fileBytes))
        return SoundAppendResult::ReadFailed;
    SoundAppendPlan plan;
    if (!DecideSoundAppend(entryCount, last, fileBytes, row.size, &plan, &outcome))
        return outcome;
    return TakeIndex(copy, plan, fileBytes, laterRows);
}

SoundAppendResult AppendToCopy(ArchiveCopy* copy, const SoundAppendRow& row, std::size_t laterRows)
{
    if (copy->index == nullptr) {
        SoundAppendResult taken = TakeIndexIfAppending(copy, row, laterRows);
        if (taken != SoundAppendResult::Appended)
            return taken;
    }
    SoundAppendPlan plan;
    SoundAppendResult outcome = SoundAppendResult::Appended;
    if (!PlanSoundAppendOnIndex(copy->index, copy->indexBytes, copy->length, row.entryId, row.size, &plan, &outcome))
        return outcome;
    if (!GrowIndex(copy, copy->indexBytes + SOUND_INDEX_ENTRY_BYTES))
        return SoundAppendResult::OutOfMemory;
    ApplySoundAppendToIndex(copy->index, plan, row.entryId);
    copy->indexBytes += SOUND_INDEX_ENTRY_BYTES;
    copy->length = SoundAppendedBytes(plan);
    copy->added[copy->addedCount++] = &row;
    return SoundAppendResult::Appended;
}

bool WriteAll(std::FILE* file, const unsigned char* bytes, std::uint64_t count)
{
    if (count != 0 && std::fwrite(bytes, 1, static_cast<std::size_t>(count), file) != count)
        return false;
    ReportWritten(count);
    return true;
}

// count old bytes of the archive, copied through chunk, from skip bytes past where the stream
// stands. Skips are made from the stream's position, so that an archive past what its 32-bit
// offsets reach is read in order.
bool CopyOldBytes(std::FILE* archive, std::uint64_t skip, std::uint64_t count, unsigned char* chunk,
                  std::FILE* file)
{
    if (skip > LONG_MAX || (skip > 0 && std::fseek(archive, static_cast<long>(skip), SEEK_CUR) != 0))
        return false;
    for (std::uint64_t left = count; left > 0;) {
        std::size_t part = left < COPY_CHUNK_BYTES ? static_cast<std::size_t>(left) : COPY_CHUNK_BYTES;
        if (std::fread(chunk, 1, part, archive) != part || std::fwrite(chunk, 1, part, file) != part)
            return false;
        left -= part;
        ReportWritten(part);
    }
    return true;
}

// The archive as the rows left it: the index, the old data region, the recordings, and the old
// bytes that stand past them.
bool WriteCopy(const ArchiveCopy& copy, unsigned char* chunk, std::FILE* file)
{
    if (!WriteAll(file, copy.index, copy.indexBytes) || std::fseek(copy.archive, 0, SEEK_SET) != 0 ||
        !CopyOldBytes(copy.archive, copy.oldDataStart, copy.oldDataEnd - copy.oldDataStart, chunk, file))
        return false;
    std::uint64_t written = copy.indexBytes + (copy.oldDataEnd - copy.oldDataStart);
    for (std::size_t i = 0; i < copy.addedCount; ++i) {
        if (!WriteAll(file, copy.added[i]->bytes, copy.added[i]->size))
            return false;
        written += copy.added[i]->size;
    }
    // The stream stands at the old data region's end; the old bytes past the new content follow.
    return copy.length <= written ||
           CopyOldBytes(copy.archive, written - copy.oldDataEnd, copy.length - written, chunk, file);
}

// Every write, the flush to disk and the close must succeed before the copy may replace anything.
bool WriteAndClose(const ArchiveCopy& copy, std::FILE* file)
{
    unsigned char* chunk = static_cast<unsigned char*>(std::malloc(COPY_CHUNK_BYTES));
    bool written = chunk != nullptr && WriteCopy(copy, chunk, file) && std::fflush(file) == 0 &&
                   FlushFileToDisk(file);
    std::free(chunk);
    bool closed = std::fclose(file) == 0;
    return written && closed;
}

// The copy goes to the temporary file beside the archive's real file (its path left in
// temporaryPath). On failure the temporary file is gone.
SoundAppendResult WriteTemporaryCopy(const ArchiveCopy& copy, const char* target, char* temporaryPath)
{
    if (!TemporaryPathOf(target, temporaryPath, REPLACE_PATH_BYTES))
        return SoundAppendResult::TemporaryFileFailed;
    std::FILE* file = CreateTemporaryFile(temporaryPath, target);
    if (file == nullptr)
        return SoundAppendResult::TemporaryFileFailed;
    if (!WriteAndClose(copy, file)) {
        RemoveTemporaryFile(temporaryPath);
        return SoundAppendResult::WriteFailed;
    }
    return SoundAppendResult::Appended;
}

// The archive is read while its copy is written, and closed before the copy takes its place:
// Windows refuses to replace a file that is still open, ours included. On failure the archive is
// as it was and no temporary file is left.
SoundAppendResult ReplaceWithCopy(const ArchiveCopy& copy)
{
    char temporaryPath[REPLACE_PATH_BYTES];
    SoundAppendResult written = WriteTemporaryCopy(copy, copy.target, temporaryPath);
    std::fclose(copy.archive);
    if (written != SoundAppendResult::Appended)
        return written;
    // On FAT a replacing move removes the archive before it renames the copy: where it failed
    // between the two, the copy is the archive's one good copy left, and stays.
    if (!ReplaceFileInOneStep(temporaryPath, copy.target)) {
        if (ReplaceTargetIsThere(copy.target))
            RemoveTemporaryFile(temporaryPath);
        return SoundAppendResult::ReplaceFailed;
    }
    return SoundAppendResult::Appended;
}

// Closes the archive, writing it once when a row appended to it.
SoundAppendResult FinishCopy(ArchiveCopy* copy)
{
    SoundAppendResult result = SoundAppendResult::Appended;
    if (copy->addedCount > 0)
        result = ReplaceWithCopy(*copy);
    else
        std::fclose(copy->archive);
    std::free(copy->index);
    std::free(copy->added);
    return result;
}

// Whatever stands at the temporary name beside the archive goes before the archive is opened:
// Windows shares one file between its names, so a hard link to the archive could not be removed
// while the archive is open. What appears there afterwards makes the replace fail. It goes only
// while the archive is there: a run cut short on FAT between the move's removal of the archive
// and its rename of the copy leaves the one good copy at the temporary name. Then both names stay
// as they are, and the archive's open fails, naming it.
void ClearTemporaryName(const char* target)
{
    char temporaryPath[REPLACE_PATH_BYTES];
    if (ReplaceTargetIsThere(target) && TemporaryPathOf(target, temporaryPath, REPLACE_PATH_BYTES))
        RemoveTemporaryFile(temporaryPath);
}

bool SameArchive(const SoundAppendRow& row, const char* path)
{
    return row.archivePath != nullptr && std::strcmp(row.archivePath, path) == 0;
}

// The rows of one archive, up to the first row that names another; returns the number of rows that
// succeeded, with *outcome for the row behind them when that is fewer than groupRows.
std::size_t AppendArchiveRows(const SoundAppendRow* rows, std::size_t groupRows, SoundAppendResult* outcomeOut)
{
    // The archive's name is looked up once: the open, the new copy and the replace all go by it.
    char target[REPLACE_PATH_BYTES];
    if (!ResolveReplaceTarget(rows[0].archivePath, target)) {
        *outcomeOut = SoundAppendResult::OpenFailed;
        return 0;
    }
    ClearTemporaryName(target);
    // "r+b": a missing or unwritable archive fails here, and nothing is ever created in its place.
    ArchiveCopy copy = {target, OpenArchiveToUpdate(target), nullptr, 0, 0, 0, 0, 0, nullptr, 0};
    if (copy.archive == nullptr) {
        *outcomeOut = SoundAppendResult::OpenFailed;
        return 0;
    }
    copy.added = static_cast<const SoundAppendRow**>(std::malloc(groupRows * sizeof(SoundAppendRow*)));
    if (copy.added == nullptr) {
        std::fclose(copy.archive);
        *outcomeOut = SoundAppendResult::OutOfMemory;
        return 0;
    }

    std::size_t done = 0;
    SoundAppendResult outcome = SoundAppendResult::Appended;
    for (; done < groupRows; ++done) {
        const SoundAppendRow& row = rows[done];
        outcome = row.bytes == nullptr ? SoundAppendResult::RecordingMissing
                                       : AppendToCopy(&copy, row, groupRows - done - 1);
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

void SetSoundArchiveWriteHook(SoundArchiveWriteHook hook)
{
    WriteHook = hook;
}
