// The expected archive after an append: see expected_archive.h. Written from the archive's
// layout alone, so that a fault in the program's archive code can't hide in its own expectation.
//   offset 0        4 bytes   `entryCount` N, signed
//   offset 4 + 12i  12 bytes  entry i: `entryId`, `dataOffset` (from the file's start), `dataSize`
//   offset 4 + 12N            the data region, up to E, the end of the last entry's data
#include "expected_archive.h"

#include "little_endian.h"

#include <cstdio>

namespace {

const std::uint64_t COUNT_BYTES = 4;
const std::uint64_t ENTRY_BYTES = 12;
// Enough to see which identifiers an archive holds, not a page of them.
const std::size_t DESCRIBED_ENTRIES = 12;

std::uint32_t WordAt(const std::vector<unsigned char>& bytes, std::uint64_t at)
{
    return ReadLittleEndian32(bytes.data() + at);
}

void PutWord(std::vector<unsigned char>* bytes, std::uint32_t value)
{
    unsigned char word[4];
    WriteLittleEndian32(word, value);
    bytes->insert(bytes->end(), word, word + sizeof word);
}

std::string Hex(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(value));
    return text;
}

// Entries the file actually holds, whatever the count claims.
std::uint64_t EntriesPresent(const std::vector<unsigned char>& archive, std::int32_t count)
{
    std::uint64_t room = (archive.size() - COUNT_BYTES) / ENTRY_BYTES;
    std::uint64_t claimed = count > 0 ? static_cast<std::uint64_t>(count) : 0;
    return claimed < room ? claimed : room;
}

// The scan the append starts with: the first entry with entryId ends it; the file ending inside
// the index before that is a failure.
bool ScanFor(const std::vector<unsigned char>& archive, std::int32_t count, std::uint32_t entryId,
             bool* found, std::string* why)
{
    *found = false;
    for (std::int32_t i = 0; i < count; ++i) {
        std::uint64_t at = COUNT_BYTES + ENTRY_BYTES * static_cast<std::uint64_t>(i);
        if (at + ENTRY_BYTES > archive.size()) {
            *why = "the file ends inside index entry " + std::to_string(i) + " of " +
                   std::to_string(count);
            return false;
        }
        if (WordAt(archive, at) == entryId) {
            *found = true;
            return true;
        }
    }
    return true;
}

}  // namespace

bool AppendToExpectedArchive(std::vector<unsigned char>* archive, std::uint32_t entryId,
                             const std::vector<unsigned char>& recording, std::string* why)
{
    const std::vector<unsigned char>& old = *archive;
    if (old.size() < COUNT_BYTES) {
        *why = "the file is shorter than its entryCount";
        return false;
    }
    std::int32_t count = static_cast<std::int32_t>(WordAt(old, 0));
    bool found;
    if (!ScanFor(old, count, entryId, &found, why))
        return false;
    if (found)
        return true;
    if (count <= 0) {
        *why = "entryCount is 0 or less";
        return false;
    }
    std::uint64_t indexEnd = COUNT_BYTES + ENTRY_BYTES * static_cast<std::uint64_t>(count);
    std::uint64_t last = indexEnd - ENTRY_BYTES;
    std::uint64_t dataEnd =
        static_cast<std::uint64_t>(WordAt(old, last + 4)) + WordAt(old, last + 8);
    if (dataEnd < indexEnd || dataEnd > old.size()) {
        *why = "the last entry's data ends at " + std::to_string(dataEnd) +
               ", outside the data region from " + std::to_string(indexEnd) + " to the file's end";
        return false;
    }

    std::vector<unsigned char> appended;
    PutWord(&appended, static_cast<std::uint32_t>(count) + 1);
    for (std::uint64_t at = COUNT_BYTES; at < indexEnd; at += ENTRY_BYTES) {
        PutWord(&appended, WordAt(old, at));
        PutWord(&appended, WordAt(old, at + 4) + static_cast<std::uint32_t>(ENTRY_BYTES));
        PutWord(&appended, WordAt(old, at + 8));
    }
    PutWord(&appended, entryId);
    PutWord(&appended, static_cast<std::uint32_t>(dataEnd + ENTRY_BYTES));
    PutWord(&appended, static_cast<std::uint32_t>(recording.size()));
    appended.insert(appended.end(), old.begin() + static_cast<std::ptrdiff_t>(indexEnd),
                    old.begin() + static_cast<std::ptrdiff_t>(dataEnd));
    appended.insert(appended.end(), recording.begin(), recording.end());
    // The archive is rewritten from its start: bytes of a longer old file past the new content
    // stay where they were.
    if (old.size() > appended.size())
        appended.insert(appended.end(),
                        old.begin() + static_cast<std::ptrdiff_t>(appended.size()), old.end());
    archive->swap(appended);
    return true;
}

std::string DescribeArchive(const std::vector<unsigned char>& archive)
{
    if (archive.size() < COUNT_BYTES)
        return std::to_string(archive.size()) + " bytes, too short for entryCount";
    std::int32_t count = static_cast<std::int32_t>(WordAt(archive, 0));
    std::uint64_t present = EntriesPresent(archive, count);
    std::string text = std::to_string(archive.size()) + " bytes, entryCount " +
                       std::to_string(count) + ", identifiers";
    for (std::uint64_t i = 0; i < present; ++i) {
        // The first ones and the last ones: appended entries stand at the end.
        if (i == DESCRIBED_ENTRIES / 2 && present > DESCRIBED_ENTRIES) {
            text += " ...";
            i = present - DESCRIBED_ENTRIES / 2;
        }
        text += " " + Hex(WordAt(archive, COUNT_BYTES + ENTRY_BYTES * i));
    }
    return text;
}
