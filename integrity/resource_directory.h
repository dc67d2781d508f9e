// The program's look at its own resource directory before it asks the loader for any resource:
// the whole tree walked in memory, every table, name, data entry and resource inside the section
// that holds it, so that no lookup the loader makes afterwards can read outside that section.
#pragma once
#include <cstdint>

// The tree, offsets counted from the directory's start, all numbers little-endian:
//   table        16 bytes: NumberOfNamedEntries (16 bits) at 12, NumberOfIdEntries at 14, then
//                that many entries of 8 bytes
//   entry        Name (32 bits): high bit set, the offset of a name (16-bit length, then that many
//                UTF-16 units); clear, a number.
//                OffsetToData (32 bits): high bit set, the offset of a table one level down;
//                clear, the offset of a data entry
//   data entry   16 bytes: the resource's RVA (32 bits) at 0, its Size at 4
// Types, then names or numbers, then languages: a data entry stands at the third level only, a
// table never below it. The loader's walk down the tree never goes back up, so a table that leads
// to one on its own path is met as a table below the language level.
enum class ResourceDirectoryState {
    Sound,
    DirectoryOutside,   // the directory does not start inside the section
    TableOutside,       // a table or its entries run past the section's end
    NameOutside,        // an entry's name runs past the section's end
    DataEntryOutside,   // a data entry runs past the section's end
    ResourceOutside,    // a resource's bytes are not inside the section
    WrongLevel,         // a table below the language level, or a data entry above it
    TooManyEntries,     // more entries met than the section holds: tables shared or looping
};

// Walks the directory at directoryRva in section[0 .. sectionBytes), the section's memory mapped
// at sectionRva. Reads nothing outside section.
ResourceDirectoryState CheckResourceDirectory(const unsigned char* section, std::uint32_t sectionBytes,
                                              std::uint32_t sectionRva, std::uint32_t directoryRva);
