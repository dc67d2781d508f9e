// Appending entries to sound archives on disk, so that an archive is never left partly rewritten:
// the new content goes to a temporary file beside the archive that then replaces it in one step.
#pragma once
#include "sound_archive_format.h"

#include <cstddef>
#include <cstdint>

// One row of a run: a recording to append to an archive under an identifier.
struct SoundAppendRow {
    const char* archivePath;     // the archive's full path; null when it could not be built
    std::uint32_t entryId;
    const unsigned char* bytes;  // the recording (never null, even when empty); null when it can't be had
    std::size_t size;
};

// Runs the rows in order and stops at the first that fails. Consecutive rows naming the same
// archive (the same path text) are applied to one copy of it, read at most once, which reaches the
// disk in one replace: the bytes afterwards are those of the rows applied one after another. A
// row that fails (its recording or path missing, the archive missing or malformed) keeps the rows
// before it; a failure to write, flush or move the copy leaves that archive as it was before the
// run. Returns the number of rows that succeeded (count when all did). *outcome tells why the row
// at that position failed, or, when all succeeded, the last row's outcome (Appended or
// AlreadyPresent).
std::size_t AppendSoundRows(const SoundAppendRow* rows, std::size_t count, SoundAppendResult* outcome);

// One row on its own: Appended, AlreadyPresent (nothing written), or the reason for a failure,
// after which the archive is byte for byte as before.
SoundAppendResult AppendSoundArchiveEntry(const char* archivePath, std::uint32_t entryId,
                                          const unsigned char* bytes, std::size_t size);

// Where the replace writes the new content of the archive at target before moving it over: the
// same path with its last character replaced by '~' ('_' when it is one already), never longer
// than the archive's own. False when target is empty or doesn't fit path (pathBytes).
bool TemporaryPathOf(const char* target, char* path, std::size_t pathBytes);

// Called while an archive's copy is written, after each piece of it, with the bytes of that piece:
// the program keeps its window answering meanwhile. Null, as at the start, calls nothing.
typedef void (*SoundArchiveWriteHook)(std::uint64_t bytes);
void SetSoundArchiveWriteHook(SoundArchiveWriteHook hook);
