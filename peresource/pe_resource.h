// Finding resources in a Windows program file held in memory: the headers that locate the
// resource directory, and the walk from a resource's type and number to its bytes. Every offset,
// RVA and size is checked against the file before it is used.
#pragma once
#include <cstddef>
#include <cstdint>

// The parts of a PE file the lookup needs, all little-endian:
//   DOS header    offset 0       "MZ"; at 0x3C the 32-bit offset of the PE signature
//   signature     e_lfanew       "PE\0\0"
//   COFF header   e_lfanew + 4   20 bytes: NumberOfSections (16 bits) at 2,
//                                SizeOfOptionalHeader (16 bits) at 16
//   optional hdr  e_lfanew + 24  Magic (16 bits) at 0: 0x10B (PE32) or 0x20B (PE32+);
//                                NumberOfRvaAndSizes at 92 (PE32) / 108 (PE32+), then the data
//                                directories, 8 bytes each (RVA, Size); the resource one is 2
//   sections      after the optional header, 40 bytes each: VirtualSize at 8, VirtualAddress at
//                 12, SizeOfRawData at 16, PointerToRawData at 20
// The loader maps a section as follows, and the reader finds bytes where it would:
//   - its file data starts at PointerToRawData rounded down to 512 (a sector), whatever the
//     header's FileAlignment says, and VirtualAddress is that rounded offset's byte;
//   - it takes SizeOfRawData plus what the rounding added, rounded up to 512, from the file, but
//     never more than the section's memory: VirtualSize (SizeOfRawData when VirtualSize is 0)
//     rounded up to a 4096-byte page;
//   - memory past the file data, up to the end of that page, is zeros. Bytes that lie there, or
//     in the file past its end, are not the file's: a lookup that meets them is refused.
// No two sections' memory (VirtualAddress, and VirtualSize rounded up to a page) overlaps, nor
// overlaps the headers' (SizeOfHeaders rounded up to a page, from RVA 0): a file whose sections
// overlap is refused, since the loader maps the later section over the earlier one.
// The resource directory is a tree of tables, offsets counted from its start:
//   table         16 bytes: NumberOfNamedEntries (16 bits) at 12, NumberOfIdEntries at 14, then
//                 that many entries of 8 bytes: the named ones first, then the numbered ones
//   entry         Name (32 bits): high bit set, the offset of a name (16-bit length, then that
//                 many UTF-16LE units); clear, the number itself.
//                 OffsetToData (32 bits): high bit set, the offset of a table one level down;
//                 clear, the offset of a data entry
//   data entry    16 bytes: the data's RVA, its Size, CodePage, Reserved
// Level one holds the types, level two the names or numbers, level three the languages, whose
// entries lead to data entries.
// The loader looks an entry up by binary search: the named entries sorted by their UTF-16 units
// (a name before any longer name it begins), the numbered ones by number, each key once. A name
// asked for is upper-cased first (as FindResourceA does) and then compared with the stored one
// unit by unit, so a type stored as "binary" is found by no name at all. A table out of that
// order is reported, since the loader may miss entries that are there. A program asks for no
// language: with more than one under a resource, which one it gets depends on the user's
// languages, so such a resource is refused as ambiguous.

struct PeImage {
    const unsigned char* file;
    std::uint64_t fileBytes;
    std::uint64_t sectionTable;      // file offset of the first section header
    std::uint32_t sectionCount;
    std::uint64_t resourceOffset;    // file offset of the resource directory's root table
    std::uint64_t resourceBytes;     // the directory's extent, which every tree offset stays in
    bool pe32Plus;
};

enum class PeStatus {
    Ok,
    NotFound,                 // no resource of that type and number
    TooShort,                 // shorter than a DOS header
    NoMzSignature,
    HeadersPastEnd,           // the PE signature or the COFF header lies past the end
    NoPeSignature,
    OptionalHeaderBad,        // unknown magic, or the header runs past the end or its own size
    SectionTablePastEnd,
    SectionsOverlap,          // two sections' memory overlaps: the loader maps the later one over
    SectionOverlapsHeaders,   // a section's memory begins inside the headers' page-rounded size
    NoResourceDirectory,      // fewer than three data directories, or an empty resource one
    ResourceDirectoryOutside, // its RVA and size are not bytes of any one section
    ResourceDirectoryPastEndOfFile,  // they are, but the file ends before that section's data
    TablePastEnd,             // a table or its entries run past the end of the directory
    NamePastEnd,              // an entry's name runs past the end of the directory
    DirectoryLoop,            // a table leads back to a table on its own path
    DirectoryTooDeep,         // a table below the language level
    DataEntryMisplaced,       // data where a table belongs (above the language level)
    DataEntryPastEnd,         // a data entry runs past the end of the directory
    DataOutside,              // the resource's bytes are not bytes of any one section
    DataPastEndOfFile,        // they are, but the file ends before them
    EntriesOutOfOrder,        // a table on the way is not sorted as the loader's search needs
    AmbiguousLanguage,        // the resource is there in more than one language
};

// A resource type as the lookup takes it: by name (upper-cased, then compared exactly, as the
// platform's lookup does) when name is not null, otherwise by number.
struct PeResourceType {
    const char* name;
    std::uint16_t id;
};

// A resource found: its bytes where they lie in the file.
struct PeResource {
    const unsigned char* data;
    std::uint32_t size;
    std::uint64_t fileOffset;
    std::uint32_t language;   // the one language the directory holds for it
};

// Reads the headers of file[0 .. fileBytes). Ok fills image; nothing outside the file is read.
PeStatus ReadPeImage(const unsigned char* file, std::uint64_t fileBytes, PeImage* image);

// Finds the resource of that type and number, held in exactly one language.
PeStatus FindPeResource(const PeImage& image, const PeResourceType& type, std::uint16_t id,
                        PeResource* resource);

// A short text for messages: "a loop in the resource directory", ...
const char* DescribePeStatus(PeStatus status);
