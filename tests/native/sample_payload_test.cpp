// The sample payload tree: its figures match the delivered payload's, and upgrade-kit writes it
// the same on every run and packs it into an image of the delivered size.
#include "kit_run.h"
#include "scratch_folder.h"
#include "payload_record.h"
#include "sample_payload.h"

#include "test_files.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string FolderOf(const std::string& name)
{
    std::size_t cut = name.rfind('\\');
    return cut == std::string::npos ? std::string() : name.substr(0, cut);
}

std::string ExtensionOf(const std::string& name) { return name.substr(name.rfind('.')); }

std::vector<std::string> Components(const std::string& name)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t cut; (cut = name.find('\\', start)) != std::string::npos; start = cut + 1)
        parts.push_back(name.substr(start, cut - start));
    parts.push_back(name.substr(start));
    return parts;
}

TEST(SamplePayloadTest, SizesMatchTheDeliveredPayload)
{
    const std::vector<SampleFile>& files = SamplePayloadFiles();
    ASSERT_EQ(files.size(), 112u);
    std::uint64_t total = 0;
    std::uint32_t smallest = files[0].size, largest = files[0].size;
    for (const SampleFile& file : files) {
        total += file.size;
        smallest = std::min(smallest, file.size);
        largest = std::max(largest, file.size);
    }
    EXPECT_EQ(total, 21966079u);
    EXPECT_EQ(total + files.size() * PAYLOAD_HEADER_BYTES, 21995647u);
    EXPECT_EQ(smallest, 1078u);
    EXPECT_EQ(largest, 1409024u);
}

TEST(SamplePayloadTest, FoldersAndDepthsMatchTheDeliveredPayload)
{
    std::map<std::size_t, int> depths;
    std::set<std::string> holdingFiles, below;
    for (const SampleFile& file : SamplePayloadFiles()) {
        std::vector<std::string> parts = Components(file.name);
        ++depths[parts.size() - 1];
        holdingFiles.insert(FolderOf(file.name));
        std::string folder;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            folder += (i == 0 ? "" : "\\") + parts[i];
            below.insert(folder);
        }
    }
    EXPECT_EQ(depths, (std::map<std::size_t, int>{{0, 1}, {1, 6}, {2, 78}, {3, 16}, {4, 11}}));
    EXPECT_EQ(holdingFiles.size(), 24u);
    EXPECT_EQ(below.size(), 28u);
    std::size_t onlyFolders = 0;
    for (const std::string& folder : below)
        onlyFolders += holdingFiles.count(folder) == 0;
    EXPECT_EQ(onlyFolders, 5u);

    // A demo installation leaves some leaf folder out while its parent, a folder of the tree,
    // is there: the extractor must then create it.
    std::size_t leavesUnderFileFolders = 0;
    for (const std::string& folder : holdingFiles)
        leavesUnderFileFolders += !folder.empty() && holdingFiles.count(FolderOf(folder)) != 0;
    EXPECT_GE(leavesUnderFileFolders, 1u);
}

TEST(SamplePayloadTest, NamesMatchTheDeliveredPayload)
{
    std::size_t shortest = 1000, longest = 0, longestComponent = 0;
    int spaces = 0, doubleSpaces = 0, parentheses = 0, hyphens = 0, underscores = 0;
    std::string previousFolder, previousLeaf;
    for (const SampleFile& file : SamplePayloadFiles()) {
        std::string name = file.name;
        EXPECT_EQ(CheckPayloadName(name.data(), name.size()), PayloadNameProblem::None) << name;
        shortest = std::min(shortest, name.size());
        longest = std::max(longest, name.size());
        for (const std::string& part : Components(name))
            longestComponent = std::max(longestComponent, part.size());
        spaces += name.find(' ') != std::string::npos;
        doubleSpaces += name.find("  ") != std::string::npos;
        parentheses += name.find('(') != std::string::npos && name.find(')') != std::string::npos;
        hyphens += name.find('-') != std::string::npos;
        underscores += name.find('_') != std::string::npos;

        // The packing order: by folder, then by name, byte-wise, each pair strictly increasing.
        std::string folder = FolderOf(name), leaf = Components(name).back();
        EXPECT_TRUE(previousFolder < folder || (previousFolder == folder && previousLeaf < leaf))
            << name;
        previousFolder = folder;
        previousLeaf = leaf;
    }
    EXPECT_EQ(shortest, 11u);
    EXPECT_EQ(longest, 55u);
    EXPECT_EQ(longestComponent, 34u);
    EXPECT_EQ(spaces, 71);
    EXPECT_EQ(doubleSpaces, 1);
    EXPECT_GT(parentheses, 0);
    EXPECT_GT(hyphens, 0);
    EXPECT_GT(underscores, 0);
}

TEST(SamplePayloadTest, KindsOfFileMatchTheDeliveredPayload)
{
    std::map<std::string, int> kinds;
    std::map<std::string, int> scenarioFolders;
    int deepScenarios = 0;
    for (const SampleFile& file : SamplePayloadFiles()) {
        std::string name = file.name;
        ++kinds[ExtensionOf(name)];
        if (ExtensionOf(name) != ".scn")
            continue;
        std::vector<std::string> parts = Components(name);
        if (parts.size() == 3)
            ++scenarioFolders[FolderOf(name)];
        if (parts.size() == 5)
            ++deepScenarios;
    }
    EXPECT_EQ(kinds, (std::map<std::string, int>{{".scn", 75}, {".txt", 19}, {".dat", 7},
                                                 {".mnu", 4}, {".doc", 2}, {".pdf", 1},
                                                 {".exe", 1}, {".ico", 1}, {".bmp", 1},
                                                 {".raw", 1}}));
    // 73 scenarios in two sibling folders of one top-level folder, 2 more four levels down.
    ASSERT_EQ(scenarioFolders.size(), 2u);
    EXPECT_EQ(scenarioFolders.begin()->second + scenarioFolders.rbegin()->second, 73);
    EXPECT_EQ(Components(scenarioFolders.begin()->first)[0],
              Components(scenarioFolders.rbegin()->first)[0]);
    EXPECT_EQ(deepScenarios, 2);
}

TEST(SamplePayloadTest, ToolWritesTheSameTreeEveryRunAndPacksItToTheDeliveredSize)
{
    ScratchFolder scratch("sample-payload");
    const fs::path& root = scratch.path();
    ASSERT_EQ(RunKit({"sample-payload", (root / "one").string()}).exitCode, 0);
    ASSERT_EQ(RunKit({"sample-payload", (root / "two").string()}).exitCode, 0);
    ASSERT_EQ(RunKit({"pack", (root / "one").string(), (root / "one.bin").string()}).exitCode, 0);
    ASSERT_EQ(RunKit({"pack", (root / "two").string(), (root / "two.bin").string()}).exitCode, 0);

    std::string image = ReadFile(root / "one.bin");
    EXPECT_EQ(image.size(), 21995647u);
    EXPECT_TRUE(image == ReadFile(root / "two.bin"));

    // The records come back in the table's order, with the table's sizes.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(image.data());
    std::uint64_t offset = 0;
    for (const SampleFile& file : SamplePayloadFiles()) {
        PayloadRecord record;
        ASSERT_EQ(ReadPayloadRecord(bytes, image.size(), offset, &record), PayloadRecordStatus::Ok);
        EXPECT_STREQ(record.name, file.name);
        EXPECT_EQ(record.size, file.size);
        offset = record.next;
    }
    EXPECT_EQ(offset, image.size());

    // Pseudo-random content: in the largest file every byte value is about equally common, so
    // it does not compress.
    const std::string largest = ReadFile(root / "one" / "Bin" / "Varnhold.exe");
    ASSERT_EQ(largest.size(), 1409024u);
    std::vector<std::uint64_t> counts(256);
    for (char c : largest)
        ++counts[static_cast<unsigned char>(c)];
    const double mean = largest.size() / 256.0;
    for (int value = 0; value < 256; ++value)
        EXPECT_NEAR(static_cast<double>(counts[value]), mean, mean * 0.1) << value;
}

}  // namespace
