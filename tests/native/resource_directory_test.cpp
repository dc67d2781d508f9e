// The program's walk of its own resource directory before any lookup: a sound tree passes, and
// each offset or size that leads outside the section, a table where a data entry belongs or the
// reverse, and a table that leads back up the tree are each found.
#include "resource_directory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

const std::uint32_t SECTION_RVA = 0x5000;
const std::uint32_t SUBTABLE = 0x80000000u;

void Put16(std::vector<unsigned char>* bytes, std::size_t at, std::uint32_t value)
{
    (*bytes)[at] = static_cast<unsigned char>(value);
    (*bytes)[at + 1] = static_cast<unsigned char>(value >> 8);
}

void Put32(std::vector<unsigned char>* bytes, std::size_t at, std::uint32_t value)
{
    Put16(bytes, at, value & 0xFFFF);
    Put16(bytes, at + 2, value >> 16);
}

// A section of 0x70 bytes that holds the directory at its start, offsets from there:
//   0x00  root table, one named entry and one numbered, both leading to the table at 0x20
//   0x10    entry: name at 0x68, table 0x20
//   0x18    entry: type 6, table 0x20
//   0x20  names' table: one numbered entry
//   0x30    entry: number 7, table 0x38
//   0x38  languages' table: one numbered entry
//   0x48    entry: language 0x409, data entry 0x50
//   0x50  data entry: RVA of 0x60, 8 bytes
//   0x60  the resource's 8 bytes
//   0x68  the name: 2 units, "AB"
std::vector<unsigned char> SoundSection()
{
    std::vector<unsigned char> bytes(0x70, 0);
    Put16(&bytes, 0x0C, 1);
    Put16(&bytes, 0x0E, 1);
    Put32(&bytes, 0x10, SUBTABLE | 0x68);
    Put32(&bytes, 0x14, SUBTABLE | 0x20);
    Put32(&bytes, 0x18, 6);
    Put32(&bytes, 0x1C, SUBTABLE | 0x20);
    Put16(&bytes, 0x2E, 1);
    Put32(&bytes, 0x30, 7);
    Put32(&bytes, 0x34, SUBTABLE | 0x38);
    Put16(&bytes, 0x46, 1);
    Put32(&bytes, 0x48, 0x409);
    Put32(&bytes, 0x4C, 0x50);
    Put32(&bytes, 0x50, SECTION_RVA + 0x60);
    Put32(&bytes, 0x54, 8);
    Put16(&bytes, 0x68, 2);
    Put16(&bytes, 0x6A, 'A');
    Put16(&bytes, 0x6C, 'B');
    return bytes;
}

ResourceDirectoryState Check(const std::vector<unsigned char>& section)
{
    return CheckResourceDirectory(section.data(), static_cast<std::uint32_t>(section.size()), SECTION_RVA,
                                  SECTION_RVA);
}

TEST(ResourceDirectoryTest, ASoundTreeAndTheResourceAtTheSectionsEndPass)
{
    std::vector<unsigned char> section = SoundSection();
    EXPECT_EQ(Check(section), ResourceDirectoryState::Sound);
    Put32(&section, 0x50, SECTION_RVA + 0x68);
    EXPECT_EQ(Check(section), ResourceDirectoryState::Sound);
}

// One 32-bit field of the sound tree set to another value, as a flipped bit or a bad copy leaves it.
struct DamagedField {
    const char* what;
    std::size_t at;
    std::uint32_t value;
    ResourceDirectoryState expected;
};

TEST(ResourceDirectoryTest, EachOffsetOrSizeLeadingOutsideTheSectionIsFound)
{
    const DamagedField cases[] = {
        {"data RVA past the section", 0x50, SECTION_RVA + 0x69, ResourceDirectoryState::ResourceOutside},
        {"data RVA 1 GB on (bit 30 flipped)", 0x50, (SECTION_RVA + 0x60) | 0x40000000u,
         ResourceDirectoryState::ResourceOutside},
        {"data RVA before the section", 0x50, SECTION_RVA - 4, ResourceDirectoryState::ResourceOutside},
        {"size past the section", 0x54, 0x11, ResourceDirectoryState::ResourceOutside},
        {"size near 4 GB", 0x54, 0xFFFFFFF8u, ResourceDirectoryState::ResourceOutside},
        {"data entry past the section", 0x4C, 0x68, ResourceDirectoryState::DataEntryOutside},
        {"table past the section", 0x1C, SUBTABLE | 0x68, ResourceDirectoryState::TableOutside},
        {"table offset with bit 30 flipped", 0x1C, SUBTABLE | 0x40000020u, ResourceDirectoryState::TableOutside},
        {"more entries than the section holds", 0x2C, 16u << 16, ResourceDirectoryState::TableOutside},
        {"name past the section", 0x10, SUBTABLE | 0x6F, ResourceDirectoryState::NameOutside},
        {"name longer than the section", 0x68, 0x00410040u, ResourceDirectoryState::NameOutside},
        {"a language leading back to the root", 0x4C, SUBTABLE | 0x00, ResourceDirectoryState::WrongLevel},
        {"a language leading to its own table", 0x4C, SUBTABLE | 0x38, ResourceDirectoryState::WrongLevel},
        {"a data entry where a name's table belongs", 0x34, 0x50, ResourceDirectoryState::WrongLevel},
    };
    for (const DamagedField& damaged : cases) {
        std::vector<unsigned char> section = SoundSection();
        Put32(&section, damaged.at, damaged.value);
        EXPECT_EQ(Check(section), damaged.expected) << damaged.what;
    }
}

TEST(ResourceDirectoryTest, ADirectoryOutsideItsSectionIsFound)
{
    std::vector<unsigned char> section = SoundSection();
    const std::uint32_t bytes = static_cast<std::uint32_t>(section.size());
    EXPECT_EQ(CheckResourceDirectory(section.data(), bytes, SECTION_RVA, SECTION_RVA - 1),
              ResourceDirectoryState::DirectoryOutside);
    EXPECT_EQ(CheckResourceDirectory(section.data(), bytes, SECTION_RVA, SECTION_RVA + bytes),
              ResourceDirectoryState::DirectoryOutside);
    EXPECT_EQ(CheckResourceDirectory(section.data(), bytes, SECTION_RVA, SECTION_RVA + bytes - 8),
              ResourceDirectoryState::TableOutside);
}

// Tables shared by many entries would make the walk's work grow with the product of their sizes:
// a tree visits each entry once, so more visits than the section has entries' room for is refused.
TEST(ResourceDirectoryTest, TablesSharedBeyondTheSectionsRoomAreRefused)
{
    // Root and names' table each with 8 entries, all leading to the one table below: 8 + 64 + ...
    std::vector<unsigned char> bytes(0x200, 0);
    Put16(&bytes, 0x0E, 8);
    for (std::size_t i = 0; i < 8; ++i) {
        Put32(&bytes, 0x10 + 8 * i, static_cast<std::uint32_t>(i + 1));
        Put32(&bytes, 0x14 + 8 * i, SUBTABLE | 0x50);
    }
    Put16(&bytes, 0x5E, 8);
    for (std::size_t i = 0; i < 8; ++i) {
        Put32(&bytes, 0x60 + 8 * i, static_cast<std::uint32_t>(i + 1));
        Put32(&bytes, 0x64 + 8 * i, SUBTABLE | 0xA0);
    }
    Put16(&bytes, 0xAE, 1);
    Put32(&bytes, 0xB0, 0x409);
    Put32(&bytes, 0xB4, 0xC0);
    Put32(&bytes, 0xC0, SECTION_RVA + 0xD0);
    Put32(&bytes, 0xC4, 4);
    EXPECT_EQ(CheckResourceDirectory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), SECTION_RVA,
                                     SECTION_RVA),
              ResourceDirectoryState::TooManyEntries);
}

}  // namespace
