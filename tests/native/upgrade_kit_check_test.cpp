// upgrade-kit check, check-recordings and the commands that make demo data, run as the built
// program: a payload that needs a new folder two levels deep, told before it ships; recordings
// the build would refuse; and no partial file left when a write fails.
#include "scratch_folder.h"
#include "kit_run.h"

#include "test_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// In one read: the archives are tens of MB, too many for a character-wise read under the sanitizers.
class UpgradeKitCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        install = root / "Varnhold";
        image = root / "payload.img";
    }

    // A payload of its own: Bin\Plug Ins holds no file, so an installation must hold it for the
    // files of Bin\Plug Ins\Audio FX, which the upgrade makes.
    void PackOwnPayload()
    {
        WriteFile(root / "tree" / "Read Me.txt", "readme");
        WriteFile(root / "tree" / "Bin" / "Varnhold.exe", "program");
        WriteFile(root / "tree" / "Bin" / "Plug Ins" / "Audio FX" / "reverb.dll", "reverb");
        WriteFile(root / "tree" / "Bin" / "Plug Ins" / "Audio FX" / "echo.dll", "echo");
        KitRun pack = RunKit({"pack", (root / "tree").string(), image.string()});
        ASSERT_EQ(pack.exitCode, 0) << pack.err;
        ASSERT_NE(pack.out.find("must already hold (the program makes a file's own folder, not the "
                                "folders above it):\n  Bin\n  Bin\\Plug Ins\n"), std::string::npos) << pack.out;
        KitRun demo = RunKit({"demo-install", install.string(), image.string()});
        ASSERT_EQ(demo.exitCode, 0) << demo.err;
        ASSERT_NE(demo.out.find("left for the upgrade to create: Bin\\Plug Ins\\Audio FX"), std::string::npos)
            << demo.out;
    }

    KitRun Check(const std::vector<std::string>& options = {})
    {
        std::vector<std::string> args = {"check"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(image.string());
        args.push_back(install.string());
        return RunKit(args);
    }

    ScratchFolder scratch{"upgrade-kit-check"};
    fs::path root = scratch.path();
    fs::path install, image;
};

TEST_F(UpgradeKitCheckTest, AnInstallationMadeForThePayloadWouldTakeTheWholeUpgrade)
{
    PackOwnPayload();
    std::string before = ReadFile(install / "sounds/sounds.mrf");
    KitRun check = Check();
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("sounds\\German\\voices.mrf: would take its recordings (added: 0x10000038; "
                             "already present: none)"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("sounds\\sounds.mrf: would take its recordings (added: 0xCA, 0x1, 0x6E, "
                             "0x83, 0xBC; already present: none)"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("payload: all 4 files would be written (folders the upgrade makes: 1)"),
              std::string::npos) << check.out;
    EXPECT_NE(check.out.find("the upgrade would succeed"), std::string::npos);
    // Nothing is written: the archive and the missing folder stay as they were.
    EXPECT_EQ(ReadFile(install / "sounds/sounds.mrf"), before);
    EXPECT_FALSE(fs::exists(install / "Bin/Plug Ins/Audio FX"));

    // Windows ignores case, and so does the check.
    fs::rename(install / "Bin", install / "BIN");
    fs::rename(install / "sounds", install / "Sounds");
    EXPECT_EQ(Check().exitCode, 0) << Check().out;
}

TEST_F(UpgradeKitCheckTest, EachStepThatWouldFailIsNamedWithItsReason)
{
    PackOwnPayload();
    fs::remove_all(install / "Bin" / "Plug Ins");
    fs::remove(install / "Bin" / "Varnhold.exe");
    fs::create_directories(install / "Bin" / "Varnhold.exe");
    fs::remove(install / "sounds" / "German" / "voices.mrf");
    KitRun check = Check();
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_NE(check.out.find("sounds\\German\\voices.mrf: would fail: the archive is missing"), std::string::npos)
        << check.out;
    // The records that fail for one cause stand under it.
    // A missing folder is named once, with the files under it and the fix, not file by file.
    EXPECT_NE(check.out.find("payload: 3 of 4 files would fail; the program stops at the first\n"
                             "  would fail: a folder stands at the file's name:\n"
                             "    Bin\\Varnhold.exe\n"
                             "  would fail: its folder and the folder above it are missing, for 2 files in 1 folder (the "
                             "program makes only a file's own folder, not the folders above it):\n"
                             "    Bin\\Plug Ins\\Audio FX (2 files)\n"
                             "  To fix it: check that this is the installation the upgrade is for"),
              std::string::npos) << check.out;
    EXPECT_NE(check.out.find("the upgrade would fail"), std::string::npos);

    // A folder long enough that the longest name no longer fits in 259 characters.
    std::string folder = "C:\\" + std::string(225, 'f');  // 229 characters with its backslash
    check = Check({"--folder", folder});
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_NE(check.out.find("  would fail: its path is longer than 259 characters:\n"
                             "    Bin\\Plug Ins\\Audio FX\\reverb.dll (261)\n"), std::string::npos) << check.out;
    // The archive's name is a folder there.
    fs::create_directories(install / "sounds" / "German" / "voices.mrf");
    EXPECT_NE(Check().out.find("sounds\\German\\voices.mrf: would fail: something other than a file stands at the "
                               "archive's name"),
              std::string::npos);
}

// What Windows systems other than Wine's show: UTF-8 as the ANSI code page, an archive whose
// replace on FAT was cut short, and a folder made case-sensitive from WSL.
TEST_F(UpgradeKitCheckTest, WhatWindowsBeyondWineShowsIsTold)
{
    PackOwnPayload();
    // "é" is two bytes of UTF-8: 115 of them and the longest name are 266 bytes, but 151 in 1252.
    std::string folder = "C:\\";
    for (int i = 0; i < 115; ++i)
        folder += "\xc3\xa9";
    EXPECT_EQ(Check({"--folder", folder}).exitCode, 0);
    KitRun check = Check({"--codepage", "65001", "--folder", folder});
    EXPECT_EQ(check.exitCode, 1) << check.out << check.err;
    EXPECT_NE(check.out.find("    Bin\\Plug Ins\\Audio FX\\reverb.dll (266)\n"), std::string::npos) << check.out;

    fs::rename(install / "sounds" / "sounds.mrf", install / "sounds" / "sounds.mr~");
    check = Check();
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_NE(check.out.find("sounds\\sounds.mrf: would fail: the archive is missing, and its new copy "
                             "sounds\\sounds.mr~ is there"), std::string::npos) << check.out;
    fs::rename(install / "sounds" / "sounds.mr~", install / "sounds" / "sounds.mrf");

    fs::rename(install / "Read Me.txt", install / "READ ME.TXT");
    setenv("UPGRADE_KIT_CASE_SENSITIVE", ".", 1);
    check = Check();
    EXPECT_EQ(check.exitCode, 0) << check.out;
    EXPECT_NE(check.out.find("case-sensitive: the installation folder: a folder made case-sensitive"), std::string::npos)
        << check.out;
    EXPECT_NE(check.out.find("  Read Me.txt: written as READ ME.TXT, the name the file has there\n"), std::string::npos)
        << check.out;
    fs::rename(install / "Bin", install / "bin");
    check = Check();
    unsetenv("UPGRADE_KIT_CASE_SENSITIVE");
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_NE(check.out.find("  would fail: Bin: the folder stands there as bin, and the program makes no second "
                             "folder of one name\n"), std::string::npos) << check.out;
}

struct Obstacle {
    const char* what;
    void (*make)(const fs::path& install);
    const char* told;
};

void ReadOnly(const fs::path& path)
{
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
}

// What the program would meet that the walks of the archives and the payload don't show. The
// read-only cases hold when the test runs as root too, as a player would meet them.
TEST_F(UpgradeKitCheckTest, WhatTheProgramWouldMeetOnTheWayIsTold)
{
    const Obstacle obstacles[] = {
        {"a read-only archive", [](const fs::path& i) { ReadOnly(i / "sounds" / "sounds.mrf"); },
         "sounds\\sounds.mrf: would fail: the archive is held by another program or read-only"},
        {"a read-only sounds folder", [](const fs::path& i) { ReadOnly(i / "sounds"); },
         "sounds\\sounds.mrf: would fail: sounds: a folder that would take a new file or folder is read-only"},
        {"a folder at the temporary name", [](const fs::path& i) { fs::create_directories(i / "sounds" / "SOUNDS.MR~"); },
         "sounds\\sounds.mrf: would fail: sounds\\sounds.mr~: the archive's temporary name is taken by what the "
         "upgrade can't remove"},
        {"a read-only file at the temporary name",
         [](const fs::path& i) {
             WriteFile(i / "sounds" / "sounds.mr~", "left over");
             ReadOnly(i / "sounds" / "sounds.mr~");
         },
         "sounds\\sounds.mrf: would fail: sounds\\sounds.mr~: the archive's temporary name is taken"},
        {"a link at the temporary name",
         [](const fs::path& i) { fs::create_symlink("/tmp", i / "sounds" / "German" / "voices.mr~"); },
         "sounds\\German\\voices.mrf: would fail: sounds\\German\\voices.mr~: the archive's temporary name is taken"},
        {"a read-only payload file",
         [](const fs::path& i) {
             WriteFile(i / "Read Me.txt", "old");
             ReadOnly(i / "Read Me.txt");
         },
         "  would fail: the file is held by another program or read-only:\n    Read Me.txt\n"},
        {"a link at a payload path",
         [](const fs::path& i) {
             fs::remove(i / "Bin" / "Varnhold.exe");
             fs::create_symlink(i / "Uninst.isu", i / "Bin" / "Varnhold.exe");
         },
         "  would fail: something the upgrade can't write through stands at the file's name:\n"
         "    Bin\\Varnhold.exe\n"},
        {"a read-only payload folder", [](const fs::path& i) { ReadOnly(i / "Bin"); },
         "  would fail: a folder that would take a new file or folder is read-only:\n"
         "    Bin (1 file)\n"},
        {"a read-only folder where the upgrade makes one", [](const fs::path& i) { ReadOnly(i / "Bin" / "Plug Ins"); },
         "  would fail: a folder that would take a new file or folder is read-only:\n"
         "    Bin\\Plug Ins (2 files)\n"},
        {"two case variants of the archive's name",
         [](const fs::path& i) {
             fs::rename(i / "sounds" / "sounds.mrf", i / "sounds" / "SOUNDS.MRF");
             fs::copy_file(i / "sounds" / "SOUNDS.MRF", i / "sounds" / "sOUNDS.MRF");
         },
         "SOUNDS.MRF and "},
    };
    PackOwnPayload();
    fs::path pristine = root / "pristine";
    fs::copy(install, pristine, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    for (const Obstacle& obstacle : obstacles) {
        SCOPED_TRACE(obstacle.what);
        fs::remove_all(install);
        fs::copy(pristine, install, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        obstacle.make(install);
        KitRun check = Check();
        EXPECT_EQ(check.exitCode, 1);
        EXPECT_NE(check.out.find(obstacle.told), std::string::npos) << check.out;
        EXPECT_NE(check.out.find("the upgrade would fail"), std::string::npos);
        // Never through a link: the one at voices.mr~ leads to /tmp itself.
        MakeWritableBelow(install);
    }
    std::string sounds = (install / "sounds").string();
    fs::remove_all(install);
    fs::copy(pristine, install, fs::copy_options::recursive);
    fs::rename(install / "sounds" / "sounds.mrf", install / "sounds" / "SOUNDS.MRF");
    fs::copy_file(install / "sounds" / "SOUNDS.MRF", install / "sounds" / "sOUNDS.MRF");
    EXPECT_NE(Check().out.find("ambiguous: " + sounds + "/SOUNDS.MRF and " + sounds + "/sOUNDS.MRF: names that differ "
                               "only in case, which Windows takes for one (sounds\\sounds.mrf)"), std::string::npos);

    // Too little free space for the new sounds.mrf beside the old one.
    fs::remove_all(install);
    fs::copy(pristine, install, fs::copy_options::recursive);
    std::uintmax_t archive = fs::file_size(install / "sounds" / "sounds.mrf");
    setenv("UPGRADE_KIT_FREE_BYTES", std::to_string(archive).c_str(), 1);
    KitRun check = Check();
    unsetenv("UPGRADE_KIT_FREE_BYTES");
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_NE(check.out.find("free space: " + std::to_string(archive) + " bytes ("), std::string::npos) << check.out;
    EXPECT_NE(check.out.find(" MiB), would fail at sounds\\sounds.mrf: the run needs "), std::string::npos) << check.out;
    // The program's own look stops the run at that archive, before voices.mrf is rewritten.
    EXPECT_NE(check.out.find("the program's look before its first change: it would stop at sounds\\sounds.mrf, "
                             "changing nothing"), std::string::npos) << check.out;
    EXPECT_EQ(Check().exitCode, 0) << Check().out;
}

TEST_F(UpgradeKitCheckTest, ArchivesThatHoldTheRecordingsOrAreMalformedAreTold)
{
    PackOwnPayload();
    ASSERT_EQ(RunKit({"sample-recordings", (root / "r").string()}).exitCode, 0);
    ASSERT_EQ(RunKit({"archive", "append", (install / "sounds/German/voices.mrf").string(), "0x10000038",
                      (root / "r/250.wav").string()}).exitCode, 0);
    fs::resize_file(install / "sounds/sounds.mrf", 100);
    KitRun check = Check({"--recordings", (root / "r").string()});
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_NE(check.out.find("voices.mrf: would take its recordings (added: none; already present: 0x10000038)"),
              std::string::npos) << check.out;
    EXPECT_NE(check.out.find("sounds\\sounds.mrf: would fail at 0xCA (recording 232): the archive is malformed\n"),
              std::string::npos) << check.out;
    EXPECT_NE(check.out.find("payload: all 4 files would be written"), std::string::npos) << check.out;

    // The program opens an archive for writing even when it holds every recording already.
    ReadOnly(install / "sounds/German/voices.mrf");
    check = Check({"--recordings", (root / "r").string()});
    EXPECT_NE(check.out.find("sounds\\German\\voices.mrf: would fail: the archive is held by another program or "
                             "read-only"), std::string::npos) << check.out;
}

TEST_F(UpgradeKitCheckTest, InputsThatAreNotWhatTheyShouldBeStopTheCheck)
{
    PackOwnPayload();
    KitRun check = RunKit({"check", image.string(), (root / "nowhere").string()});
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_NE(check.err.find("nowhere: no such folder"), std::string::npos) << check.err;
    WriteFile(root / "random.img", std::string(3000, '\x07'));
    check = RunKit({"check", (root / "random.img").string(), install.string()});
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_EQ(check.out, "");
    EXPECT_NE(check.err.find("random.img: malformed at offset 0: the name field holds no NUL"), std::string::npos)
        << check.err;
    KitRun verify = RunKit({"verify", image.string(), (root / "nowhere").string()});
    EXPECT_EQ(verify.exitCode, 1);
    EXPECT_EQ(verify.err, "upgrade-kit verify: " + (root / "nowhere").string() + ": no such folder\n");
    // A file where a folder belongs is named for what it is.
    check = RunKit({"check", image.string(), image.string()});
    EXPECT_EQ(check.err, "upgrade-kit check: " + image.string() + ": not a folder\n");
    verify = RunKit({"verify", image.string(), image.string()});
    EXPECT_EQ(verify.exitCode, 1);
    EXPECT_EQ(verify.err, "upgrade-kit verify: " + image.string() + ": not a folder\n");
    EXPECT_EQ(RunKit({"check", "--frobnicate", image.string(), install.string()}).exitCode, 2);
}

TEST_F(UpgradeKitCheckTest, RecordingsTheBuildWouldRefuseAreNamed)
{
    fs::path dir = root / "r";
    ASSERT_EQ(RunKit({"sample-recordings", dir.string()}).exitCode, 0);
    KitRun fine = RunKit({"check-recordings", dir.string()});
    EXPECT_EQ(fine.exitCode, 0) << fine.err;
    EXPECT_EQ(fine.err, "");

    // 229.wav as the 8-bit 228.wav: whole, but not the game's width.
    fs::copy_file(dir / "228.wav", dir / "229.wav", fs::copy_options::overwrite_existing);
    KitRun odd = RunKit({"check-recordings", dir.string()});
    EXPECT_EQ(odd.exitCode, 0);
    EXPECT_NE(odd.err.find("warning: " + (dir / "229.wav").string() + ": 8-bit PCM, mono, 22050 Hz; the game's "
                           "recordings (229) are 16-bit PCM, mono, 22050 Hz"), std::string::npos) << odd.err;
    // What the build does with it, and a command that converts it.
    EXPECT_NE(odd.err.find("It goes in byte for byte as it is"), std::string::npos) << odd.err;
    EXPECT_NE(odd.err.find(" -t wavpcm -e signed-integer -b 16 -c 1 -r 22050 "), std::string::npos) << odd.err;
    EXPECT_NE(odd.err.find("229.converted.wav"), std::string::npos) << odd.err;

    // Every recording that the build would refuse is named in one run.
    WriteFile(dir / "230.wav", "not a recording, just text\n");
    fs::remove(dir / "250.wav");
    KitRun text = RunKit({"check-recordings", dir.string()});
    EXPECT_EQ(text.exitCode, 1);
    EXPECT_NE(text.err.find((dir / "230.wav").string() + ": not a whole RIFF/WAVE file: not a RIFF file"),
              std::string::npos) << text.err;
    EXPECT_NE(text.err.find((dir / "250.wav").string() + ": No such file or directory"), std::string::npos)
        << text.err;
    EXPECT_NE(text.err.find("warning: " + (dir / "229.wav").string()), std::string::npos) << text.err;
    // A recording spelt in another case is found and named.
    fs::copy_file(dir / "228.wav", dir / "250.WAV");
    KitRun cased = RunKit({"check-recordings", dir.string()});
    EXPECT_EQ(cased.exitCode, 1);
    EXPECT_NE(cased.err.find((dir / "250.wav").string() + ": no file of that name; the folder holds 250.WAV, "
                             "which differs only in case: rename it to 250.wav"), std::string::npos) << cased.err;
    KitRun none = RunKit({"check-recordings", (root / "nowhere").string()});
    EXPECT_EQ(none.err, "upgrade-kit check-recordings: " + (root / "nowhere").string() + ": no such folder\n");
    KitRun file = RunKit({"check-recordings", (dir / "228.wav").string()});
    EXPECT_EQ(file.exitCode, 1);
    EXPECT_EQ(file.err, "upgrade-kit check-recordings: " + (dir / "228.wav").string() + ": not a folder\n");
}

TEST_F(UpgradeKitCheckTest, AFailedWriteLeavesNoPartialFileOrTree)
{
    // 100 blocks: 51,200 bytes, less than 228.wav; 2,000 blocks, less than Bin\Varnhold.exe;
    // 4,000 blocks, less than voices.mrf.
    KitRun recordings = RunKit({"sample-recordings", (root / "r").string()}, 100);
    EXPECT_EQ(recordings.exitCode, 1);
    EXPECT_NE(recordings.err.find("228.wav: File too large (the partial file was removed); " +
                                  (root / "r").string() + " was removed again"), std::string::npos)
        << recordings.err;
    EXPECT_FALSE(fs::exists(root / "r"));

    KitRun payload = RunKit({"sample-payload", (root / "new" / "p").string()}, 2000);
    EXPECT_EQ(payload.exitCode, 1);
    EXPECT_NE(payload.err.find("Varnhold.exe: File too large"), std::string::npos) << payload.err;
    EXPECT_FALSE(fs::exists(root / "new")) << "the parent it made is removed too";

    fs::create_directories(install);
    KitRun demo = RunKit({"demo-install", install.string()}, 4000);
    EXPECT_EQ(demo.exitCode, 1);
    EXPECT_NE(demo.err.find("voices.mrf: File too large (the partial file was removed); nothing was left in " +
                            install.string()), std::string::npos) << demo.err;
    EXPECT_TRUE(fs::is_empty(install));
}

}  // namespace
