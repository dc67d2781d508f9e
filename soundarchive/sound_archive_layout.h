// Whole sound archives for the tools: reading an index for a listing, checking the conditions of a
// well-formed archive, and building a well-formed archive from its entries.
#pragma once
#include "sound_archive_format.h"

#include <cstdint>
#include <cstdio>
#include <vector>

// Why an archive is not well-formed; None when it is.
enum class SoundArchiveFault {
    None,
    CountCutShort,
    NoEntries,
    IndexCutShort,
    EntryStartsInsideIndex,
    EntryEndsPastLastEntry,
    LastEntryPastFileEnd,
    FileRunsPastLastEntry,
};

struct SoundArchiveIndex {
    std::int32_t entryCount;                // as stored; 0 when the file is too short to hold it
    std::vector<SoundIndexEntry> entries;   // the entries that the file holds, at most N
    std::uint64_t fileBytes;
    bool stoppedAtFault = false;            // the last entry read starts inside the index: no more were read
};

// Reads the count and as much of the index as the file holds (never more entries than its
// length allows, whatever the count says), up to the first entry whose data starts inside the
// index, which no archive may hold: memory grows only with entries the file really has, so that a
// sparse file claiming two billion entries stops at its first. Returns false when the file can't
// be read at all.
bool ReadSoundArchiveIndex(std::FILE* archive, SoundArchiveIndex* index);

// Checks the three conditions of a well-formed archive; *entry receives the offending entry's
// position for the two faults that name one.
SoundArchiveFault CheckSoundArchive(const SoundArchiveIndex& index, std::size_t* entry);

const char* DescribeSoundArchiveFault(SoundArchiveFault fault);

// One entry of an archive to build.
struct SoundArchiveItem {
    std::uint32_t entryId;
    std::vector<unsigned char> bytes;
};

// Builds a well-formed archive holding the items in the order given, their data one after
// another in the same order (no items: a 4-byte archive of `entryCount` 0, which can't be appended
// to). Returns false when it would pass 32-bit offsets or counts.
bool BuildSoundArchive(const std::vector<SoundArchiveItem>& items, std::vector<unsigned char>* archive);

// The append's rule on an archive held in memory, which grows as needed: Appended, AlreadyPresent
// or the reason for a failure (the bytes then unchanged), as the append on disk would end.
SoundAppendResult AppendSoundEntryInBytes(std::vector<unsigned char>* archive, std::uint32_t entryId,
                                          const unsigned char* resource, std::size_t size);
