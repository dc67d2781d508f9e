// The program's look at its own resource directory: see resource_directory.h.
#include "resource_directory.h"

namespace {

// Walks a resource directory depth first and returns the first fault found, or Sound.
// CheckResourceDirectory places the directory within the section and starts CheckTable at its
// root; CheckTable calls itself for subtables and hands names and data entries to CheckName and
// CheckDataEntry. Offsets are tested with Within before the bytes there are read, and the one
// DirectoryWalk they share carries the count of entries still allowed.
const std::uint64_t TABLE_HEADER_BYTES = 16;
const std::uint64_t TABLE_ENTRY_BYTES = 8;
const std::uint64_t DATA_ENTRY_BYTES = 16;
const std::uint32_t HIGH_BIT = 0x80000000u;
const int LANGUAGE_LEVEL = 2;

std::uint32_t Get16(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8;
}

std::uint32_t Get32(const unsigned char* p)
{
    return Get16(p) | Get16(p + 2) << 16;
}

struct DirectoryWalk {
    const unsigned char* section;
    std::uint64_t sectionBytes;
    std::uint64_t sectionRva;
    std::uint64_t directory;      // the directory's start, as an offset in the section
    std::uint64_t entriesLeft;    // no sound tree holds more entries than the section has room for
};

// Whether length bytes at offset lie within total; no sum is formed that could wrap.
bool Within(std::uint64_t offset, std::uint64_t length, std::uint64_t total)
{
    return offset <= total && length <= total - offset;
}

// A data entry gives its resource as an RVA, not as an offset from the directory, hence the
// subtraction. In a section of 0x1000 bytes at 0x5000, a resource at 0x5F00 may have 0x100 bytes;
// 0x101 is ResourceOutside.
ResourceDirectoryState CheckDataEntry(const DirectoryWalk& walk, std::uint64_t at)
{
    if (!Within(at, DATA_ENTRY_BYTES, walk.sectionBytes))
        return ResourceDirectoryState::DataEntryOutside;
    std::uint64_t rva = Get32(walk.section + at);
    std::uint64_t size = Get32(walk.section + at + 4);
    if (rva < walk.sectionRva || !Within(rva - walk.sectionRva, size, walk.sectionBytes))
        return ResourceDirectoryState::ResourceOutside;
    return ResourceDirectoryState::Sound;
}

// The length is read only once its own 2 bytes are known to be inside. A name of 5 units needs 2 +
// 2 * 5 = 12 bytes.
ResourceDirectoryState CheckName(const DirectoryWalk& walk, std::uint64_t at)
{
    if (!Within(at, 2, walk.sectionBytes) ||
        !Within(at + 2, 2 * static_cast<std::uint64_t>(Get16(walk.section + at)), walk.sectionBytes))
        return ResourceDirectoryState::NameOutside;
    return ResourceDirectoryState::Sound;
}

ResourceDirectoryState CheckTable(DirectoryWalk* walk, std::uint64_t at, int level)
{
    // Tested before anything is read, this ends the recursion even when a table leads back to
    // itself.
    if (level > LANGUAGE_LEVEL)
        return ResourceDirectoryState::WrongLevel;
    if (!Within(at, TABLE_HEADER_BYTES, walk->sectionBytes))
        return ResourceDirectoryState::TableOutside;
    std::uint64_t count = static_cast<std::uint64_t>(Get16(walk->section + at + 12)) +
                          Get16(walk->section + at + 14);
    if (!Within(at + TABLE_HEADER_BYTES, count * TABLE_ENTRY_BYTES, walk->sectionBytes))
        return ResourceDirectoryState::TableOutside;
    // A table is charged each time it is met. A section of 4096 bytes allows 512 entries, so two
    // names sharing one table of 300 languages fail at the second visit, which bounds the work of
    // the whole walk.
    if (count > walk->entriesLeft)
        return ResourceDirectoryState::TooManyEntries;
    walk->entriesLeft -= count;
    for (std::uint64_t i = 0; i < count; ++i) {
        const unsigned char* entry = walk->section + at + TABLE_HEADER_BYTES + i * TABLE_ENTRY_BYTES;
        std::uint32_t name = Get32(entry);
        std::uint32_t offset = Get32(entry + 4);
        ResourceDirectoryState state = ResourceDirectoryState::Sound;
        if ((name & HIGH_BIT) != 0)
            state = CheckName(*walk, walk->directory + (name & ~HIGH_BIT));
        if (state != ResourceDirectoryState::Sound)
            return state;
        std::uint64_t target = walk->directory + (offset & ~HIGH_BIT);
        if ((offset & HIGH_BIT) != 0)
            state = CheckTable(walk, target, level + 1);
        else if (level == LANGUAGE_LEVEL)
            state = CheckDataEntry(*walk, target);
        else
            state = ResourceDirectoryState::WrongLevel;
        if (state != ResourceDirectoryState::Sound)
            return state;
    }
    return ResourceDirectoryState::Sound;
}

}  // namespace

ResourceDirectoryState CheckResourceDirectory(const unsigned char* section, std::uint32_t sectionBytes,
                                              std::uint32_t sectionRva, std::uint32_t directoryRva)
{
    // An empty section ends here too, since no difference is below 0 bytes.
    if (directoryRva < sectionRva || directoryRva - sectionRva >= sectionBytes)
        return ResourceDirectoryState::DirectoryOutside;
    DirectoryWalk walk = {section, sectionBytes, sectionRva, directoryRva - sectionRva,
                          sectionBytes / TABLE_ENTRY_BYTES};
    return CheckTable(&walk, walk.directory, 0);
}
