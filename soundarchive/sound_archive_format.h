// The sound archive's byte layout, its index reading and the building of an appended archive,
// shared by the program and upgrade-kit; independent of the platform.
#pragma once
#include "little_endian.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// A `SoundArchive`; every number is a 32-bit little-endian integer.
//   offset 0          width 4   `entryCount`  N, signed; 0 or less: the archive has no entries
//   offset 4 + 12i    width 12  index entry i (`SoundIndexEntry`), i = 0 .. N - 1, in file order
//   offset 4 + 12N    to the end of the file: the data region, the entries' bytes
// A `SoundIndexEntry`:
//   offset 0  width 4  `entryId`     opaque, compared only for exact equality
//   offset 4  width 4  `dataOffset`  unsigned, the entry's first byte, from the start of the file
//   offset 8  width 4  `dataSize`    unsigned, the entry's length in bytes
// In a well-formed archive the data region begins right after the index, the last entry of the
// index is the one whose data ends last (at E = its `dataOffset` + its `dataSize`), the data of
// every entry lies between 4 + 12N and E, and the file ends at E.
//
// Appending R bytes under identifier K to an archive of N (at least 1) entries gives:
//   offset 0           `entryCount` N + 1
//   offset 4 + 12i     old entry i, its `dataOffset` moved by 12
//   offset 4 + 12N     the new entry: K, E + 12, R
//   offset 16 + 12N    the old data region (D = E - (4 + 12N) bytes), gaps and order kept
//   offset E + 12      the R new bytes; the archive is then E + 12 + R bytes long

constexpr std::uint64_t SOUND_COUNT_BYTES = 4;
constexpr std::uint64_t SOUND_INDEX_ENTRY_BYTES = 12;
// The largest offset a `dataOffset` or an end can take: the fields are 32 bits wide.
constexpr std::uint64_t SOUND_ARCHIVE_MAX_BYTES = 0xFFFFFFFFu;

struct SoundIndexEntry {
    std::uint32_t entryId;
    std::uint32_t dataOffset;
    std::uint32_t dataSize;
};

// Why an append ended. Appended and AlreadyPresent are the two successes.
enum class SoundAppendResult {
    Appended,
    AlreadyPresent,
    OpenFailed,
    CountCutShort,
    IndexCutShort,
    NoEntries,
    DataEndBeforeIndex,
    DataCutShort,
    TooLarge,
    OutOfMemory,
    ReadFailed,
    RecordingMissing,
    PathTooLong,
    TemporaryFileFailed,
    WriteFailed,
    ReplaceFailed,
};

// What the append will build, worked out from the index before any memory is asked for.
struct SoundAppendPlan {
    std::int32_t entryCount;         // N, at least 1
    std::uint64_t dataEnd;           // E, within the file and not before the end of the index
    std::uint64_t dataRegionBytes;   // D
    std::uint64_t resourceBytes;     // R
    std::uint64_t newArchiveBytes;   // E + 12 + R, at most SOUND_ARCHIVE_MAX_BYTES
    std::uint64_t trailingBytes;     // old bytes past E + 12 + R that a rewrite in place keeps
};

// The archive's words are little-endian 32-bit numbers (little_endian.h). ReadSoundWord is the
// name the Windows look still reads a count by.
inline std::uint32_t ReadSoundWord(const unsigned char* bytes)
{
    return ReadLittleEndian32(bytes);
}

void DecodeSoundIndexEntry(const unsigned char* bytes, SoundIndexEntry* entry);
void EncodeSoundIndexEntry(const SoundIndexEntry& entry, unsigned char* bytes);

// The offset right after the index of entryCount entries (4 for none), and the end of an entry's
// data, both in 64 bits so that no sum of 32-bit fields wraps.
std::uint64_t SoundIndexEnd(std::int32_t entryCount);
std::uint64_t SoundDataEnd(const SoundIndexEntry& entry);

// Stream reads of whole items from the current position; false unless every byte was read.
bool ReadSoundEntryCount(std::FILE* archive, std::int32_t* entryCount);
bool ReadSoundIndexEntry(std::FILE* archive, SoundIndexEntry* entry);

// Reads the archive's count and index from its start, up to the first entry with entryId, and
// stops there: the entries behind a match are not read. Returns true when the identifier is absent
// and there is a last entry (*entryCount and *last filled): the append must go on to the data.
// Otherwise false with *outcome saying why (the identifier already present among the reasons).
// Reads only the index, so an archive of any length can be found to hold the identifier.
bool ScanSoundArchive(std::FILE* archive, std::uint32_t entryId, std::int32_t* entryCount,
                      SoundIndexEntry* last, SoundAppendResult* outcome);

// The rest of the rule, once the scan has found no match: E must lie between the end of the index
// and the end of the file (fileBytes long), and the appended archive must keep to 32-bit offsets.
// True with plan filled when the append goes ahead.
bool DecideSoundAppend(std::int32_t entryCount, const SoundIndexEntry& last, std::uint64_t fileBytes,
                       std::uint64_t resourceBytes, SoundAppendPlan* plan, SoundAppendResult* outcome);

// The whole rule with the archive's count and index in memory (index[0 .. indexBytes), from the
// archive's start) and its length fileBytes: the same scan and the same checks as on the stream.
// True with plan filled when the append goes ahead.
bool PlanSoundAppendOnIndex(const unsigned char* index, std::uint64_t indexBytes, std::uint64_t fileBytes,
                            std::uint32_t entryId, std::uint64_t resourceBytes, SoundAppendPlan* plan,
                            SoundAppendResult* outcome);

// The same on an archive held whole in memory (archive[0 .. length)).
bool PlanSoundAppendInMemory(const unsigned char* archive, std::uint64_t length, std::uint32_t entryId,
                             std::uint64_t resourceBytes, SoundAppendPlan* plan, SoundAppendResult* outcome);

// The archive's length after a planned append: the new content, or the old length where the old
// file runs on past it (those bytes stay, as a rewrite in place leaves them).
std::uint64_t SoundAppendedBytes(const SoundAppendPlan& plan);

// The count and index after a planned append: index holds the old count and index and has room
// for one entry more (SoundIndexEnd(plan.entryCount) + 12 bytes).
void ApplySoundAppendToIndex(unsigned char* index, const SoundAppendPlan& plan, std::uint32_t entryId);

// Applies a planned append in place. archive holds the old archive and has room for
// SoundAppendedBytes(plan) bytes; afterwards it holds the appended archive.
void ApplySoundAppendInMemory(unsigned char* archive, const SoundAppendPlan& plan, std::uint32_t entryId,
                              const unsigned char* resource);

// A short text for messages: "the index is cut short", ...
const char* DescribeSoundAppendResult(SoundAppendResult result);
