// Appending one entry to a sound archive on disk: see sound_archive_file.h.
#include "sound_archive_file.h"
#include "sound_archive_replace.h"

#include <cstdio>
#include <cstdlib>

namespace {

const std::size_t COPY_CHUNK_BYTES = 16384;

// Reads the open archive and returns the appended archive in a new block (plan.newArchiveBytes).
unsigned char* ReadAppendedArchive(std::FILE* archive, std::uint32_t entryId,
                                   const unsigned char* bytes, std::size_t size,
                                   SoundAppendPlan* plan, SoundAppendResult* outcome)
{
    std::uint64_t fileBytes;
    if (!MeasureSoundArchive(archive, &fileBytes)) {
        *outcome = SoundAppendResult::OpenFailed;
        return nullptr;
    }
    if (!PlanSoundAppend(archive, fileBytes, entryId, size, plan, outcome))
        return nullptr;
    unsigned char* block = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(plan->newArchiveBytes)));
    if (block == nullptr) {
        *outcome = SoundAppendResult::OutOfMemory;
        return nullptr;
    }
    if (!BuildSoundAppend(archive, *plan, entryId, bytes, block, outcome)) {
        std::free(block);
        return nullptr;
    }
    return block;
}

// Bytes of an overlong archive past the new content stay where they are, as a rewrite in place
// would have left them.
bool CopyTrailingBytes(std::FILE* archive, const SoundAppendPlan& plan, std::FILE* copy)
{
    if (plan.trailingBytes == 0)
        return true;
    if (std::fseek(archive, static_cast<long>(plan.newArchiveBytes), SEEK_SET) != 0)
        return false;
    unsigned char chunk[COPY_CHUNK_BYTES];
    for (std::uint64_t left = plan.trailingBytes; left > 0;) {
        std::size_t count = left < COPY_CHUNK_BYTES ? static_cast<std::size_t>(left) : COPY_CHUNK_BYTES;
        if (std::fread(chunk, 1, count, archive) != count || std::fwrite(chunk, 1, count, copy) != count)
            return false;
        left -= count;
    }
    return true;
}

// Every write, the flush to disk and the close must succeed before the copy may replace anything.
bool WriteAndCloseCopy(std::FILE* archive, const SoundAppendPlan& plan, const unsigned char* block,
                       std::FILE* copy)
{
    std::size_t blockBytes = static_cast<std::size_t>(plan.newArchiveBytes);
    bool written = std::fwrite(block, 1, blockBytes, copy) == blockBytes &&
                   CopyTrailingBytes(archive, plan, copy) && std::fflush(copy) == 0 &&
                   FlushFileToDisk(copy);
    bool closed = std::fclose(copy) == 0;
    return written && closed;
}

// Writes the appended archive to a new temporary file beside the archive, whose path is left in
// temporaryPath. On failure the temporary file is gone.
SoundAppendResult WriteTemporaryCopy(const char* archivePath, std::FILE* archive,
                                     const SoundAppendPlan& plan, const unsigned char* block,
                                     char* temporaryPath)
{
    std::FILE* copy = CreateTemporaryFileBeside(archivePath, temporaryPath, TEMPORARY_PATH_BYTES);
    if (copy == nullptr)
        return SoundAppendResult::TemporaryFileFailed;
    if (!WriteAndCloseCopy(archive, plan, block, copy)) {
        std::remove(temporaryPath);
        return SoundAppendResult::WriteFailed;
    }
    return SoundAppendResult::Appended;
}

}  // namespace

SoundAppendResult AppendSoundArchiveEntry(const char* archivePath, std::uint32_t entryId,
                                          const unsigned char* bytes, std::size_t size)
{
    // "r+b": a missing or unwritable archive fails here, and nothing is ever created in its place.
    std::FILE* archive = std::fopen(archivePath, "r+b");
    if (archive == nullptr)
        return SoundAppendResult::OpenFailed;

    SoundAppendPlan plan;
    SoundAppendResult result = SoundAppendResult::Appended;
    unsigned char* block = ReadAppendedArchive(archive, entryId, bytes, size, &plan, &result);
    if (block == nullptr) {
        std::fclose(archive);
        return result;
    }
    char temporaryPath[TEMPORARY_PATH_BYTES];
    result = WriteTemporaryCopy(archivePath, archive, plan, block, temporaryPath);
    std::free(block);
    // Windows refuses to replace a file that is still open, ours included.
    std::fclose(archive);
    if (result != SoundAppendResult::Appended)
        return result;

    if (!ReplaceFileInOneStep(temporaryPath, archivePath)) {
        std::remove(temporaryPath);
        return SoundAppendResult::ReplaceFailed;
    }
    return SoundAppendResult::Appended;
}
