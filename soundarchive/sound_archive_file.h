// Appending one entry to a sound archive on disk, so that the archive is never left partly
// rewritten: the new content goes to a temporary file that then replaces the archive.
#pragma once
#include "sound_archive_format.h"

#include <cstddef>
#include <cstdint>

// Appends size bytes under entryId to the archive at archivePath, which must exist. Returns
// Appended, AlreadyPresent (nothing written), or the reason for a failure, after which the archive
// is byte for byte as before and no temporary file is left.
SoundAppendResult AppendSoundArchiveEntry(const char* archivePath, std::uint32_t entryId,
                                          const unsigned char* bytes, std::size_t size);
