// Small Windows program files built byte by byte, for the resource directory reader's tests and
// its fuzz target: one section of resources, each under a type of its own.
#pragma once
#include "little_endian.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pe_test {

// The helper pair at an offset of a growing file; at() stops a case that writes past its end.
inline void Put16(std::vector<unsigned char>& bytes, std::size_t at, std::uint32_t value)
{
    bytes.at(at + 1);
    WriteLittleEndian16(bytes.data() + at, static_cast<std::uint16_t>(value));
}

inline void Put32(std::vector<unsigned char>& bytes, std::size_t at, std::uint32_t value)
{
    bytes.at(at + 3);
    WriteLittleEndian32(bytes.data() + at, value);
}

struct TestResource {
    const char* typeName;   // null: the type is typeId
    std::uint16_t typeId;
    std::uint16_t id;
    std::uint16_t language;
    std::string data;
    std::uint16_t secondLanguage = 0;   // non-zero: a second language entry, leading to the same data
};

// Where the builder put things, for the damage cases: file offsets.
struct Layout {
    std::size_t peHeader, optionalHeader, resourceDataDirectory, sectionHeader, rsrc;
    std::vector<std::size_t> typeEntry, nameTable, languageTable, languageEntry, dataEntry, typeName;
};

const std::uint32_t RSRC_RVA = 0x1000;
const std::size_t RSRC_FILE_OFFSET = 0x200;
const std::uint32_t TABLE = 0x80000000u;

// The headers of BuildProgram's files around a resource directory: one section, .rsrc, at
// RVA 0x1000 and file offset 0x200, holding the tree and nothing else.
const std::size_t RESOURCE_DATA_DIRECTORY = 0x58 + 96 + 16;
const std::size_t SECTION_HEADER = 0x138;

inline std::vector<unsigned char> WrapInProgram(const std::vector<unsigned char>& tree)
{
    std::vector<unsigned char> file(RSRC_FILE_OFFSET, 0);
    file[0] = 'M';
    file[1] = 'Z';
    Put32(file, 0x3C, 0x40);
    file[0x40] = 'P';
    file[0x41] = 'E';
    Put16(file, 0x44, 0x14C);
    Put16(file, 0x46, 1);
    Put16(file, 0x54, 224);
    Put16(file, 0x58, 0x10B);
    Put32(file, 0x58 + 92, 16);
    Put32(file, RESOURCE_DATA_DIRECTORY, RSRC_RVA);
    Put32(file, RESOURCE_DATA_DIRECTORY + 4, static_cast<std::uint32_t>(tree.size()));
    std::size_t section = SECTION_HEADER;
    file[section] = '.';
    Put32(file, section + 8, static_cast<std::uint32_t>(tree.size()));
    Put32(file, section + 12, RSRC_RVA);
    Put32(file, section + 16, static_cast<std::uint32_t>(tree.size()));
    Put32(file, section + 20, RSRC_FILE_OFFSET);
    file.insert(file.end(), tree.begin(), tree.end());
    return file;
}


// A PE32 file of one section, .rsrc, holding the resources (those with type names first), each
// under a type of its own:
//   0x000  DOS header: "MZ", e_lfanew 0x40 at 0x3C
//   0x040  "PE\0\0" and the COFF header: one section, a 224-byte optional header
//   0x058  optional header: magic 0x10B, 16 data directories from offset 96; the resource one
//          (the third) names RVA 0x1000 and the directory's size
//   0x138  the section header: VirtualSize = SizeOfRawData = the directory's size, RVA 0x1000,
//          raw data at 0x200
//   0x200  the directory: the root table, per type a table of one number and a table of its
//          languages (one, or two), then the data entries, the type names, the data
// The root table's entries are written in the order given: a caller that wants the loader's
// order gives the named types sorted and first, then the numbered ones by number.
inline std::vector<unsigned char> BuildProgram(const std::vector<TestResource>& resources, Layout* layout)
{
    std::vector<unsigned char> tree;
    std::size_t count = resources.size();
    std::size_t named = 0;
    for (const TestResource& r : resources)
        named += r.typeName != nullptr;
    std::size_t root = 0, tables = 16 + 8 * count, dataEntries = tables;
    for (const TestResource& r : resources)
        dataEntries += 24 + 16 + 8 * (r.secondLanguage != 0 ? 2 : 1);
    std::size_t names = dataEntries + 16 * count;
    std::size_t data = names;
    for (const TestResource& r : resources)
        data += r.typeName != nullptr ? 2 + 2 * std::string(r.typeName).size() : 0;
    std::size_t end = data;
    for (const TestResource& r : resources)
        end += r.data.size();
    tree.assign(end, 0);
    Put16(tree, root + 12, static_cast<std::uint32_t>(named));
    Put16(tree, root + 14, static_cast<std::uint32_t>(count - named));
    std::size_t name = names, bytes = data, nameTable = tables;
    *layout = Layout{0x40, 0x58, RESOURCE_DATA_DIRECTORY, SECTION_HEADER, RSRC_FILE_OFFSET, {}, {}, {}, {}, {}, {}};
    for (std::size_t i = 0; i < count; ++i) {
        const TestResource& r = resources[i];
        std::size_t entry = root + 16 + 8 * i, languageTable = nameTable + 24;
        std::size_t dataEntry = dataEntries + 16 * i;
        if (r.typeName != nullptr) {
            std::string text = r.typeName;
            Put32(tree, entry, TABLE | static_cast<std::uint32_t>(name));
            Put16(tree, name, static_cast<std::uint32_t>(text.size()));
            for (std::size_t c = 0; c < text.size(); ++c)
                Put16(tree, name + 2 + 2 * c, static_cast<unsigned char>(text[c]));
            layout->typeName.push_back(RSRC_FILE_OFFSET + name);
            name += 2 + 2 * text.size();
        } else {
            Put32(tree, entry, r.typeId);
            layout->typeName.push_back(0);
        }
        Put32(tree, entry + 4, TABLE | static_cast<std::uint32_t>(nameTable));
        Put16(tree, nameTable + 14, 1);
        Put32(tree, nameTable + 16, r.id);
        Put32(tree, nameTable + 20, TABLE | static_cast<std::uint32_t>(languageTable));
        Put16(tree, languageTable + 14, r.secondLanguage != 0 ? 2 : 1);
        Put32(tree, languageTable + 16, r.language);
        Put32(tree, languageTable + 20, static_cast<std::uint32_t>(dataEntry));
        if (r.secondLanguage != 0) {
            Put32(tree, languageTable + 24, r.secondLanguage);
            Put32(tree, languageTable + 28, static_cast<std::uint32_t>(dataEntry));
        }
        Put32(tree, dataEntry, RSRC_RVA + static_cast<std::uint32_t>(bytes));
        Put32(tree, dataEntry + 4, static_cast<std::uint32_t>(r.data.size()));
        std::copy(r.data.begin(), r.data.end(), tree.begin() + static_cast<std::ptrdiff_t>(bytes));
        bytes += r.data.size();
        for (auto* list : {&layout->typeEntry, &layout->nameTable, &layout->languageTable,
                           &layout->languageEntry, &layout->dataEntry})
            list->push_back(RSRC_FILE_OFFSET);
        layout->typeEntry.back() += entry;
        layout->nameTable.back() += nameTable;
        layout->languageTable.back() += languageTable;
        layout->languageEntry.back() += languageTable + 16;
        layout->dataEntry.back() += dataEntry;
        nameTable = languageTable + 16 + 8 * (r.secondLanguage != 0 ? 2 : 1);
    }

    return WrapInProgram(tree);
}

// A directory as resource compilers lay one out, several numbers under a type and several
// languages under a number, for the tools' tests: the types and their entries stand in the order
// given, every language of an entry leading to its one data entry.
struct TestEntry {
    std::uint16_t id;
    std::vector<std::uint16_t> languages;
    std::string data;
};

struct TestType {
    const char* name;   // null: the type is id
    std::uint16_t id;
    std::vector<TestEntry> entries;
};

inline std::vector<unsigned char> BuildProgramOfTypes(const std::vector<TestType>& types)
{
    std::size_t named = 0, tables = 16 + 8 * types.size(), dataEntries = tables, entryCount = 0;
    for (const TestType& type : types) {
        named += type.name != nullptr;
        dataEntries += 16 + 8 * type.entries.size();
        for (const TestEntry& entry : type.entries)
            dataEntries += 16 + 8 * entry.languages.size();
        entryCount += type.entries.size();
    }
    std::size_t names = dataEntries + 16 * entryCount, data = names;
    for (const TestType& type : types)
        data += type.name != nullptr ? 2 + 2 * std::string(type.name).size() : 0;
    std::size_t end = data;
    for (const TestType& type : types) {
        for (const TestEntry& entry : type.entries)
            end += entry.data.size();
    }
    std::vector<unsigned char> tree(end, 0);
    Put16(tree, 12, static_cast<std::uint32_t>(named));
    Put16(tree, 14, static_cast<std::uint32_t>(types.size() - named));
    std::size_t table = tables, dataEntry = dataEntries, name = names, bytes = data;
    for (std::size_t t = 0; t < types.size(); ++t) {
        const TestType& type = types[t];
        if (type.name != nullptr) {
            std::string text = type.name;
            Put32(tree, 16 + 8 * t, TABLE | static_cast<std::uint32_t>(name));
            Put16(tree, name, static_cast<std::uint32_t>(text.size()));
            for (std::size_t c = 0; c < text.size(); ++c)
                Put16(tree, name + 2 + 2 * c, static_cast<unsigned char>(text[c]));
            name += 2 + 2 * text.size();
        } else {
            Put32(tree, 16 + 8 * t, type.id);
        }
        Put32(tree, 16 + 8 * t + 4, TABLE | static_cast<std::uint32_t>(table));
        std::size_t numbers = table;
        Put16(tree, numbers + 14, static_cast<std::uint32_t>(type.entries.size()));
        table += 16 + 8 * type.entries.size();
        for (std::size_t e = 0; e < type.entries.size(); ++e) {
            const TestEntry& entry = type.entries[e];
            Put32(tree, numbers + 16 + 8 * e, entry.id);
            Put32(tree, numbers + 16 + 8 * e + 4, TABLE | static_cast<std::uint32_t>(table));
            Put16(tree, table + 14, static_cast<std::uint32_t>(entry.languages.size()));
            for (std::size_t l = 0; l < entry.languages.size(); ++l) {
                Put32(tree, table + 16 + 8 * l, entry.languages[l]);
                Put32(tree, table + 16 + 8 * l + 4, static_cast<std::uint32_t>(dataEntry));
            }
            table += 16 + 8 * entry.languages.size();
            Put32(tree, dataEntry, RSRC_RVA + static_cast<std::uint32_t>(bytes));
            Put32(tree, dataEntry + 4, static_cast<std::uint32_t>(entry.data.size()));
            dataEntry += 16;
            std::copy(entry.data.begin(), entry.data.end(), tree.begin() + static_cast<std::ptrdiff_t>(bytes));
            bytes += entry.data.size();
        }
    }
    return WrapInProgram(tree);
}

inline const std::vector<TestResource> SAMPLE = {
    {"BINARY", 0, 261, 1033, "payload bytes"},
    {"WAVE", 0, 250, 1033, "RIFF....WAVE"},
    {nullptr, 10, 7, 1031, ""},
};


}  // namespace pe_test
