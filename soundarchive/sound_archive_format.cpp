// The sound archive's index reading and the building of an appended archive: see
// sound_archive_format.h.
#include "sound_archive_format.h"

#include <cstring>

namespace {

// The index entry added in front of the data region moves every old entry's data by this much.
const std::uint32_t INDEX_GROWTH = static_cast<std::uint32_t>(SOUND_INDEX_ENTRY_BYTES);

bool ReadExactly(std::FILE* archive, unsigned char* bytes, std::size_t count)
{
    return std::fread(bytes, 1, count, archive) == count;
}

// The scan stops at the first entry with the identifier: the entries behind it are not read, so
// an index cut short behind a match still counts as holding the identifier.
bool ScanSoundIndex(std::FILE* archive, std::int32_t entryCount, std::uint32_t entryId,
                    SoundIndexEntry* last, SoundAppendResult* outcome)
{
    for (std::int32_t i = 0; i < entryCount; ++i) {
        SoundIndexEntry entry;
        if (!ReadSoundIndexEntry(archive, &entry)) {
            *outcome = SoundAppendResult::IndexCutShort;
            return false;
        }
        if (entry.entryId == entryId) {
            *outcome = SoundAppendResult::AlreadyPresent;
            return false;
        }
        *last = entry;
    }
    return true;
}

// The same scan over bytes in memory, with the same outcomes.
bool ScanSoundIndexInMemory(const unsigned char* archive, std::uint64_t length, std::int32_t entryCount,
                            std::uint32_t entryId, SoundIndexEntry* last, SoundAppendResult* outcome)
{
    std::uint64_t at = SOUND_COUNT_BYTES;
    for (std::int32_t i = 0; i < entryCount; ++i, at += SOUND_INDEX_ENTRY_BYTES) {
        if (at > length || length - at < SOUND_INDEX_ENTRY_BYTES) {
            *outcome = SoundAppendResult::IndexCutShort;
            return false;
        }
        SoundIndexEntry entry;
        DecodeSoundIndexEntry(archive + at, &entry);
        if (entry.entryId == entryId) {
            *outcome = SoundAppendResult::AlreadyPresent;
            return false;
        }
        *last = entry;
    }
    return true;
}

}  // namespace

void DecodeSoundIndexEntry(const unsigned char* bytes, SoundIndexEntry* entry)
{
    entry->entryId = ReadLittleEndian32(bytes);
    entry->dataOffset = ReadLittleEndian32(bytes + 4);
    entry->dataSize = ReadLittleEndian32(bytes + 8);
}

void EncodeSoundIndexEntry(const SoundIndexEntry& entry, unsigned char* bytes)
{
    WriteLittleEndian32(bytes, entry.entryId);
    WriteLittleEndian32(bytes + 4, entry.dataOffset);
    WriteLittleEndian32(bytes + 8, entry.dataSize);
}

std::uint64_t SoundIndexEnd(std::int32_t entryCount)
{
    std::uint64_t entries = entryCount > 0 ? static_cast<std::uint64_t>(entryCount) : 0;
    return SOUND_COUNT_BYTES + SOUND_INDEX_ENTRY_BYTES * entries;
}

std::uint64_t SoundDataEnd(const SoundIndexEntry& entry)
{
    return static_cast<std::uint64_t>(entry.dataOffset) + entry.dataSize;
}

bool ReadSoundEntryCount(std::FILE* archive, std::int32_t* entryCount)
{
    unsigned char bytes[SOUND_COUNT_BYTES];
    if (!ReadExactly(archive, bytes, sizeof bytes))
        return false;
    *entryCount = static_cast<std::int32_t>(ReadLittleEndian32(bytes));
    return true;
}

bool ReadSoundIndexEntry(std::FILE* archive, SoundIndexEntry* entry)
{
    unsigned char bytes[SOUND_INDEX_ENTRY_BYTES];
    if (!ReadExactly(archive, bytes, sizeof bytes))
        return false;
    DecodeSoundIndexEntry(bytes, entry);
    return true;
}

bool ScanSoundArchive(std::FILE* archive, std::uint32_t entryId, std::int32_t* entryCount,
                      SoundIndexEntry* last, SoundAppendResult* outcome)
{
    if (std::fseek(archive, 0, SEEK_SET) != 0 || !ReadSoundEntryCount(archive, entryCount)) {
        *outcome = SoundAppendResult::CountCutShort;
        return false;
    }
    if (!ScanSoundIndex(archive, *entryCount, entryId, last, outcome))
        return false;
    // Without a last entry there is no end of the data region to append at.
    if (*entryCount <= 0) {
        *outcome = SoundAppendResult::NoEntries;
        return false;
    }
    return true;
}

// E must lie between the end of the index and the end of the file before anything is sized by
// it: a corrupt `dataSize` then can neither wrap nor ask for gigabytes.
bool DecideSoundAppend(std::int32_t entryCount, const SoundIndexEntry& last, std::uint64_t fileBytes,
                       std::uint64_t resourceBytes, SoundAppendPlan* plan, SoundAppendResult* outcome)
{
    std::uint64_t indexEnd = SoundIndexEnd(entryCount);
    std::uint64_t dataEnd = SoundDataEnd(last);
    if (dataEnd < indexEnd) {
        *outcome = SoundAppendResult::DataEndBeforeIndex;
        return false;
    }
    if (dataEnd > fileBytes) {
        *outcome = SoundAppendResult::DataCutShort;
        return false;
    }
    // The new entry's offset and end must fit their 32-bit fields.
    if (resourceBytes > SOUND_ARCHIVE_MAX_BYTES ||
        dataEnd + SOUND_INDEX_ENTRY_BYTES + resourceBytes > SOUND_ARCHIVE_MAX_BYTES) {
        *outcome = SoundAppendResult::TooLarge;
        return false;
    }
    plan->entryCount = entryCount;
    plan->dataEnd = dataEnd;
    plan->dataRegionBytes = dataEnd - indexEnd;
    plan->resourceBytes = resourceBytes;
    plan->newArchiveBytes = dataEnd + SOUND_INDEX_ENTRY_BYTES + resourceBytes;
    plan->trailingBytes = fileBytes > plan->newArchiveBytes ? fileBytes - plan->newArchiveBytes : 0;
    return true;
}

bool PlanSoundAppendOnIndex(const unsigned char* index, std::uint64_t indexBytes, std::uint64_t fileBytes,
                            std::uint32_t entryId, std::uint64_t resourceBytes, SoundAppendPlan* plan,
                            SoundAppendResult* outcome)
{
    if (indexBytes < SOUND_COUNT_BYTES) {
        *outcome = SoundAppendResult::CountCutShort;
        return false;
    }
    std::int32_t entryCount = static_cast<std::int32_t>(ReadLittleEndian32(index));
    SoundIndexEntry last = {0, 0, 0};
    if (!ScanSoundIndexInMemory(index, indexBytes, entryCount, entryId, &last, outcome))
        return false;
    if (entryCount <= 0) {
        *outcome = SoundAppendResult::NoEntries;
        return false;
    }
    return DecideSoundAppend(entryCount, last, fileBytes, resourceBytes, plan, outcome);
}

bool PlanSoundAppendInMemory(const unsigned char* archive, std::uint64_t length, std::uint32_t entryId,
                             std::uint64_t resourceBytes, SoundAppendPlan* plan, SoundAppendResult* outcome)
{
    return PlanSoundAppendOnIndex(archive, length, length, entryId, resourceBytes, plan, outcome);
}

std::uint64_t SoundAppendedBytes(const SoundAppendPlan& plan)
{
    return plan.newArchiveBytes + plan.trailingBytes;
}

// Entries other than the last are trusted as they stand: one pointing past E keeps its bytes and
// moves by 12 like the rest (in 32 bits, as the field holds it).
void ApplySoundAppendToIndex(unsigned char* index, const SoundAppendPlan& plan, std::uint32_t entryId)
{
    std::uint64_t indexEnd = SoundIndexEnd(plan.entryCount);
    for (std::uint64_t at = SOUND_COUNT_BYTES; at < indexEnd; at += SOUND_INDEX_ENTRY_BYTES) {
        SoundIndexEntry entry;
        DecodeSoundIndexEntry(index + at, &entry);
        entry.dataOffset += INDEX_GROWTH;
        EncodeSoundIndexEntry(entry, index + at);
    }
    SoundIndexEntry added = {entryId, static_cast<std::uint32_t>(plan.dataEnd + INDEX_GROWTH),
                             static_cast<std::uint32_t>(plan.resourceBytes)};
    EncodeSoundIndexEntry(added, index + indexEnd);
    WriteLittleEndian32(index, static_cast<std::uint32_t>(plan.entryCount) + 1);
}

// The data region moves up by one index entry first, into room that only the new entry, its data
// and bytes past the old end occupied; then the index is rewritten where it stands.
void ApplySoundAppendInMemory(unsigned char* archive, const SoundAppendPlan& plan, std::uint32_t entryId,
                              const unsigned char* resource)
{
    std::uint64_t indexEnd = SoundIndexEnd(plan.entryCount);
    std::memmove(archive + indexEnd + SOUND_INDEX_ENTRY_BYTES, archive + indexEnd,
                 static_cast<std::size_t>(plan.dataRegionBytes));
    if (plan.resourceBytes > 0)
        std::memcpy(archive + plan.dataEnd + INDEX_GROWTH, resource, static_cast<std::size_t>(plan.resourceBytes));
    ApplySoundAppendToIndex(archive, plan, entryId);
}

const char* DescribeSoundAppendResult(SoundAppendResult result)
{
    switch (result) {
    case SoundAppendResult::Appended: return "appended";
    case SoundAppendResult::AlreadyPresent: return "the identifier is already in the index";
    case SoundAppendResult::OpenFailed: return "the archive can't be opened for reading and writing";
    case SoundAppendResult::CountCutShort: return "the file ends inside entryCount";
    case SoundAppendResult::IndexCutShort: return "the file ends inside the index";
    case SoundAppendResult::NoEntries: return "entryCount is 0 or less: no last entry to append after";
    case SoundAppendResult::DataEndBeforeIndex: return "the last entry's data ends before the end of the index";
    case SoundAppendResult::DataCutShort: return "the file ends before the last entry's data does";
    case SoundAppendResult::TooLarge: return "the appended archive would pass 4 GB, beyond 32-bit offsets";
    case SoundAppendResult::OutOfMemory: return "no memory for the appended archive";
    case SoundAppendResult::ReadFailed: return "the archive can't be read";
    case SoundAppendResult::RecordingMissing: return "the recording can't be found";
    case SoundAppendResult::PathTooLong: return "the archive's path is longer than 259 characters";
    case SoundAppendResult::TemporaryFileFailed: return "no temporary file can be made beside the archive";
    case SoundAppendResult::WriteFailed: return "writing the appended archive failed";
    case SoundAppendResult::ReplaceFailed: return "the archive can't be replaced";
    }
    return "unknown failure";
}
