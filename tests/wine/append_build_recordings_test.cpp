// The build's recordings under Wine, embedded as the program embeds them: the plan's six appends
// build up both archives with each recording byte for byte, and a second run changes nothing.
#include "upgrade_plan.h"
#include "test_run.h"
#include "../../soundarchive/sound_archive.h"
#include "../../soundarchive/sound_archive_layout.h"

#include "test_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

void WriteFile(const std::string& path, const Bytes& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    ASSERT_EQ(std::fclose(file), 0);
}

Bytes Archive(const std::vector<SoundArchiveItem>& items)
{
    Bytes archive;
    EXPECT_TRUE(BuildSoundArchive(items, &archive));
    return archive;
}

std::string RecordingFile(unsigned resourceId)
{
    return std::string(RECORDINGS_FOLDER) + "/" + std::to_string(resourceId) + ".wav";
}

TEST(AppendBuildRecordingsTest, ThePlanAppendsEachRecordingByteForByte)
{
    char temporary[MAX_PATH];
    ASSERT_NE(GetTempPathA(sizeof temporary, temporary), 0u);
    std::string folder = std::string(temporary) + "game\\";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), NULL));
    ASSERT_TRUE(CreateDirectoryA((folder + "sounds").c_str(), NULL));
    ASSERT_TRUE(CreateDirectoryA((folder + "sounds\\German").c_str(), NULL));
    std::memcpy(TestFolder, folder.c_str(), folder.size() + 1);

    // The game's archives before the upgrade, and what each holds after it: appending keeps the
    // data contiguous in order, so the expected archive is a freshly built one of all entries.
    std::map<std::string, std::vector<SoundArchiveItem>> entries = {
        {"sounds\\German\\voices.mrf", {{0x10000001, Bytes(300, 0x11)}}},
        {"sounds\\sounds.mrf", {{0x02, Bytes(500, 0x22)}, {0xCB, Bytes(70, 0x33)}}},
    };
    for (const auto& archive : entries)
        WriteFile(folder + archive.first, Archive(archive.second));

    for (std::size_t i = 0; i < UpgradePlanSteps; ++i) {
        const SoundStep& step = UpgradePlan[i];
        SCOPED_TRACE(step.resourceId);
        Bytes recording = ReadTestBytes(RecordingFile(step.resourceId));
        ASSERT_FALSE(recording.empty());
        EXPECT_EQ(AppendSoundEntry(TestRun, step.resourceId, "WAVE", step.entryId, step.archivePath), 1);
        entries[step.archivePath].push_back({step.entryId, recording});
    }
    for (const auto& archive : entries) {
        SCOPED_TRACE(archive.first);
        EXPECT_EQ(ReadTestBytes(folder + archive.first), Archive(archive.second));
    }

    // A second run finds every identifier and writes nothing.
    for (std::size_t i = 0; i < UpgradePlanSteps; ++i)
        EXPECT_EQ(AppendSoundEntry(TestRun, UpgradePlan[i].resourceId, "WAVE", UpgradePlan[i].entryId, UpgradePlan[i].archivePath), 1);
    for (const auto& archive : entries)
        EXPECT_EQ(ReadTestBytes(folder + archive.first), Archive(archive.second));
}

}  // namespace
