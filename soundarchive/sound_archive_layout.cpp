// Whole sound archives for the tools: see sound_archive_layout.h.
#include "sound_archive_layout.h"
#include "sound_archive_replace.h"

#include <cstring>

namespace {

// Room made at once for the index; a longer one grows as its entries are read.
const std::uint64_t RESERVED_ENTRIES = 4096;

// The entries' data must lie between the end of the index and the end of the last entry.
SoundArchiveFault CheckEntryBounds(const SoundArchiveIndex& index, std::size_t* entry)
{
    std::uint64_t indexEnd = SoundIndexEnd(index.entryCount);
    std::uint64_t dataEnd = SoundDataEnd(index.entries.back());
    for (std::size_t i = 0; i < index.entries.size(); ++i) {
        *entry = i;
        if (index.entries[i].dataOffset < indexEnd)
            return SoundArchiveFault::EntryStartsInsideIndex;
        if (SoundDataEnd(index.entries[i]) > dataEnd)
            return SoundArchiveFault::EntryEndsPastLastEntry;
    }
    return SoundArchiveFault::None;
}

}  // namespace

bool ReadSoundArchiveIndex(std::FILE* archive, SoundArchiveIndex* index)
{
    index->entryCount = 0;
    index->entries.clear();
    if (!MeasureFileBytes(archive, &index->fileBytes) || std::fseek(archive, 0, SEEK_SET) != 0)
        return false;
    if (!ReadSoundEntryCount(archive, &index->entryCount))
        return index->fileBytes < SOUND_COUNT_BYTES;
    // The count decides nothing about memory: only entries the file really holds are kept.
    std::uint64_t held = (index->fileBytes - SOUND_COUNT_BYTES) / SOUND_INDEX_ENTRY_BYTES;
    std::uint64_t wanted = index->entryCount > 0 ? static_cast<std::uint64_t>(index->entryCount) : 0;
    std::uint64_t count = wanted < held ? wanted : held;
    std::uint64_t indexEnd = SoundIndexEnd(index->entryCount);
    index->stoppedAtFault = false;
    index->entries.reserve(static_cast<std::size_t>(count < RESERVED_ENTRIES ? count : RESERVED_ENTRIES));
    for (std::uint64_t i = 0; i < count; ++i) {
        SoundIndexEntry entry;
        if (!ReadSoundIndexEntry(archive, &entry))
            return false;
        index->entries.push_back(entry);
        if (entry.dataOffset < indexEnd) {
            index->stoppedAtFault = true;
            break;
        }
    }
    return true;
}

SoundArchiveFault CheckSoundArchive(const SoundArchiveIndex& index, std::size_t* entry)
{
    *entry = 0;
    if (index.fileBytes < SOUND_COUNT_BYTES)
        return SoundArchiveFault::CountCutShort;
    if (index.entryCount <= 0)
        return SoundArchiveFault::NoEntries;
    if (index.fileBytes < SoundIndexEnd(index.entryCount))
        return SoundArchiveFault::IndexCutShort;
    if (index.stoppedAtFault) {
        *entry = index.entries.size() - 1;
        return SoundArchiveFault::EntryStartsInsideIndex;
    }
    if (index.entries.size() < static_cast<std::size_t>(index.entryCount))
        return SoundArchiveFault::IndexCutShort;
    SoundArchiveFault fault = CheckEntryBounds(index, entry);
    if (fault != SoundArchiveFault::None)
        return fault;
    std::uint64_t dataEnd = SoundDataEnd(index.entries.back());
    if (dataEnd > index.fileBytes)
        return SoundArchiveFault::LastEntryPastFileEnd;
    if (dataEnd < index.fileBytes)
        return SoundArchiveFault::FileRunsPastLastEntry;
    return SoundArchiveFault::None;
}

const char* DescribeSoundArchiveFault(SoundArchiveFault fault)
{
    switch (fault) {
    case SoundArchiveFault::None: return "well-formed";
    case SoundArchiveFault::CountCutShort: return "the file ends inside entryCount";
    case SoundArchiveFault::NoEntries: return "entryCount is 0 or less: there is no last entry";
    case SoundArchiveFault::IndexCutShort: return "the file ends inside the index";
    case SoundArchiveFault::EntryStartsInsideIndex: return "an entry's data starts inside the index";
    case SoundArchiveFault::EntryEndsPastLastEntry: return "an entry's data ends after the last entry's";
    case SoundArchiveFault::LastEntryPastFileEnd: return "the last entry's data runs past the end of the file";
    case SoundArchiveFault::FileRunsPastLastEntry: return "the file runs on past the last entry's data";
    }
    return "unknown fault";
}

bool BuildSoundArchive(const std::vector<SoundArchiveItem>& items, std::vector<unsigned char>* archive)
{
    if (items.size() > 0x7FFFFFFF)
        return false;
    std::int32_t entryCount = static_cast<std::int32_t>(items.size());
    std::uint64_t end = SoundIndexEnd(entryCount);
    for (const SoundArchiveItem& item : items)
        end += item.bytes.size();
    if (end > SOUND_ARCHIVE_MAX_BYTES)
        return false;

    archive->assign(static_cast<std::size_t>(end), 0);
    unsigned char* bytes = archive->data();
    WriteLittleEndian32(bytes, static_cast<std::uint32_t>(entryCount));
    std::uint64_t offset = SoundIndexEnd(entryCount);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const SoundArchiveItem& item = items[i];
        SoundIndexEntry entry = {item.entryId, static_cast<std::uint32_t>(offset),
                                 static_cast<std::uint32_t>(item.bytes.size())};
        EncodeSoundIndexEntry(entry, bytes + SOUND_COUNT_BYTES + SOUND_INDEX_ENTRY_BYTES * i);
        if (!item.bytes.empty())
            std::memcpy(bytes + offset, item.bytes.data(), item.bytes.size());
        offset += item.bytes.size();
    }
    return true;
}

SoundAppendResult AppendSoundEntryInBytes(std::vector<unsigned char>* archive, std::uint32_t entryId,
                                          const unsigned char* resource, std::size_t size)
{
    SoundAppendPlan plan;
    SoundAppendResult outcome = SoundAppendResult::Appended;
    if (!PlanSoundAppendInMemory(archive->data(), archive->size(), entryId, size, &plan, &outcome))
        return outcome;
    archive->resize(static_cast<std::size_t>(SoundAppendedBytes(plan)));
    ApplySoundAppendInMemory(archive->data(), plan, entryId, resource);
    return SoundAppendResult::Appended;
}
