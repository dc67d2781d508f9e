// The build's own payload image, embedded as the program embeds it, extracted under Wine: every
// file of the tree it was packed from comes out byte for byte, and nothing else.
#include "payload.h"
#include "payload_record.h"
#include "program_resource_win32.h"
#include "resource.h"
#include "test_run.h"

#include "test_files.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

namespace {

// Relative names of every file under folder (which ends in a backslash), with backslashes.
void CollectFiles(const std::string& folder, const std::string& prefix, std::set<std::string>* names)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + prefix + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        std::string name = found.cFileName;
        if (name == "." || name == "..")
            continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            CollectFiles(folder, prefix + name + "\\", names);
        else
            names->insert(prefix + name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

// An installation has the folders above each file's own folder; the extractor creates the rest.
void CreateFoldersAboveLeaves(const std::string& folder, const std::string& name)
{
    std::size_t leaf = name.rfind('\\');
    if (leaf == std::string::npos)
        return;
    for (std::size_t cut = name.find('\\'); cut < leaf; cut = name.find('\\', cut + 1))
        CreateDirectoryA((folder + name.substr(0, cut)).c_str(), NULL);
}

struct Image {
    const unsigned char* bytes;
    DWORD size;
};

Image FindBuildImage()
{
    DWORD size;
    const unsigned char* bytes = FindProgramResource(NULL, IDR_PAYLOAD, "BINARY", &size);
    return {bytes, size};
}

std::string WindowsPath(const char* path)
{
    std::string converted = path;
    for (char& c : converted)
        c = c == '/' ? '\\' : c;
    return converted + "\\";
}

TEST(ExtractBuildPayloadTest, EveryFileComesOutAsPacked)
{
    Image image = FindBuildImage();
    ASSERT_NE(image.bytes, nullptr);

    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    std::string folder = std::string(temp) + "build-payload\\";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), NULL));

    std::set<std::string> names;
    std::uint64_t offset = 0;
    while (offset < image.size) {
        PayloadRecord record;
        ASSERT_EQ(ReadPayloadRecord(image.bytes, image.size, offset, &record), PayloadRecordStatus::Ok);
        CreateFoldersAboveLeaves(folder, record.name);
        names.insert(record.name);
        offset = record.next;
    }
    std::strcpy(TestFolder, folder.c_str());
    ASSERT_EQ(ExtractPayload(TestRun, IDR_PAYLOAD, "binary"), 1);

    std::set<std::string> written;
    CollectFiles(folder, "", &written);
    EXPECT_EQ(written, names);

    // With a tree to compare against, its files and the extracted ones are the same.
    std::string tree = PAYLOAD_TREE_FOLDER[0] != '\0' ? WindowsPath(PAYLOAD_TREE_FOLDER) : "";
    if (tree.empty())
        return;
    std::set<std::string> packed;
    CollectFiles(tree, "", &packed);
    EXPECT_EQ(packed, names);
    for (const std::string& name : names)
        EXPECT_TRUE(ReadTestFile(folder + name) == ReadTestFile(tree + name)) << name;
}

}  // namespace
