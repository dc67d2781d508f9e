// The resource directory reader over small program files built here byte by byte: lookups by
// type name (any case) and number, and a table of damaged files, each refused with its reason.
#include "pe_resource.h"
#include "pe_test_program.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace pe_test;

PeStatus Find(const std::vector<unsigned char>& file, const PeResourceType& type, std::uint16_t id,
              PeResource* resource)
{
    PeImage image;
    PeStatus status = ReadPeImage(file.data(), file.size(), &image);
    if (status != PeStatus::Ok)
        return status;
    return FindPeResource(image, type, id, resource);
}

std::string BytesOf(const PeResource& resource)
{
    return std::string(reinterpret_cast<const char*>(resource.data), resource.size);
}

TEST(PeResourceTest, FindsByTypeNameInAnyCaseAndByNumber)
{
    Layout layout;
    std::vector<unsigned char> file = BuildProgram(SAMPLE, &layout);
    PeResource resource;
    for (const char* name : {"binary", "BINARY", "Binary"}) {
        ASSERT_EQ(Find(file, {name, 0}, 261, &resource), PeStatus::Ok) << name;
        EXPECT_EQ(BytesOf(resource), "payload bytes");
        EXPECT_EQ(resource.language, 1033u);
    }
    ASSERT_EQ(Find(file, {"wave", 0}, 250, &resource), PeStatus::Ok);
    EXPECT_EQ(BytesOf(resource), "RIFF....WAVE");
    EXPECT_EQ(resource.fileOffset, static_cast<std::uint64_t>(resource.data - file.data()));
    // A resource of no bytes at the very end of the directory is found, with its language.
    ASSERT_EQ(Find(file, {nullptr, 10}, 7, &resource), PeStatus::Ok);
    EXPECT_EQ(resource.size, 0u);
    EXPECT_EQ(resource.language, 1031u);
}

TEST(PeResourceTest, ReportsWhatIsNotThere)
{
    Layout layout;
    std::vector<unsigned char> file = BuildProgram(SAMPLE, &layout);
    PeResource resource;
    EXPECT_EQ(Find(file, {"WAVE", 0}, 228, &resource), PeStatus::NotFound);
    EXPECT_EQ(Find(file, {"WAV", 0}, 250, &resource), PeStatus::NotFound);
    EXPECT_EQ(Find(file, {"WAVES", 0}, 250, &resource), PeStatus::NotFound);
    EXPECT_EQ(Find(file, {nullptr, 11}, 7, &resource), PeStatus::NotFound);
    // A number does not find a named type, nor a name a numbered one.
    EXPECT_EQ(Find(file, {nullptr, 0}, 261, &resource), PeStatus::NotFound);
}

TEST(PeResourceTest, ReadsPe32PlusHeaders)
{
    Layout layout;
    std::vector<unsigned char> file = BuildProgram(SAMPLE, &layout);
    // The same data directories, 16 bytes further on, as a 64-bit program has them.
    Put16(file, layout.optionalHeader, 0x20B);
    Put32(file, layout.optionalHeader + 108, 16);
    Put32(file, layout.resourceDataDirectory + 16, RSRC_RVA);
    Put32(file, layout.resourceDataDirectory + 20, static_cast<std::uint32_t>(file.size() - RSRC_FILE_OFFSET));
    PeImage image;
    ASSERT_EQ(ReadPeImage(file.data(), file.size(), &image), PeStatus::Ok);
    EXPECT_TRUE(image.pe32Plus);
    PeResource resource;
    EXPECT_EQ(FindPeResource(image, {"WAVE", 0}, 250, &resource), PeStatus::Ok);
}

struct Damage {
    const char* what;
    void (*apply)(std::vector<unsigned char>& file, const Layout& layout);
    PeStatus expected;
};

const Damage DAMAGES[] = {
    {"shorter than a DOS header", [](auto& f, auto&) { f.resize(63); }, PeStatus::TooShort},
    {"no MZ", [](auto& f, auto&) { f[1] = 'X'; }, PeStatus::NoMzSignature},
    {"e_lfanew past the end", [](auto& f, auto&) { Put32(f, 0x3C, 0xFFFFFFF0u); }, PeStatus::HeadersPastEnd},
    {"cut inside the COFF header", [](auto& f, auto&) { f.resize(0x50); }, PeStatus::HeadersPastEnd},
    {"no PE signature", [](auto& f, auto& l) { f[l.peHeader + 1] = 'X'; }, PeStatus::NoPeSignature},
    {"unknown magic", [](auto& f, auto& l) { Put16(f, l.optionalHeader, 0x107); }, PeStatus::OptionalHeaderBad},
    {"optional header past the end", [](auto& f, auto&) { Put16(f, 0x54, 0xFFFF); }, PeStatus::OptionalHeaderBad},
    {"optional header too small for its directories", [](auto& f, auto&) { Put16(f, 0x54, 100); },
     PeStatus::OptionalHeaderBad},
    {"two data directories only", [](auto& f, auto& l) { Put32(f, l.optionalHeader + 92, 2); },
     PeStatus::NoResourceDirectory},
    {"an empty resource directory", [](auto& f, auto& l) { Put32(f, l.resourceDataDirectory + 4, 0); },
     PeStatus::NoResourceDirectory},
    {"section table past the end", [](auto& f, auto&) { Put16(f, 0x46, 0xFFFF); }, PeStatus::SectionTablePastEnd},
    {"directory RVA outside every section",
     [](auto& f, auto& l) { Put32(f, l.resourceDataDirectory, 0x7FFFFFF0u); }, PeStatus::ResourceDirectoryOutside},
    {"directory larger than its section",
     [](auto& f, auto& l) { Put32(f, l.resourceDataDirectory + 4, 0x10000); }, PeStatus::ResourceDirectoryOutside},
    {"section's raw data past the end of the file (cut short)",
     [](auto& f, auto&) { f.resize(f.size() - 1); }, PeStatus::ResourceDirectoryPastEndOfFile},
    {"raw data pointer past the end", [](auto& f, auto& l) { Put32(f, l.sectionHeader + 20, 0xFFFFFF00u); },
     PeStatus::ResourceDirectoryPastEndOfFile},
    {"root table counts past the end", [](auto& f, auto& l) { Put16(f, l.rsrc + 14, 0xFFFF); }, PeStatus::TablePastEnd},
    {"type name past the end", [](auto& f, auto& l) { Put32(f, l.typeEntry[0], TABLE | 0x7FFFFF00u); },
     PeStatus::NamePastEnd},
    {"type name length past the end", [](auto& f, auto& l) { Put16(f, l.typeName[0], 0xFFFF); }, PeStatus::NamePastEnd},
    {"a type leading back to the root", [](auto& f, auto& l) { Put32(f, l.typeEntry[0] + 4, TABLE); },
     PeStatus::DirectoryLoop},
    {"a number leading back to its own table",
     [](auto& f, auto& l) { Put32(f, l.nameTable[0] + 20, TABLE | static_cast<std::uint32_t>(l.nameTable[0] - l.rsrc)); },
     PeStatus::DirectoryLoop},
    {"a language leading back to the root", [](auto& f, auto& l) { Put32(f, l.languageEntry[0] + 4, TABLE); },
     PeStatus::DirectoryLoop},
    {"a table below the languages",
     [](auto& f, auto& l) { Put32(f, l.languageEntry[0] + 4, TABLE | static_cast<std::uint32_t>(l.nameTable[1] - l.rsrc)); },
     PeStatus::DirectoryTooDeep},
    {"data where the numbers' table belongs",
     [](auto& f, auto& l) { Put32(f, l.typeEntry[0] + 4, static_cast<std::uint32_t>(l.dataEntry[0] - l.rsrc)); },
     PeStatus::DataEntryMisplaced},
    {"a table of numbers past the end", [](auto& f, auto& l) { Put32(f, l.typeEntry[0] + 4, TABLE | 0x7FFFFFF0u); },
     PeStatus::TablePastEnd},
    {"data entry past the end", [](auto& f, auto& l) { Put32(f, l.languageEntry[0] + 4, 0x7FFFFFF0u); },
     PeStatus::DataEntryPastEnd},
    {"data RVA outside every section", [](auto& f, auto& l) { Put32(f, l.dataEntry[0], 0x10); }, PeStatus::DataOutside},
    {"data size past its section", [](auto& f, auto& l) { Put32(f, l.dataEntry[0] + 4, 0xFFFFFFFFu); },
     PeStatus::DataOutside},
    {"data past the end of the file, the directory within it",
     [](auto& f, auto& l) {
         // The section claims 64 KB more raw data than the file holds; the directory itself is whole.
         Put32(f, l.sectionHeader + 8, 0x10000);
         Put32(f, l.sectionHeader + 16, 0x10000);
         Put32(f, l.dataEntry[0], RSRC_RVA + 0x8000);
     },
     PeStatus::DataPastEndOfFile},
};

TEST(PeResourceTest, RefusesDamagedFilesWithTheirReason)
{
    for (const Damage& damage : DAMAGES) {
        Layout layout;
        std::vector<unsigned char> file = BuildProgram(SAMPLE, &layout);
        damage.apply(file, layout);
        // An exact-size copy, so that AddressSanitizer sees any read past the end.
        std::vector<unsigned char> exact(file.begin(), file.end());
        exact.shrink_to_fit();
        PeResource resource;
        EXPECT_EQ(Find(exact, {"BINARY", 0}, 261, &resource), damage.expected) << damage.what;
        EXPECT_STRNE(DescribePeStatus(damage.expected), "an unknown fault");
    }
}

}  // namespace
