// The resource directory reader over small program files built here byte by byte: lookups by
// type name and number as the loader makes them, the sections where the loader maps them, and a
// table of damaged files, each refused with its reason.
#include "pe_resource.h"
#include "pe_test_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace pe_test;

// Runs both halves of the reader, headers first and then the tree, and gives back the first status
// that is not Ok, so that a test can expect a header fault and a tree fault through one call. The
// image is gone when this returns, but the resource's data points into the caller's file bytes:
// the vector passed in must stay alive and unresized for as long as the resource is read.
PeStatus Find(const std::vector<unsigned char>& file, const PeResourceType& type, std::uint16_t id,
              PeResource* resource)
{
    PeImage image;
    PeStatus status = ReadPeImage(file.data(), file.size(), &image);
    // Without this return a refused file would be searched through an image that was not fully
    // read, and the header's own reason would be lost behind a later one.
    if (status != PeStatus::Ok)
        return status;
    return FindPeResource(image, type, id, resource);
}

// Takes the length from the resource and not from a terminator, so zero bytes inside the data
// would be compared too. Call it after a lookup that gave Ok; before that, data and size have no
// meaning.
std::string BytesOf(const PeResource& resource)
{
    return std::string(reinterpret_cast<const char*>(resource.data), resource.size);
}

TEST(PeResourceTest, FindsByTypeNameInAnyCaseAndByNumber)
{
    Layout layout;
    std::vector<unsigned char> file = BuildProgram(SAMPLE, &layout);
    PeResource resource;
    // The sample stores the name as "BINARY", so all three spellings must lead to the same entry.
    for (const char* name : {"binary", "BINARY", "Binary"}) {
        ASSERT_EQ(Find(file, {name, 0}, 261, &resource), PeStatus::Ok) << name;
        EXPECT_EQ(BytesOf(resource), "payload bytes");
        EXPECT_EQ(resource.language, 1033u);
    }
    ASSERT_EQ(Find(file, {"wave", 0}, 250, &resource), PeStatus::Ok);
    EXPECT_EQ(BytesOf(resource), "RIFF....WAVE");
    // The offset must agree with the pointer: both name the same byte of the file, counted from
    // its start and not from the section or the directory.
    EXPECT_EQ(resource.fileOffset, static_cast<std::uint64_t>(resource.data - file.data()));
    // A resource of no bytes at the very end of the directory is found, with its language.
    ASSERT_EQ(Find(file, {nullptr, 10}, 7, &resource), PeStatus::Ok);
    EXPECT_EQ(resource.size, 0u);
    EXPECT_EQ(resource.language, 1031u);
}

TEST(PeResourceTest, ComparesStoredNamesExactlyWithTheNameUpperCased)
{
    // The loader upper-cases the name asked for, then compares unit by unit: "binary" stored in
    // lower case is found by no spelling at all.
    Layout layout;
    // "WAVE" stands before "binary" because 'W' is 0x57 and 'b' is 0x62. The table is therefore in
    // order, and the lookups below fail with NotFound and not with EntriesOutOfOrder.
    std::vector<unsigned char> file = BuildProgram({{"WAVE", 0, 250, 1033, "wave"}, {"binary", 0, 261, 1033, "payload"}},
                                                   &layout);
    PeResource resource;
    for (const char* name : {"binary", "BINARY", "Binary"})
        EXPECT_EQ(Find(file, {name, 0}, 261, &resource), PeStatus::NotFound) << name;
    // The name stored in upper case is still found, which shows that the table itself is readable
    // and that the letter case alone hides the other one.
    EXPECT_EQ(Find(file, {"wave", 0}, 250, &resource), PeStatus::Ok);
}

TEST(PeResourceTest, FindsEveryEntryOfSortedTablesByBinarySearch)
{
    // Eight types in the order the loader wants: names by code unit with a prefix before the
    // longer name ("A", "AB", "B"), then the numbers by value, 10 after 5. Each has its own id and
    // data, so landing on a neighbouring entry shows up as a failure.
    const std::vector<TestResource> sorted = {
        {"A", 0, 1, 1033, "a"},      {"AB", 0, 2, 1033, "ab"}, {"B", 0, 3, 1033, "b"},
        {"BINARY", 0, 4, 1033, "p"}, {"WAVE", 0, 5, 1033, "w"}, {nullptr, 3, 6, 1033, "3"},
        {nullptr, 5, 7, 1033, "5"},  {nullptr, 10, 8, 1033, "10"},
    };
    Layout layout;
    std::vector<unsigned char> file = BuildProgram(sorted, &layout);
    for (const TestResource& r : sorted) {
        PeResource resource;
        ASSERT_EQ(Find(file, {r.typeName, r.typeId}, r.id, &resource), PeStatus::Ok) << r.data;
        EXPECT_EQ(BytesOf(resource), r.data);
    }
    PeResource resource;
    // Both misses fall between two entries that exist, "AA" between "A" and "AB" and 4 between 3
    // and 5, so the search has to end in a gap in the middle of the table and not at either end.
    EXPECT_EQ(Find(file, {"AA", 0}, 1, &resource), PeStatus::NotFound);
    EXPECT_EQ(Find(file, {nullptr, 4}, 6, &resource), PeStatus::NotFound);
}

TEST(PeResourceTest, ReportsTablesOutOfTheLoadersOrder)
{
    // Each list holds BINARY with number 261, so a plain walk through the entries would find it;
    // the order alone is the reason to refuse. In the last list the fault lies among the numbers,
    // 10 before 5, while the lookup is by name: disorder in either half of the table counts.
    const std::vector<std::vector<TestResource>> unsorted = {
        {{"WAVE", 0, 250, 1033, "w"}, {"BINARY", 0, 261, 1033, "p"}},
        {{"BINARY", 0, 261, 1033, "p"}, {"BINARY", 0, 262, 1033, "q"}},   // one name twice
        {{"BINARYX", 0, 1, 1033, "x"}, {"BINARY", 0, 261, 1033, "p"}},    // a longer name first
        {{"BINARY", 0, 261, 1033, "p"}, {nullptr, 10, 1, 1033, "a"}, {nullptr, 5, 1, 1033, "b"}},
    };
    for (const std::vector<TestResource>& resources : unsorted) {
        Layout layout;
        std::vector<unsigned char> file = BuildProgram(resources, &layout);
        PeResource resource;
        EXPECT_EQ(Find(file, {"BINARY", 0}, 261, &resource), PeStatus::EntriesOutOfOrder) << resources[0].typeName;
    }
    // A numbered entry counted among the named ones.
    Layout layout;
    std::vector<unsigned char> file = BuildProgram({{"BINARY", 0, 261, 1033, "p"}, {nullptr, 10, 1, 1033, "a"}}, &layout);
    // Offsets 12 and 14 of a table hold its counts of named and numbered entries. Going from 1 and
    // 1 to 2 and 0 keeps the total at two, so the table still ends in the same place and the entry
    // for type 10, which lacks the high bit of a name, is what gets refused.
    Put16(file, layout.rsrc + 12, 2);
    Put16(file, layout.rsrc + 14, 0);
    PeResource resource;
    EXPECT_EQ(Find(file, {"BINARY", 0}, 261, &resource), PeStatus::EntriesOutOfOrder);
    // The numbers under a type are searched the same way.
    file = BuildProgram(SAMPLE, &layout);
    // The table under BINARY has room for one entry, and the languages' table follows it directly.
    // With a count of 2 the second entry is read from that table's first eight bytes, which are
    // zero, so number 0 comes after 261.
    Put16(file, layout.nameTable[0] + 14, 2);
    EXPECT_EQ(Find(file, {"BINARY", 0}, 261, &resource), PeStatus::EntriesOutOfOrder);
}

TEST(PeResourceTest, RefusesAResourceInMoreThanOneLanguage)
{
    // German first, then English: which one a program gets depends on the user's languages.
    Layout layout;
    // The two language entries of BINARY lead to the same data entry, yet the lookup is still
    // refused: the count of languages decides, not whether their bytes differ. WAVE has one
    // language and is not affected by its neighbour.
    std::vector<unsigned char> file = BuildProgram(
        {{"BINARY", 0, 261, 1031, "payload", 1033}, {"WAVE", 0, 250, 1033, "wave"}}, &layout);
    PeResource resource;
    EXPECT_EQ(Find(file, {"BINARY", 0}, 261, &resource), PeStatus::AmbiguousLanguage);
    EXPECT_EQ(Find(file, {"WAVE", 0}, 250, &resource), PeStatus::Ok);
    // No language at all: not there.
    Put16(file, layout.languageTable[1] + 14, 0);
    EXPECT_EQ(Find(file, {"WAVE", 0}, 250, &resource), PeStatus::NotFound);
}

TEST(PeResourceTest, FindsSectionDataWhereTheLoaderMapsIt)
{
    // A payload larger than a sector, so that a section of one sector's file data ends inside it.
    const std::vector<TestResource> resources = {{"BINARY", 0, 261, 1033, std::string(1500, 'p')},
                                                 {"WAVE", 0, 250, 1033, "RIFF....WAVE"}};
    // One change to a good file and the status that looking up BINARY must then give. The lambdas
    // capture nothing, which is what lets them convert to a plain function pointer.
    struct Case {
        const char* what;
        void (*apply)(std::vector<unsigned char>& file, const Layout& layout);
        PeStatus expected;
    };
    // The tree is 1696 bytes: tables and names up to 184, the payload up to 1684, then the 12
    // bytes of WAVE. A sector is 512 bytes and a page 4096. A raw pointer of 0x3FF thus goes down
    // to 0x200, and a raw size of 1692 goes up to 2048, which covers the last four bytes again.
    const Case cases[] = {
        {"PointerToRawData rounded down to its sector",
         [](auto& f, auto& l) { Put32(f, l.sectionHeader + 20, RSRC_FILE_OFFSET + 0x1FF); }, PeStatus::Ok},
        {"the last bytes past SizeOfRawData but inside its last sector",
         [](auto& f, auto& l) { Put32(f, l.sectionHeader + 16, static_cast<std::uint32_t>(f.size() - RSRC_FILE_OFFSET - 4)); },
         PeStatus::Ok},
        {"VirtualSize below the data, the page it ends in holding it",
         [](auto& f, auto& l) { Put32(f, l.sectionHeader + 8, 16); }, PeStatus::Ok},
        {"VirtualSize 0: the memory is SizeOfRawData's", [](auto& f, auto& l) { Put32(f, l.sectionHeader + 8, 0); },
         PeStatus::Ok},
        {"data in the zeros after one sector of file data",
         [](auto& f, auto& l) {
             // 16 rounds up to one sector of 512 bytes. The payload starts at 184 inside it and
             // runs on to 1684, where memory has only zeros that no byte of the file stands
             // behind.
             Put32(f, l.sectionHeader + 16, 16);
             Put32(f, l.resourceDataDirectory + 4, 512);   // the tables alone, inside the sector
         },
         PeStatus::DataOutside},
        {"file data past the section's one page of memory",
         [](auto& f, auto& l) {
             // A VirtualSize of 16 gives the section one page, RVA 0x1000 to 0x1FFF, whatever the
             // raw size says. The data entry is moved to 0x2000, the first byte after it. The file
             // is lengthened to hold all 0x3000 raw bytes, so that the status is DataOutside and
             // not a complaint about the file's end.
             Put32(f, l.sectionHeader + 8, 16);
             Put32(f, l.sectionHeader + 16, 0x3000);
             Put32(f, l.dataEntry[0], RSRC_RVA + 0x1000);
             f.resize(RSRC_FILE_OFFSET + 0x3000);
         },
         PeStatus::DataOutside},
    };
    for (const Case& c : cases) {
        Layout layout;
        std::vector<unsigned char> file = BuildProgram(resources, &layout);
        c.apply(file, layout);
        PeResource resource;
        // ASSERT and not EXPECT, since the bytes are read next and a failed lookup would leave
        // nothing to read.
        ASSERT_EQ(Find(file, {"BINARY", 0}, 261, &resource), c.expected) << c.what;
        if (c.expected == PeStatus::Ok) {
            EXPECT_EQ(BytesOf(resource), resources[0].data) << c.what;
            // WAVE is the last data in the tree, so this second lookup is the one that reaches the
            // four bytes beyond SizeOfRawData in the second case.
            ASSERT_EQ(Find(file, {"WAVE", 0}, 250, &resource), PeStatus::Ok) << c.what;
            EXPECT_EQ(BytesOf(resource), "RIFF....WAVE") << c.what;
        }
    }
}

// A crafted file laying a second section over .rsrc: the loader maps the later one over the
// earlier, so that the program reads other resources than a reader taking the first section would.
TEST(PeResourceTest, RefusesSectionsThatOverlapEachOtherOrTheHeaders)
{
    struct Case {
        const char* what;
        std::uint32_t secondAddress;   // 0: no second section
        std::uint32_t sizeOfHeaders;
        PeStatus expected;
    };
    // The 281-byte sample directory takes up the whole page from 0x1000 to 0x1FFF, so sections are
    // compared by pages and not by their exact sizes. The limits are tested from both sides: a
    // section at 0x2000 or headers of 0x1000 bytes just touch the page and pass, while one byte
    // more of headers is refused.
    const Case cases[] = {
        {"a second section laid over .rsrc", RSRC_RVA + 0x800, 0x200, PeStatus::SectionsOverlap},
        {"a second section on the same page", RSRC_RVA, 0x200, PeStatus::SectionsOverlap},
        {"a second section right after .rsrc's page", RSRC_RVA + 0x1000, 0x200, PeStatus::Ok},
        {"headers reaching into .rsrc's page", 0, 0x1001, PeStatus::SectionOverlapsHeaders},
        {"headers ending on the page before it", 0, 0x1000, PeStatus::Ok},
    };
    for (const Case& c : cases) {
        Layout layout;
        std::vector<unsigned char> file = BuildProgram(SAMPLE, &layout);
        // Offset 60 is SizeOfHeaders. The builder leaves it zero, so each case sets its own value,
        // including the cases about sections.
        Put32(file, layout.optionalHeader + 60, c.sizeOfHeaders);
        if (c.secondAddress != 0) {
            Put16(file, layout.peHeader + 6, 2);
            std::size_t second = layout.sectionHeader + 40;
            // The new header starts as a copy of .rsrc's, 40 bytes from 0x138 to 0x160, and keeps
            // its raw data fields; then its size and address are replaced. It ends at 0x188,
            // before the directory at 0x200, so nothing else is overwritten.
            std::copy(file.begin() + layout.sectionHeader, file.begin() + second, file.begin() + second);
            Put32(file, second + 8, 0x100);
            Put32(file, second + 12, c.secondAddress);
        }
        PeImage image;
        // Reading the headers is enough to refuse the file; no lookup is needed to notice the
        // overlap.
        EXPECT_EQ(ReadPeImage(file.data(), file.size(), &image), c.expected) << c.what;
    }
}

TEST(PeResourceTest, ReportsWhatIsNotThere)
{
    Layout layout;
    std::vector<unsigned char> file = BuildProgram(SAMPLE, &layout);
    PeResource resource;
    // The type exists but the number under it does not. The next lines ask for a name one letter
    // shorter and one letter longer than the stored "WAVE", so a match on the common prefix would
    // be caught.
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
    // In this format the directory count is at offset 108 and not 92, and the directories start at
    // 112 and not 96. The resource entry, the third, is therefore at 112 + 16 = 128, which is the
    // layout's 112 plus 16. The optional header's size stays 224, so the section header is still
    // found at 0x138.
    Put32(file, layout.optionalHeader + 108, 16);
    Put32(file, layout.resourceDataDirectory + 16, RSRC_RVA);
    Put32(file, layout.resourceDataDirectory + 20, static_cast<std::uint32_t>(file.size() - RSRC_FILE_OFFSET));
    // The two steps are called directly here because Find keeps its image to itself, and pe32Plus
    // has to be checked on it.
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

// The cases go from the DOS header inwards to the data, and each leaves what is checked before it
// whole, so that its own reason comes out. For example, 0x50 cuts the COFF header, which ends at
// 0x58, and cutting one byte from the file cuts the directory, which ends at the last byte. The
// table below the languages is WAVE's: it is not on the path to BINARY, so the status is
// DirectoryTooDeep and not DirectoryLoop.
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
         // RVA 0x9000 lies inside the enlarged section, which reaches to 0x10FFF, but maps to file
         // offset 0x8200 in a file of 793 bytes. Both sizes had to grow: with the old VirtualSize
         // the section would end after one page and the status would be DataOutside.
         Put32(f, l.dataEntry[0], RSRC_RVA + 0x8000);
     },
     PeStatus::DataPastEndOfFile},
};

TEST(PeResourceTest, RefusesDamagedFilesWithTheirReason)
{
    for (const Damage& damage : DAMAGES) {
        Layout layout;
        // Built afresh for each case, so that one case's damage does not carry over into the next.
        std::vector<unsigned char> file = BuildProgram(SAMPLE, &layout);
        damage.apply(file, layout);
        // An exact-size copy, so that AddressSanitizer sees any read past the end.
        std::vector<unsigned char> exact(file.begin(), file.end());
        exact.shrink_to_fit();
        PeResource resource;
        EXPECT_EQ(Find(exact, {"BINARY", 0}, 261, &resource), damage.expected) << damage.what;
        // Each status expected in the table must also have a text of its own, and not the one
        // given for values the function does not know. A new status needs its description added
        // along with its case here.
        EXPECT_STRNE(DescribePeStatus(damage.expected), "an unknown fault");
    }
}

}  // namespace
