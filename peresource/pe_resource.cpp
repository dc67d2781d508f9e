// Finding resources in a Windows program file held in memory: see pe_resource.h.
#include "pe_resource.h"

#include "little_endian.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Field offsets below count from the start of the header that holds them: the COFF ones from just
// after the four signature bytes, the optional header's from its own first byte.
const std::uint64_t DOS_HEADER_BYTES = 64;
const std::uint64_t PE_OFFSET_FIELD = 0x3C;
const std::uint64_t SIGNATURE_BYTES = 4;
const std::uint64_t COFF_HEADER_BYTES = 20;
const std::uint64_t COFF_SECTION_COUNT = 2;
const std::uint64_t COFF_OPTIONAL_SIZE = 16;
const std::uint16_t MAGIC_PE32 = 0x10B;
const std::uint16_t MAGIC_PE32_PLUS = 0x20B;
// PE32+ widens four stack and heap sizes from 4 to 8 bytes each, so its count of data directories
// lies 16 bytes further on: 108 against 92.
const std::uint64_t RVA_COUNT_PE32 = 92;
const std::uint64_t RVA_COUNT_PE32_PLUS = 108;
const std::uint64_t DATA_DIRECTORY_BYTES = 8;
const std::uint32_t RESOURCE_DIRECTORY_INDEX = 2;
const std::uint64_t SECTION_HEADER_BYTES = 40;
// SizeOfHeaders, in the optional header of both kinds.
const std::uint64_t SIZE_OF_HEADERS_FIELD = 60;
const std::uint64_t TABLE_HEADER_BYTES = 16;
const std::uint64_t TABLE_ENTRY_BYTES = 8;
const std::uint64_t DATA_ENTRY_BYTES = 16;
// Set in an entry's first field, it marks a name rather than a number; set in the second, a table
// rather than a data entry. The other 31 bits are then an offset from the start of the resource
// directory.
const std::uint32_t HIGH_BIT = 0x80000000u;
// Types, names or numbers, languages: the depth of every resource.
const int LANGUAGE_LEVEL = 2;

// Whether length bytes at offset lie within total; no sum is formed that could wrap.
bool Within(std::uint64_t offset, std::uint64_t length, std::uint64_t total)
{
    // The first test keeps total - offset from wrapping below zero. With offset 10, length 5 and
    // total 12, the second compares 5 with 2 and fails.
    return offset <= total && length <= total - offset;
}

enum class Mapping { Mapped, OutsideSections, PastEndOfFile };

// File positions and sizes are taken in sectors, a section's memory in pages, so MapRva needs both
// units.
const std::uint64_t SECTOR_BYTES = 512;
const std::uint64_t PAGE_BYTES = 4096;

std::uint64_t RoundUp(std::uint64_t value, std::uint64_t unit)
{
    // 512 stays 512, 513 becomes 1024 and 0 stays 0. The values passed in come from 32-bit fields,
    // so the 64-bit sum can't wrap.
    return (value + unit - 1) / unit * unit;
}

// The file offset of length bytes at rva, when one section's file data holds all of them, as
// the loader maps it (see pe_resource.h). A section that holds them but whose data the file no
// longer reaches tells of a file cut short.
Mapping MapRva(const PeImage& image, std::uint32_t rva, std::uint64_t length, std::uint64_t* fileOffset)
{
    // A section cut short raises this to PastEndOfFile, but the loop goes on, since a later
    // section may still hold the range whole.
    Mapping mapping = Mapping::OutsideSections;
    for (std::uint32_t i = 0; i < image.sectionCount; ++i) {
        // The header is read without a bounds check here: ReadPeImage must have found the whole
        // section table inside the file before it calls this.
        const unsigned char* header = image.file + image.sectionTable + i * SECTION_HEADER_BYTES;
        std::uint32_t virtualSize = ReadLittleEndian32(header + 8);
        std::uint32_t virtualAddress = ReadLittleEndian32(header + 12);
        std::uint32_t rawSize = ReadLittleEndian32(header + 16);
        std::uint32_t rawPointer = ReadLittleEndian32(header + 20);
        // The pointer to the raw data is rounded down to a sector: 0x410 gives 0x400.
        std::uint64_t start = rawPointer / SECTOR_BYTES * SECTOR_BYTES;
        // A virtual size of zero means that the raw size stands for it.
        std::uint64_t memory = RoundUp(virtualSize != 0 ? virtualSize : rawSize, PAGE_BYTES);
        // The bytes gained by rounding the start down count towards the size. With a pointer of
        // 0x410 and a raw size of 0x200, 512 + 16 = 528 bytes round up to 1024.
        std::uint64_t fromFile = RoundUp(static_cast<std::uint64_t>(rawSize) + (rawPointer - start), SECTOR_BYTES);
        // Memory past the file's data is filled with zeros and has no file offset, and file data
        // past the section's memory isn't mapped, so the smaller of the two bounds what can be
        // found.
        std::uint64_t extent = fromFile < memory ? fromFile : memory;
        // The comparison comes first because the subtraction is unsigned: an address below the
        // section would wrap to a huge distance.
        if (rva < virtualAddress || !Within(rva - virtualAddress, length, extent))
            continue;
        // With a section at 0x3000 whose data starts at 0x400, address 0x3010 gives file offset
        // 0x410.
        std::uint64_t offset = start + (rva - virtualAddress);
        // The section header may claim more data than the file has, so the range is checked
        // against the file's real length as well.
        if (!Within(offset, length, image.fileBytes)) {
            mapping = Mapping::PastEndOfFile;
            continue;
        }
        *fileOffset = offset;
        return Mapping::Mapped;
    }
    return mapping;
}

// Each section's memory, as the loader gives it, lies apart from the headers' and from every other
// section's: where two overlap, the later one mapped wins in the loader's image, and a reader that
// takes the first section holding an address would read other bytes than the program.
PeStatus CheckSectionsApart(const PeImage& image, std::uint64_t headerBytes)
{
    // Start and end of each section's memory, the end not included.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    for (std::uint32_t i = 0; i < image.sectionCount; ++i) {
        const unsigned char* header = image.file + image.sectionTable + i * SECTION_HEADER_BYTES;
        std::uint32_t virtualSize = ReadLittleEndian32(header + 8);
        std::uint64_t start = ReadLittleEndian32(header + 12);
        std::uint64_t memory = RoundUp(virtualSize != 0 ? virtualSize : ReadLittleEndian32(header + 16), PAGE_BYTES);
        // With both sizes zero the section takes up no memory and can't overlap anything.
        if (memory == 0)
            continue;
        // The headers take whole pages too: with 0x400 bytes of headers, a section may start at
        // 0x1000 at the earliest. When headerBytes is 0, this test refuses nothing.
        if (start < RoundUp(headerBytes, PAGE_BYTES))
            return PeStatus::SectionOverlapsHeaders;
        // Both are 64-bit, so a section near the top of the 32-bit range gets an end above 4 GB
        // instead of a wrapped one.
        ranges.emplace_back(start, start + memory);
    }
    // Once sorted by start, if any two ranges overlap then some neighbouring pair does, so
    // comparing neighbours is enough.
    std::sort(ranges.begin(), ranges.end());
    for (std::size_t i = 1; i < ranges.size(); ++i) {
        // Ranges that only touch pass: one ending at 0x2000 and the next starting there share no
        // byte.
        if (ranges[i].first < ranges[i - 1].second)
            return PeStatus::SectionsOverlap;
    }
    return PeStatus::Ok;
}

// The bytes of the resource directory at a tree offset, once checked to hold length bytes.
const unsigned char* TreeBytes(const PeImage& image, std::uint64_t offset)
{
    // Nothing is checked here; callers ask TreeHolds about the same bytes first.
    return image.file + image.resourceOffset + offset;
}

// The limit is the directory's own size, not the file's, so a tree offset can't reach into
// whatever follows the directory.
bool TreeHolds(const PeImage& image, std::uint64_t offset, std::uint64_t length)
{
    return Within(offset, length, image.resourceBytes);
}

PeStatus ReadTableEntryCount(const PeImage& image, std::uint64_t table, std::uint32_t* entries)
{
    // The header has to be inside before its two counts can be read; the entries they announce are
    // checked after that.
    if (!TreeHolds(image, table, TABLE_HEADER_BYTES))
        return PeStatus::TablePastEnd;
    // The count of named entries is at 12 and that of numbered ones at 14; the table holds both
    // kinds in one run.
    const unsigned char* header = TreeBytes(image, table);
    *entries = static_cast<std::uint32_t>(ReadLittleEndian16(header + 12)) + ReadLittleEndian16(header + 14);
    // Two 16-bit counts add up to at most 131070, and the product with 8 is 64-bit, so it can't
    // wrap. After this check EntryAt may be used for every index below the count.
    if (!TreeHolds(image, table + TABLE_HEADER_BYTES, *entries * TABLE_ENTRY_BYTES))
        return PeStatus::TablePastEnd;
    return PeStatus::Ok;
}

// The name as the platform's lookup takes it: upper-cased. Only ASCII letters change, which is
// all that the names asked for here hold.
std::uint16_t UpperCase(unsigned char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<std::uint16_t>(c - 'a' + 'A') : c;
}

// A stored name: its units where they lie in the directory, once checked to be inside it.
struct StoredName {
    // Points into the image's file bytes, two bytes to a unit in little-endian order; it lasts as
    // long as that buffer.
    const unsigned char* units;
    // Counted in 16-bit units, not bytes.
    std::uint16_t length;
};

// Sets name->units only when the whole name is inside the directory, so the name must not be used
// unless Ok is returned.
PeStatus ReadName(const PeImage& image, std::uint32_t nameField, StoredName* name)
{
    std::uint64_t offset = nameField & ~HIGH_BIT;
    if (!TreeHolds(image, offset, 2))
        return PeStatus::NamePastEnd;
    name->length = ReadLittleEndian16(TreeBytes(image, offset));
    // The units follow the two-byte length: a name of 5 units takes 2 + 10 = 12 bytes in all.
    if (!TreeHolds(image, offset + 2, 2u * name->length))
        return PeStatus::NamePastEnd;
    name->units = TreeBytes(image, offset + 2);
    return PeStatus::Ok;
}

// Below, equal to or above: unit by unit, then a name before a longer one that it begins.
int CompareNames(const StoredName& a, const StoredName& b)
{
    // Compared as plain unit values without folding case, so "AB" comes before "ABC", and "Z"
    // before "a".
    for (std::uint16_t i = 0; i < a.length && i < b.length; ++i) {
        std::uint16_t x = ReadLittleEndian16(a.units + 2u * i), y = ReadLittleEndian16(b.units + 2u * i);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.length == b.length ? 0 : (a.length < b.length ? -1 : 1);
}

// The sign is that of the asked name against the stored one, which tells FindEntry's search which
// half to keep. Only the asked name has been upper-cased; the stored units are taken as they are.
int CompareWithAsked(const std::vector<std::uint16_t>& asked, const StoredName& stored)
{
    for (std::size_t i = 0; i < asked.size() && i < stored.length; ++i) {
        std::uint16_t unit = ReadLittleEndian16(stored.units + 2u * i);
        if (asked[i] != unit)
            return asked[i] < unit ? -1 : 1;
    }
    return asked.size() == stored.length ? 0 : (asked.size() < stored.length ? -1 : 1);
}

// An entry is two 32-bit fields, name or number first and then where it leads. The index must be
// below the count that ReadTableEntryCount gave, since nothing is checked here.
const unsigned char* EntryAt(const PeImage& image, std::uint64_t table, std::uint32_t index)
{
    return TreeBytes(image, table + TABLE_HEADER_BYTES + index * TABLE_ENTRY_BYTES);
}

// Whether the table's entries are in the order the loader's search needs, each key once: the
// named entries (high bit set) by name, then the numbered ones by number.
PeStatus CheckTableOrder(const PeImage& image, std::uint64_t table, std::uint32_t named, std::uint32_t entries)
{
    StoredName previous = {nullptr, 0};
    for (std::uint32_t i = 0; i < entries; ++i) {
        std::uint32_t nameField = ReadLittleEndian32(EntryAt(image, table, i));
        bool isNamed = (nameField & HIGH_BIT) != 0;
        // With two named entries, entries 0 and 1 must have the high bit set and all later ones
        // must not. The binary search relies on this split.
        if (isNamed != (i < named))
            return PeStatus::EntriesOutOfOrder;
        if (isNamed) {
            StoredName name;
            PeStatus status = ReadName(image, nameField, &name);
            if (status != PeStatus::Ok)
                return status;
            // Equal counts as out of order too, which is what refuses a name stored twice.
            if (i > 0 && CompareNames(previous, name) >= 0)
                return PeStatus::EntriesOutOfOrder;
            previous = name;
        } else if (i > named && ReadLittleEndian32(EntryAt(image, table, i - 1)) >= nameField) {
            // The first numbered entry, at index named, has no number before it to compare with,
            // hence the i > named above.
            return PeStatus::EntriesOutOfOrder;
        }
    }
    return PeStatus::Ok;
}

// The OffsetToData of the table's entry that the key names (by name when name is not null, else
// by number), found by the loader's binary search; NotFound when none does. At the language
// level the one entry there is taken, and more than one is ambiguous.
PeStatus FindEntry(const PeImage& image, std::uint64_t table, const char* name, bool languageLevel,
                   std::uint32_t id, std::uint32_t* nameField, std::uint32_t* dataField)
{
    std::uint32_t entries = 0;
    PeStatus status = ReadTableEntryCount(image, table, &entries);
    if (status != PeStatus::Ok)
        return status;
    std::uint32_t named = ReadLittleEndian16(TreeBytes(image, table) + 12);
    // Neither name nor id is looked at here. The entry's first field goes back to the caller,
    // which takes it as the language.
    if (languageLevel) {
        if (entries == 0)
            return PeStatus::NotFound;
        if (entries > 1)
            return PeStatus::AmbiguousLanguage;
        *nameField = ReadLittleEndian32(EntryAt(image, table, 0));
        *dataField = ReadLittleEndian32(EntryAt(image, table, 0) + 4);
        return PeStatus::Ok;
    }
    status = CheckTableOrder(image, table, named, entries);
    if (status != PeStatus::Ok)
        return status;
    // Stays empty when the search is by number.
    std::vector<std::uint16_t> asked;
    for (const char* c = name; c != nullptr && *c != '\0'; ++c)
        asked.push_back(UpperCase(static_cast<unsigned char>(*c)));
    // The search keeps to one kind of entry, high not included. With 2 named entries out of 5, a
    // number is sought among indexes 2 to 4 and a name among 0 and 1.
    std::uint32_t low = name != nullptr ? 0 : named, high = name != nullptr ? named : entries;
    while (low < high) {
        std::uint32_t middle = low + (high - low) / 2;
        const unsigned char* entry = EntryAt(image, table, middle);
        int order = 0;
        if (name != nullptr) {
            StoredName stored;
            ReadName(image, ReadLittleEndian32(entry), &stored);   // checked with the table's order
            order = CompareWithAsked(asked, stored);
        } else {
            // CheckTableOrder has made sure that the high bit is clear in this part of the table,
            // so the whole field is the number.
            std::uint32_t number = ReadLittleEndian32(entry);
            order = id == number ? 0 : (id < number ? -1 : 1);
        }
        if (order == 0) {
            *nameField = ReadLittleEndian32(entry);
            *dataField = ReadLittleEndian32(entry + 4);
            return PeStatus::Ok;
        }
        // The middle entry is left out of either half, so the range shrinks at each step and the
        // loop ends.
        if (order < 0)
            high = middle;
        else
            low = middle + 1;
    }
    return PeStatus::NotFound;
}

// Where an entry at level leads: a table below it for the first two levels, a data entry for
// the last. The tables on the way down are kept in path, so that one leading back is a loop.
PeStatus FollowEntry(std::uint32_t dataField, int level, const std::uint64_t* path, std::uint64_t* next)
{
    bool table = (dataField & HIGH_BIT) != 0;
    *next = dataField & ~HIGH_BIT;
    if (table) {
        // path[0] to path[level] are the tables already entered, the present one included, so an
        // entry that leads to its own table is caught too.
        for (int i = 0; i <= level; ++i) {
            if (path[i] == *next)
                return PeStatus::DirectoryLoop;
        }
        return level == LANGUAGE_LEVEL ? PeStatus::DirectoryTooDeep : PeStatus::Ok;
    }
    // Without the high bit the entry leads to data, which is right only at the language level.
    return level == LANGUAGE_LEVEL ? PeStatus::Ok : PeStatus::DataEntryMisplaced;
}

PeStatus ReadDataEntry(const PeImage& image, std::uint64_t offset, PeResource* resource)
{
    // The offset came from an entry and has not been checked yet.
    if (!TreeHolds(image, offset, DATA_ENTRY_BYTES))
        return PeStatus::DataEntryPastEnd;
    const unsigned char* entry = TreeBytes(image, offset);
    std::uint32_t rva = ReadLittleEndian32(entry);
    resource->size = ReadLittleEndian32(entry + 4);
    // Unlike the tree's other offsets, the data's place is an address in memory, so it goes
    // through the sections and may lie outside the resource directory.
    Mapping mapping = MapRva(image, rva, resource->size, &resource->fileOffset);
    if (mapping != Mapping::Mapped)
        return mapping == Mapping::PastEndOfFile ? PeStatus::DataPastEndOfFile : PeStatus::DataOutside;
    // Points into the caller's file buffer; nothing is copied. On the failures above, size may
    // already be set while data is not.
    resource->data = image.file + resource->fileOffset;
    return PeStatus::Ok;
}

// The caller has checked that optionalBytes from optional lie in the file, so each field here is
// only checked against optionalBytes.
PeStatus ReadOptionalHeader(const unsigned char* file, std::uint64_t optional, std::uint64_t optionalBytes,
                            PeImage* image, std::uint32_t* rva, std::uint32_t* size)
{
    if (optionalBytes < 2)
        return PeStatus::OptionalHeaderBad;
    std::uint16_t magic = ReadLittleEndian16(file + optional);
    if (magic != MAGIC_PE32 && magic != MAGIC_PE32_PLUS)
        return PeStatus::OptionalHeaderBad;
    image->pe32Plus = magic == MAGIC_PE32_PLUS;
    std::uint64_t countField = image->pe32Plus ? RVA_COUNT_PE32_PLUS : RVA_COUNT_PE32;
    if (optionalBytes < countField + 4)
        return PeStatus::OptionalHeaderBad;
    // The resource directory has index 2, so a count of 2 or less leaves it out, whatever bytes
    // follow.
    if (ReadLittleEndian32(file + optional + countField) <= RESOURCE_DIRECTORY_INDEX)
        return PeStatus::NoResourceDirectory;
    // For PE32 this is 92 + 4 + 16 = 112, for PE32+ 108 + 4 + 16 = 128.
    std::uint64_t directory = countField + 4 + RESOURCE_DIRECTORY_INDEX * DATA_DIRECTORY_BYTES;
    if (optionalBytes < directory + DATA_DIRECTORY_BYTES)
        return PeStatus::OptionalHeaderBad;
    *rva = ReadLittleEndian32(file + optional + directory);
    *size = ReadLittleEndian32(file + optional + directory + 4);
    return *rva == 0 || *size == 0 ? PeStatus::NoResourceDirectory : PeStatus::Ok;
}

}  // namespace

// Checks the headers in the order in which each one locates the next, then finds the resource
// directory's place in the file. The image keeps the file pointer, so the buffer must outlive it.
// It is partly filled on later failures, so FindPeResource should be given it only after Ok.
PeStatus ReadPeImage(const unsigned char* file, std::uint64_t fileBytes, PeImage* image)
{
    if (fileBytes < DOS_HEADER_BYTES)
        return PeStatus::TooShort;
    if (file[0] != 'M' || file[1] != 'Z')
        return PeStatus::NoMzSignature;
    std::uint64_t signature = ReadLittleEndian32(file + PE_OFFSET_FIELD);
    // The offset comes from the file itself; signature and COFF header are checked together, so
    // the reads from both need no check of their own.
    if (!Within(signature, SIGNATURE_BYTES + COFF_HEADER_BYTES, fileBytes))
        return PeStatus::HeadersPastEnd;
    const unsigned char* pe = file + signature;
    if (pe[0] != 'P' || pe[1] != 'E' || pe[2] != 0 || pe[3] != 0)
        return PeStatus::NoPeSignature;
    const unsigned char* coff = pe + SIGNATURE_BYTES;
    std::uint64_t optional = signature + SIGNATURE_BYTES + COFF_HEADER_BYTES;
    std::uint64_t optionalBytes = ReadLittleEndian16(coff + COFF_OPTIONAL_SIZE);
    if (!Within(optional, optionalBytes, fileBytes))
        return PeStatus::OptionalHeaderBad;

    *image = PeImage{file, fileBytes, optional + optionalBytes, ReadLittleEndian16(coff + COFF_SECTION_COUNT), 0, 0, false};
    std::uint32_t resourceRva = 0, resourceSize = 0;
    PeStatus status = ReadOptionalHeader(file, optional, optionalBytes, image, &resourceRva, &resourceSize);
    if (status != PeStatus::Ok)
        return status;
    // The section table starts right after the optional header, at the size the file states. This
    // check must come before CheckSectionsApart and MapRva, which read the section headers
    // unchecked.
    if (!Within(image->sectionTable, image->sectionCount * SECTION_HEADER_BYTES, fileBytes))
        return PeStatus::SectionTablePastEnd;
    // An optional header too short to hold the field gives 0.
    std::uint64_t headerBytes = optionalBytes >= SIZE_OF_HEADERS_FIELD + 4 ? ReadLittleEndian32(file + optional + SIZE_OF_HEADERS_FIELD) : 0;
    status = CheckSectionsApart(*image, headerBytes);
    if (status != PeStatus::Ok)
        return status;
    // The directory must lie whole in a single section, so its tree can then be read as one run of
    // bytes.
    Mapping mapping = MapRva(*image, resourceRva, resourceSize, &image->resourceOffset);
    if (mapping != Mapping::Mapped)
        return mapping == Mapping::PastEndOfFile ? PeStatus::ResourceDirectoryPastEndOfFile
                                                 : PeStatus::ResourceDirectoryOutside;
    image->resourceBytes = resourceSize;
    return PeStatus::Ok;
}

// Goes down type, then id, then language: FindEntry picks an entry in the present table and
// FollowEntry tells where it leads, until the last level yields a data entry.
PeStatus FindPeResource(const PeImage& image, const PeResourceType& type, std::uint16_t id,
                        PeResource* resource)
{
    // The root table is at tree offset 0; the other places are filled on the way down.
    std::uint64_t path[LANGUAGE_LEVEL + 1] = {0, 0, 0};
    std::uint64_t next = 0;
    std::uint32_t nameField = 0, dataField = 0;
    for (int level = 0; level <= LANGUAGE_LEVEL; ++level) {
        // Only the type may be asked for by name; the second level is searched by id.
        const char* name = level == 0 ? type.name : nullptr;
        std::uint32_t number = level == 0 ? type.id : id;
        PeStatus status = FindEntry(image, path[level], name, level == LANGUAGE_LEVEL, number, &nameField,
                                    &dataField);
        if (status == PeStatus::Ok)
            status = FollowEntry(dataField, level, path, &next);
        if (status != PeStatus::Ok)
            return status;
        // After the last level next is a data entry's offset, not a table's, and path has no place
        // for it.
        if (level < LANGUAGE_LEVEL)
            path[level + 1] = next;
    }
    // nameField still holds the first field of the last entry taken, the one at the language
    // level.
    resource->language = nameField;
    return ReadDataEntry(image, next, resource);
}

const char* DescribePeStatus(PeStatus status)
{
    // There is no default case; a value that matches none falls through to the text after the
    // switch.
    switch (status) {
    case PeStatus::Ok:
        return "found";
    case PeStatus::NotFound:
        return "no such resource";
    case PeStatus::TooShort:
        return "shorter than a DOS header: not a Windows program";
    case PeStatus::NoMzSignature:
        return "no MZ signature: not a Windows program";
    case PeStatus::HeadersPastEnd:
        return "the PE headers lie past the end of the file";
    case PeStatus::NoPeSignature:
        return "no PE signature where the DOS header points";
    case PeStatus::OptionalHeaderBad:
        return "the optional header is of an unknown kind or cut short";
    case PeStatus::SectionTablePastEnd:
        return "the section table runs past the end of the file";
    case PeStatus::SectionsOverlap:
        return "two sections overlap in memory, where the loader maps the later over the earlier";
    case PeStatus::SectionOverlapsHeaders:
        return "a section overlaps the headers in memory";
    case PeStatus::NoResourceDirectory:
        return "the program has no resource directory";
    case PeStatus::ResourceDirectoryOutside:
        return "the resource directory lies outside the file's sections";
    case PeStatus::ResourceDirectoryPastEndOfFile:
        return "the resource directory runs past the end of the file: it is cut short";
    case PeStatus::TablePastEnd:
        return "a table of the resource directory runs past its end";
    case PeStatus::NamePastEnd:
        return "a resource name runs past the end of the resource directory";
    case PeStatus::DirectoryLoop:
        return "a loop in the resource directory";
    case PeStatus::DirectoryTooDeep:
        return "the resource directory goes deeper than type, name and language";
    case PeStatus::DataEntryMisplaced:
        return "the resource directory holds data where a table belongs";
    case PeStatus::DataEntryPastEnd:
        return "a resource's data entry runs past the end of the resource directory";
    case PeStatus::DataOutside:
        return "a resource's data lies outside the file's sections";
    case PeStatus::DataPastEndOfFile:
        return "a resource's data runs past the end of the file: it is cut short";
    case PeStatus::EntriesOutOfOrder:
        return "a table of the resource directory is out of the loader's order, so the program "
               "may not find what it holds";
    case PeStatus::AmbiguousLanguage:
        return "the resource is there in more than one language, and which one the program gets "
               "depends on the user's languages";
    }
    return "an unknown fault";
}
