// Small Windows program files built byte by byte, for the resource directory reader's tests and
// its fuzz target: one section of resources, each under a type of its own.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pe_test {

inline void Put16(std::vector<unsigned char>& bytes, std::size_t at, std::uint32_t value)
{
    bytes[at] = static_cast<unsigned char>(value);
    bytes[at + 1] = static_cast<unsigned char>(value >> 8);
}

inline void Put32(std::vector<unsigned char>& bytes, std::size_t at, std::uint32_t value)
{
    Put16(bytes, at, value & 0xFFFF);
    Put16(bytes, at + 2, value >> 16);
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
    *layout = Layout{0x40, 0x58, 0x58 + 96 + 16, 0x138, RSRC_FILE_OFFSET, {}, {}, {}, {}, {}, {}};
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
    Put32(file, layout->resourceDataDirectory, RSRC_RVA);
    Put32(file, layout->resourceDataDirectory + 4, static_cast<std::uint32_t>(tree.size()));
    std::size_t section = layout->sectionHeader;
    file[section] = '.';
    Put32(file, section + 8, static_cast<std::uint32_t>(tree.size()));
    Put32(file, section + 12, RSRC_RVA);
    Put32(file, section + 16, static_cast<std::uint32_t>(tree.size()));
    Put32(file, section + 20, RSRC_FILE_OFFSET);
    file.insert(file.end(), tree.begin(), tree.end());
    return file;
}

inline const std::vector<TestResource> SAMPLE = {
    {"BINARY", 0, 261, 1033, "payload bytes"},
    {"WAVE", 0, 250, 1033, "RIFF....WAVE"},
    {nullptr, 10, 7, 1031, ""},
};


}  // namespace pe_test
