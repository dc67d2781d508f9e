// Names planted where the upgrade writes, met under Wine (tests/wine/plant-names.sh makes them with
// Linux's own links): the archive's temporary name as a hard or symbolic link to the archive or to
// a file outside, or a folder; a symbolic or hard link at a payload file's path. No archive is lost and
// nothing outside changes. Wine 8 shows a symbolic link as the file it leads to, and would remove
// that file for the link: such a name is refused (the step fails, nothing changed), where Windows,
// which shows the link as itself, removes the link alone and goes on.
#include "../native/sound_archive_examples.h"
#include "payload_record.h"
#include "payload_write.h"
#include "sound_archive_file.h"

#include "test_files.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string Folder(const char* relative)
{
    std::string folder = PLANTED_NAMES_FOLDER;
    for (char& c : folder)
        c = c == '/' ? '\\' : c;
    return folder + "\\" + relative;
}

bool WriteBytes(const std::string& path, const Bytes& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

struct Planted {
    const char* name;            // the case's folder (plant-names.sh)
    SoundAppendResult expected;
};

TEST(PlantedNamesTest, NothingIsWrittenThroughWhatStandsAtTheTemporaryName)
{
    const Planted cases[] = {
        // Wine removes a hard link's name as Windows does.
        {"hard-archive", SoundAppendResult::Appended},
        {"hard-outside", SoundAppendResult::Appended},
        // Wine hides these links.
        {"symbolic-archive", SoundAppendResult::TemporaryFileFailed},
        {"symbolic-outside", SoundAppendResult::TemporaryFileFailed},
        {"folder", SoundAppendResult::TemporaryFileFailed},
    };
    const std::string outside = Folder("outside\\precious.dat");
    const std::string outsideBytes = ReadTestFile(outside);
    ASSERT_NE(outsideBytes, "<missing>");
    for (const Planted& planted : cases) {
        SCOPED_TRACE(planted.name);
        std::string archive = Folder(planted.name) + "\\sounds\\sounds.mrf";
        // Written in place: a hard link to the archive stays one.
        ASSERT_TRUE(WriteBytes(archive, ExampleArchive()));
        Bytes recording = Resource40();
        EXPECT_EQ(AppendSoundArchiveEntry(archive.c_str(), 5, recording.data(), recording.size()), planted.expected);
        EXPECT_EQ(ReadTestBytes(archive), planted.expected == SoundAppendResult::Appended ? ExampleAppended()
                                                                                         : ExampleArchive());
        EXPECT_EQ(ReadTestFile(outside), outsideBytes);
        if (planted.expected == SoundAppendResult::Appended) {
            EXPECT_FALSE(Exists(Folder(planted.name) + "\\sounds\\sounds.mr~"));
        }
    }
}

// A payload image of the records (name, data) in this order.
std::vector<unsigned char> Image(const std::vector<std::pair<std::string, std::string>>& records)
{
    std::vector<unsigned char> image;
    for (const auto& record : records) {
        std::size_t at = image.size();
        image.resize(at + PAYLOAD_HEADER_BYTES);
        EncodePayloadHeader(record.first.c_str(), static_cast<std::uint32_t>(record.second.size()), image.data() + at);
        image.insert(image.end(), record.second.begin(), record.second.end());
    }
    return image;
}

// The write tries first what the file before needed (made new, or opened as there): each link is
// met after a new file and after one that was there.
struct LinkAfter {
    const char* before;          // the records written first, in Data
    std::vector<std::string> names;
};

const LinkAfter LINK_AFTER[] = {
    {"nothing", {}},
    {"a new file", {"Data\\made new %s.txt"}},
    {"a file that is there", {"Data\\there %s.txt", "Data\\there %s.txt"}},
};

std::vector<std::pair<std::string, std::string>> RecordsBefore(const LinkAfter& after, const char* link)
{
    std::vector<std::pair<std::string, std::string>> records;
    for (const std::string& pattern : after.names) {
        char name[MAX_PATH];
        std::snprintf(name, sizeof name, pattern.c_str(), link);
        records.push_back({name, "a file before the link"});
    }
    return records;
}

TEST(PlantedNamesTest, ASymbolicLinkAtAPayloadPathIsNotWrittenThrough)
{
    const std::string outside = Folder("outside\\strings.txt");
    const std::string outsideBytes = ReadTestFile(outside);
    ASSERT_NE(outsideBytes, "<missing>");
    std::string folder = Folder("payload\\");
    for (const LinkAfter& after : LINK_AFTER) {
        SCOPED_TRACE(after.before);
        auto records = RecordsBefore(after, "strings");
        records.push_back({"Data\\strings.txt", "the upgrade's strings"});
        std::vector<unsigned char> image = Image(records);
        // Wine can't remove the link without what it leads to: the record fails, its file untouched.
        PayloadWriteProgress progress;
        EXPECT_EQ(WritePayloadRecords(image.data(), image.size(), folder.c_str(), &progress), 0);
        EXPECT_EQ(progress.recordsWritten, after.names.size());
        EXPECT_EQ(ReadTestFile(outside), outsideBytes);
    }
}

// Wine shows no name where a symbolic link leads nowhere: the file is made new there, which the
// link makes fail, rather than created where the link points.
TEST(PlantedNamesTest, ADanglingSymbolicLinkAtAPayloadPathIsNotWrittenThrough)
{
    std::string folder = Folder("payload\\");
    for (const LinkAfter& after : LINK_AFTER) {
        SCOPED_TRACE(after.before);
        auto records = RecordsBefore(after, "dangling");
        records.push_back({"Data\\dangling.txt", "the upgrade's new file"});
        std::vector<unsigned char> image = Image(records);
        PayloadWriteProgress progress;
        EXPECT_EQ(WritePayloadRecords(image.data(), image.size(), folder.c_str(), &progress), 0);
        EXPECT_EQ(progress.recordsWritten, after.names.size());
        EXPECT_FALSE(Exists(Folder("outside\\new.txt")));
    }
}

// A hard link is a name Wine shows as it is: it is removed, and the file written new in its place.
TEST(PlantedNamesTest, AHardLinkAtAPayloadPathIsReplacedByTheFile)
{
    const std::string outside = Folder("outside\\shared.dat");
    const std::string outsideBytes = ReadTestFile(outside);
    ASSERT_NE(outsideBytes, "<missing>");
    std::vector<unsigned char> image(PAYLOAD_HEADER_BYTES);
    const std::string data = "the upgrade's shared file";
    EncodePayloadHeader("Data\\shared.txt", static_cast<std::uint32_t>(data.size()), image.data());
    image.insert(image.end(), data.begin(), data.end());
    std::string folder = Folder("payload\\");
    EXPECT_EQ(WritePayloadRecords(image.data(), image.size(), folder.c_str(), nullptr), 1);
    EXPECT_EQ(ReadTestFile(folder + "Data\\shared.txt"), data);
    EXPECT_EQ(ReadTestFile(outside), outsideBytes);
}

// A link on the way to the installation is the user's own arrangement, not a planted name: its
// files are written as any.
TEST(PlantedNamesTest, AnInstallationReachedThroughALinkedFolderIsWritten)
{
    std::vector<unsigned char> image(PAYLOAD_HEADER_BYTES);
    const std::string data = "new readme";
    EncodePayloadHeader("readme.txt", static_cast<std::uint32_t>(data.size()), image.data());
    image.insert(image.end(), data.begin(), data.end());
    std::string folder = Folder("linked-install\\");
    EXPECT_EQ(WritePayloadRecords(image.data(), image.size(), folder.c_str(), nullptr), 1);
    EXPECT_EQ(ReadTestFile(Folder("real-install\\readme.txt")), data);
}

}  // namespace
