// upgrade-kit demo-install and verify, run as the built program: the demo installation fits the
// sample payload and the upgrade's plan, and verify tells a matching installation from one that
// is not.
#include "scratch_folder.h"
#include "kit_run.h"
#include "sample_payload.h"
#include "sound_archive_layout.h"
#include "upgrade_plan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

fs::path HostPath(const fs::path& dir, std::string name)
{
    for (char& c : name) {
        if (c == '\\')
            c = '/';
    }
    return dir / name;
}

class UpgradeKitDemoTest : public ::testing::Test {
protected:
    ScratchFolder scratch{"upgrade-kit-demo"};
    fs::path root = scratch.path();
};

SoundArchiveIndex ReadIndex(const fs::path& path)
{
    SoundArchiveIndex index = {};
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return index;
    ReadSoundArchiveIndex(file, &index);
    std::fclose(file);
    return index;
}

TEST_F(UpgradeKitDemoTest, InstallationFitsThePayloadAndThePlan)
{
    fs::path install = root / "Varnhold";
    KitRun run = RunKit({"demo-install", install.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fs::is_regular_file(install / "Uninst.isu"));

    // Every folder above a file's own folder is there; exactly one file folder is missing, and
    // its parent exists, so the upgrade's one-level folder creation is what makes it.
    std::set<std::string> missing;
    for (const SampleFile& file : SamplePayloadFiles()) {
        fs::path folder = HostPath(install, file.name).parent_path();
        ASSERT_TRUE(fs::is_directory(folder.parent_path())) << file.name;
        if (!fs::is_directory(folder))
            missing.insert(folder.string());
    }
    EXPECT_EQ(missing.size(), 1u);

    // Both archives are well-formed and hold none of the identifiers the upgrade adds.
    for (const char* archive : {"sounds/German/voices.mrf", "sounds/sounds.mrf"}) {
        SoundArchiveIndex index = ReadIndex(install / archive);
        std::size_t entry;
        EXPECT_EQ(CheckSoundArchive(index, &entry), SoundArchiveFault::None) << archive;
        EXPECT_GT(index.entries.size(), 10u) << archive;
        for (const SoundIndexEntry& e : index.entries) {
            for (std::size_t i = 0; i < UpgradePlanSteps; ++i)
                EXPECT_NE(e.entryId, UpgradePlan[i].entryId) << archive;
        }
    }
    EXPECT_GT(fs::file_size(install / "sounds/sounds.mrf"), 20u * 1000 * 1000);

    // The same installation every time.
    fs::path again = root / "again";
    ASSERT_EQ(RunKit({"demo-install", again.string()}).exitCode, 0);
    for (const char* archive : {"sounds/German/voices.mrf", "sounds/sounds.mrf"}) {
        std::ifstream a(install / archive, std::ios::binary), b(again / archive, std::ios::binary);
        EXPECT_TRUE(std::equal(std::istreambuf_iterator<char>(a), std::istreambuf_iterator<char>(),
                               std::istreambuf_iterator<char>(b)))
            << archive;
    }
}

// Every command that fills a folder refuses one that holds something, and changes nothing in it:
// an own 228.wav is never written over.
TEST_F(UpgradeKitDemoTest, WritersRefuseAFolderThatHoldsSomething)
{
    fs::path taken = root / "taken";
    fs::create_directories(taken);
    std::ofstream(taken / "228.wav") << "mine";
    std::ofstream(root / "a file") << "a file";
    for (const char* command : {"demo-install", "sample-payload", "sample-recordings"}) {
        KitRun run = RunKit({command, taken.string()});
        EXPECT_EQ(run.exitCode, 1) << command;
        EXPECT_NE(run.err.find(taken.string() + ": not a new or empty folder (it holds 228.wav)"),
                  std::string::npos) << run.err;
        run = RunKit({command, (root / "a file").string()});
        EXPECT_EQ(run.exitCode, 1) << command;
        EXPECT_NE(run.err.find("a file: not a new or empty folder (a file stands there)"), std::string::npos)
            << run.err;
    }
    std::ifstream in(taken / "228.wav");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "mine");
    EXPECT_EQ(std::distance(fs::directory_iterator(taken), fs::directory_iterator()), 1);

    // An empty folder is taken as a new one.
    fs::create_directories(root / "empty");
    EXPECT_EQ(RunKit({"sample-recordings", (root / "empty").string()}).exitCode, 0);
    EXPECT_TRUE(fs::exists(root / "empty" / "250.wav"));
}

// The folder left for the upgrade to create is never one that demo-install makes for an archive.
TEST_F(UpgradeKitDemoTest, TheFolderLeftForTheUpgradeIsOneItDidNotMake)
{
    fs::path tree = root / "tree";
    for (const char* name : {"Read Me.txt", "sounds/German/speech.txt", "sounds/music.txt"}) {
        fs::create_directories((tree / name).parent_path());
        std::ofstream(tree / name) << name;
    }
    ASSERT_EQ(RunKit({"pack", tree.string(), (root / "image.bin").string()}).exitCode, 0);
    KitRun run = RunKit({"demo-install", (root / "Varnhold").string(), (root / "image.bin").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("  2 folders; left for the upgrade to create: none\n"), std::string::npos) << run.out;
    EXPECT_TRUE(fs::is_directory(root / "Varnhold" / "sounds" / "German"));
}

TEST_F(UpgradeKitDemoTest, VerifyTellsAMatchingTreeFromAChangedOne)
{
    fs::path tree = root / "tree";
    fs::path image = root / "payload.img";
    ASSERT_EQ(RunKit({"sample-payload", tree.string()}).exitCode, 0);
    ASSERT_EQ(RunKit({"pack", tree.string(), image.string()}).exitCode, 0);

    KitRun matching = RunKit({"verify", image.string(), tree.string()});
    EXPECT_EQ(matching.exitCode, 0) << matching.out << matching.err;
    EXPECT_NE(matching.out.find("112 files, 21966079 bytes (20.9 MiB) checked: every file matches"),
              std::string::npos)
        << matching.out;
    // After an upgrade on Windows the names keep the installation's own case, which verify ignores.
    fs::rename(tree / "Bin" / "Varnhold.exe", tree / "Bin" / "VARNHOLD.EXE");
    fs::rename(tree / "Bin", tree / "bin");
    matching = RunKit({"verify", image.string(), tree.string()});
    EXPECT_EQ(matching.exitCode, 0) << matching.out << matching.err;
    fs::rename(tree / "bin", tree / "Bin");
    fs::rename(tree / "Bin" / "VARNHOLD.EXE", tree / "Bin" / "Varnhold.exe");

    const SampleFile& first = SamplePayloadFiles().front();
    const SampleFile& last = SamplePayloadFiles().back();
    fs::remove(HostPath(tree, first.name));
    std::fstream changedFile(HostPath(tree, last.name), std::ios::in | std::ios::out | std::ios::binary);
    char byte = static_cast<char>(changedFile.get());
    changedFile.seekp(0);
    changedFile.put(static_cast<char>(byte ^ 0x01));
    changedFile.close();
    KitRun changed = RunKit({"verify", image.string(), tree.string()});
    EXPECT_EQ(changed.exitCode, 1);
    EXPECT_NE(changed.out.find(std::string("differs or missing: ") + first.name), std::string::npos);
    EXPECT_NE(changed.out.find(std::string("differs or missing: ") + last.name), std::string::npos);
    EXPECT_NE(changed.out.find("2 do not match"), std::string::npos) << changed.out;
}

}  // namespace
