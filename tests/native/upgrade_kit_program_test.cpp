// upgrade-kit inspect, extract and apply, run as built, on what needs no built program: their
// help, their usage errors, files that are no Windows program, and small programs built here byte
// by byte that the loader reads otherwise than a plain walk would, or whose payload breaks the
// rules of the build. (Their runs on the build's own program are tests of the Windows build:
// tests/kit.)
#include "hand_built_program.h"
#include "scratch_folder.h"
#include "carried_checksums.h"
#include "program_seal.h"
#include "kit_run.h"
#include "pe_test_program.h"
#include "test_files.h"
#include "upgrade_plan.h"
#include "when_opened.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

TEST(UpgradeKitProgramTest, HelpAndUsageErrors)
{
    for (const char* command : {"inspect", "extract", "apply"}) {
        KitRun help = RunKit({command, "--help"});
        EXPECT_EQ(help.exitCode, 0) << command;
        EXPECT_EQ(help.out.rfind(std::string("usage: upgrade-kit ") + command, 0), 0u) << command;

        KitRun wrong = RunKit({command});
        EXPECT_EQ(wrong.exitCode, 2) << command;
        EXPECT_EQ(wrong.err.rfind(std::string("upgrade-kit ") + command + ": ", 0), 0u) << wrong.err;
        EXPECT_EQ(std::count(wrong.err.begin(), wrong.err.end(), '\n'), 1) << command;
    }
}

TEST(UpgradeKitProgramTest, RefusesWhatIsNoProgram)
{
    fs::path dir = fs::temp_directory_path() / ("kit-no-program-" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::path text = dir / "notes.exe";
    std::ofstream(text) << "MZ, but nothing after it that a program needs";
    fs::path fifo = dir / "fifo.exe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> args;
        std::string reason;
    };
    const Case cases[] = {
        {{"inspect", (dir / "missing.exe").string()}, "No such file or directory"},
        {{"inspect", text.string()}, "shorter than a DOS header"},
        {{"extract", text.string(), (dir / "out").string()}, "shorter than a DOS header"},
        {{"apply", text.string(), dir.string()}, "shorter than a DOS header"},
        // Refused at once, not waited on for a writer.
        {{"inspect", fifo.string()}, "not a regular file"},
    };
    for (const Case& c : cases) {
        KitRun run = RunKit(c.args);
        EXPECT_EQ(run.exitCode, 1) << c.args[0];
        EXPECT_NE(run.err.find(c.args[1] + ": " + c.reason), std::string::npos) << run.err;
    }
    EXPECT_FALSE(fs::exists(dir / "out"));
    fs::remove_all(dir);
}

TEST(UpgradeKitProgramTest, InspectAnswersJsonOnEveryFailureAndTakesOptionsAnywhere)
{
    KitRun run = RunKit({"inspect", "/dev/zero", "--json"});
    EXPECT_EQ(run.exitCode, 1);
    nlohmann::json json = nlohmann::json::parse(run.out);
    EXPECT_FALSE(json["wellFormed"].get<bool>());
    EXPECT_NE(json["error"].get<std::string>().find("/dev/zero: not a regular file"), std::string::npos) << run.out;
    run = RunKit({"inspect", "--json"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(nlohmann::json::parse(run.out).contains("error")) << run.out;
    run = RunKit({"inspect", "/nowhere.exe", "--json", "--files"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(nlohmann::json::parse(run.out)["error"].get<std::string>().find("No such file"), std::string::npos);
}

TEST_F(HandBuiltProgramTest, InspectListsThePayloadsFilesAndExtractWritesThem)
{
    std::string program = Write(Types(GOOD_IMAGE));
    KitRun run = RunKit({"inspect", "--files", program});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("payload BINARY 261: 2 records, 9 bytes of content"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("files:\n           6  Read Me.txt\n           3  Data\\a.dat\n"), std::string::npos)
        << run.out;
    EXPECT_EQ(RunKit({"inspect", program}).out.find("files:"), std::string::npos);

    run = RunKit({"inspect", program, "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    nlohmann::json files = nlohmann::json::parse(run.out)["payload"]["files"];
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[1]["name"].get<std::string>(), "Data\\a.dat");
    EXPECT_EQ(files[1]["bytes"].get<int>(), 3);

    run = RunKit({"extract", program, (root / "out").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadFile(root / "out" / "payload" / "Data" / "a.dat"), "abc");
}

struct Misread {
    const char* what;
    std::vector<pe_test::TestType> (*types)(HandBuiltProgramTest& test);
    const char* reason;
    bool applyNamesIt;   // false: apply meets the program's own failure, writing nothing either
};

// Each is refused by inspect (also in --json), extract, check and apply, with its reason, before
// anything is written.
TEST_F(HandBuiltProgramTest, ProgramsTheLoaderOrTheBuildWouldTakeOtherwiseAreRefusedByEveryCommand)
{
    using Test = HandBuiltProgramTest;
    const Misread cases[] = {
        {"the payload in German, then English",
         [](Test& t) { return t.Types(Record("..\\escaped.txt", "x"), {1031, 1033}); },
         "BINARY 261: the resource is there in more than one language", true},
        {"a recording in two languages",
         [](Test& t) {
             auto types = t.Types(GOOD_IMAGE);
             types.back().entries[0].languages = {1031, 1033};
             return types;
         },
         "WAVE 228: the resource is there in more than one language", true},
        {"the types out of the loader's order",
         [](Test& t) {
             auto types = t.Types(GOOD_IMAGE);
             std::swap(types[0], types[1]);
             return types;
         },
         "out of the loader's order", true},
        {"the payload's type stored as \"binary\"",
         [](Test& t) {
             // Lower case sorts after "WAVE".
             auto types = t.Types(GOOD_IMAGE);
             types[0].name = "binary";
             std::rotate(types.begin(), types.begin() + 1, types.end());
             return types;
         },
         "BINARY 261: no such resource", false},
        {"a file and a folder of one name",
         [](Test& t) { return t.Types(Record("Data", "x") + Record("data\\a.txt", "y")); },
         "a file and a folder of one name", true},
        {"names that differ only in case",
         [](Test& t) { return t.Types(Record("Readme.txt", "x") + Record("README.TXT", "y")); },
         "names that differ only in case", true},
        {"bytes after a name's NUL",
         [](Test& t) { return t.Types(Record(std::string("a.txt\0x", 7), "x")); },
         "bytes after the name's NUL", true},
        {"a name ending in a dot", [](Test& t) { return t.Types(Record("notes.", "x")); }, "ending in a dot", true},
        {"a name ending in a blank", [](Test& t) { return t.Types(Record("blank ", "x")); }, "or a blank", true},
        {"a folder ending in a dot", [](Test& t) { return t.Types(Record("dir.\\f.txt", "x")); }, "ending in a dot",
         true},
        {"a device name", [](Test& t) { return t.Types(Record("nul.txt", "x")); }, "device name", true},
        {"the sound archive the recordings go to",
         [](Test& t) { return t.Types(GOOD_IMAGE + Record("Sounds\\SOUNDS.MRF", "x")); },
         "the sound archive sounds\\sounds.mrf, which the upgrade adds its recordings to", true},
    };
    for (const Misread& c : cases) {
        SCOPED_TRACE(c.what);
        std::string program = Write(c.types(*this));
        KitRun run = RunKit({"inspect", program});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        run = RunKit({"inspect", "--json", program});
        EXPECT_EQ(run.exitCode, 1);
        nlohmann::json json = nlohmann::json::parse(run.out);
        EXPECT_FALSE(json["wellFormed"].get<bool>());
        EXPECT_NE(json["error"].get<std::string>().find(c.reason), std::string::npos) << run.out;

        run = RunKit({"extract", program, (root / "out").string()});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(root / "out"));

        run = RunKit({"check", program, (root / "game").string()});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;

        run = RunKit({"apply", program, (root / "game").string()});
        EXPECT_EQ(run.exitCode, 1);
        if (c.applyNamesIt)
            EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_TRUE(fs::is_empty(root / "game"));
    }
}

TEST_F(HandBuiltProgramTest, ControlCharactersInNamesAreShownEscaped)
{
    std::string image = Record("red\x1b[31m.txt", "x");
    std::string program = Write(Types(image));
    WriteFile(root / "image.img", image);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"inspect", program}, {"extract", program, (root / "out").string()},
          {"apply", program, (root / "game").string()}, {"list", (root / "image.img").string()}}) {
        KitRun run = RunKit(args);
        EXPECT_EQ(run.exitCode, 1) << args[0];
        EXPECT_NE(run.err.find("red\\x1b[31m.txt"), std::string::npos) << args[0] << ": " << run.err;
        EXPECT_EQ((run.out + run.err).find('\x1b'), std::string::npos) << args[0];
    }
}

TEST_F(HandBuiltProgramTest, ApplyRefusesANameThatTwoEntriesMatchInDifferentCases)
{
    std::string program = Write(Types(GOOD_IMAGE));
    WriteFile(root / "game" / "sounds" / "German" / "voices.mrf", "voices");
    WriteFile(root / "game" / "sounds" / "sOUNDS.MRF", "one");
    WriteFile(root / "game" / "sounds" / "SOUNDS.MRF", "two");
    KitRun run = RunKit({"apply", program, (root / "game").string()});
    EXPECT_EQ(run.exitCode, 1);
    std::string sounds = (root / "game" / "sounds").string();
    EXPECT_NE(run.err.find(sounds + "/SOUNDS.MRF and " + sounds + "/sOUNDS.MRF: names that differ only in case"),
              std::string::npos) << run.err;
    EXPECT_NE(run.err.find("nothing was written"), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(root / "game" / "sounds" / "German" / "voices.mrf"), "voices");
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "game"), fs::directory_iterator()), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "game" / "sounds"), fs::directory_iterator()), 3);

    // The same at an archive's temporary name, which the program removes and then creates new:
    // under Wine the variant it does not remove makes the creation fail.
    fs::remove(root / "game" / "sounds" / "sOUNDS.MRF");
    fs::rename(root / "game" / "sounds" / "SOUNDS.MRF", root / "game" / "sounds" / "sounds.mrf");
    WriteFile(root / "game" / "sounds" / "SOUNDS.MR~", "left over");
    WriteFile(root / "game" / "sounds" / "Sounds.mr~", "left over");
    run = RunKit({"apply", program, (root / "game").string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(sounds + "/SOUNDS.MR~ and " + sounds + "/Sounds.mr~: names that differ only in case"),
              std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(root / "game" / "sounds" / "sounds.mrf"), "two");
    EXPECT_EQ(ReadFile(root / "game" / "sounds" / "German" / "voices.mrf"), "voices");
}

TEST_F(HandBuiltProgramTest, ApplyCountsThePathTheProgramIsGivenInTheCodePagesBytes)
{
    const std::string longName = "Data\\Text\\a long payload name.txt";   // 33 characters
    std::string program = Write(Types(GOOD_IMAGE + Record(longName, "x")));
    fs::path game = root / "game";
    // 230 characters with its backslash: the archives' names fit, the long one does not.
    std::string folder = "C:\\" + std::string(226, 'f');
    KitRun run = RunKit({"apply", "--folder", folder, program, game.string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find((game / "Data" / "Text" / "a long payload name.txt").string() +
                           ": its path as the program sees it, " + folder + "\\" + longName +
                           ", has 263 characters in code page 1252, over 259; nothing was written"),
              std::string::npos) << run.err;
    // sounds\German\voices.mrf (24), the first step, is over already.
    folder = "C:\\" + std::string(233, 'f');
    run = RunKit({"apply", program, game.string(), "--folder", folder});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("sounds\\German\\voices.mrf, has 261 characters"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_empty(game));

    // "é" is two bytes of UTF-8 and one of code page 1252: 220 of them fit, and the run goes on
    // to meet the missing archive. Code page 932 has no place for it.
    std::string accented;
    for (int i = 0; i < 220; ++i)
        accented += "\xc3\xa9";
    run = RunKit({"apply", "--folder", "C:\\" + accented, program, game.string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.find("over 259"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("An error occured while writing files! : C:\\" + accented + "\\sounds\\German\\voices.mrf"),
              std::string::npos) << run.out;
    EXPECT_NE(run.err.find("sounds\\German\\voices.mrf: the archive is missing; nothing was changed"),
              std::string::npos) << run.err;
    run = RunKit({"apply", "--codepage", "932", "--folder", "C:\\" + accented, program, game.string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("has no place for"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_empty(game));
}

TEST_F(HandBuiltProgramTest, ApplyInstallsUnderANativePathLongerThanTheLimitWhenTheProgramsPathFits)
{
    std::string program = Write(Types(GOOD_IMAGE));
    WriteFile(root / "image.img", GOOD_IMAGE);
    // A Proton-like prefix: the program sees C:\ and the 230 characters after drive_c.
    fs::path game = root / "compatdata" / "4711" / "pfx" / "drive_c" / std::string(230, 'g');
    ASSERT_EQ(RunKit({"demo-install", game.string(), (root / "image.img").string()}).exitCode, 0);
    ASSERT_GT(game.string().size() + std::string("/Data/a.dat").size(), 259u);
    // check takes the program itself, with its own recordings, and predicts the run.
    KitRun run = RunKit({"check", program, game.string()});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("(as C:\\" + std::string(230, 'g') + "\\)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("sounds\\sounds.mrf: would take its recordings (added: 0xCA, 0x1, 0x6E, 0x83, 0xBC;"),
              std::string::npos) << run.out;
    EXPECT_EQ(RunKit({"check", "--recordings", (root / "recordings").string(), program, game.string()}).exitCode, 2);
    run = RunKit({"apply", program, game.string()});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("wrote " + (game / "Data" / "a.dat").string() + " (3 bytes)"), std::string::npos) << run.out;
    EXPECT_EQ(RunKit({"verify", (root / "image.img").string(), game.string()}).exitCode, 0);

    // A folder where a payload file goes: seen before the first change, and named.
    fs::remove(game / "Data" / "a.dat");
    fs::create_directories(game / "Data" / "a.dat");
    run = RunKit({"apply", program, game.string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find("An error occured while writing files! : C:\\" + std::string(230, 'g') + "\\binary"),
              std::string::npos) << run.out;
    EXPECT_NE(run.err.find("Data\\a.dat: a folder stands at the file's name; nothing was changed"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.out.find("changed "), std::string::npos) << run.out;
}

// Every name under folder, links not followed, with what it holds: a file's bytes, a link's
// target.
std::map<std::string, std::string> TreeOf(const fs::path& folder)
{
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        std::string name = entry.path().lexically_relative(folder).string();
        if (entry.is_symlink())
            tree[name] = "link to " + fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file())
            tree[name] = ReadFile(entry.path());
        else
            tree[name] = "folder";
    }
    return tree;
}

// What would stop the run is refused before its first change, with the program's message for
// that step: a folder of the payload linked out of the installation (which check names too; the
// link and what it leads to stay as they are), and too little room for the first archive's new
// copy. An installation folder that is itself reached through a link upgrades.
TEST_F(HandBuiltProgramTest, ApplyRefusesARunThatCantFinishWithNothingChanged)
{
    std::string program = Write(Types(GOOD_IMAGE));
    WriteFile(root / "image.img", GOOD_IMAGE);
    fs::path game = root / "game";
    ASSERT_EQ(RunKit({"demo-install", game.string(), (root / "image.img").string()}).exitCode, 0);
    // Data moved out of the installation, with a link in its place.
    fs::create_directories(root / "outside");
    fs::rename(game / "Data", root / "outside" / "Data");
    WriteFile(root / "outside" / "Data" / "a.dat", "theirs");
    fs::create_directory_symlink(root / "outside" / "Data", game / "Data");
    std::map<std::string, std::string> before = TreeOf(root);

    KitRun run = RunKit({"apply", program, game.string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find("An error occured while writing files! : Z:"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\\game\\binary\n"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("Data: a link leads out of the installation folder, to " +
                           (root / "outside" / "Data").string() + "; nothing was changed"),
              std::string::npos) << run.err;
    EXPECT_EQ(TreeOf(root), before);
    KitRun check = RunKit({"check", program, game.string()});
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_NE(check.out.find("it would stop at binary, changing nothing"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("  would fail: a link leads out of the installation folder:\n    Data (1 file), to " +
                             (root / "outside" / "Data").string() + "\n"),
              std::string::npos) << check.out;

    fs::remove(game / "Data");
    before = TreeOf(root);
    setenv("UPGRADE_KIT_FREE_BYTES", "1000", 1);
    run = RunKit({"apply", program, game.string()});
    unsetenv("UPGRADE_KIT_FREE_BYTES");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find("\\game\\sounds\\German\\voices.mrf\n"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("sounds\\German\\voices.mrf: not enough free space (1000 bytes free, "), std::string::npos)
        << run.err;
    EXPECT_EQ(TreeOf(root), before);

    // GAMEDIR's own name is never followed (a link there could be swapped between any two of the
    // run's steps); the folder it leads to, given as itself, is upgraded.
    fs::create_directory_symlink(game, root / "moved back");
    before = TreeOf(root);
    run = RunKit({"apply", program, (root / "moved back").string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("moved back: a symbolic link, which the upgrade doesn't follow"), std::string::npos)
        << run.err;
    EXPECT_EQ(TreeOf(root), before);
    run = RunKit({"apply", program, (root / "moved back" / ".").string()});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(RunKit({"verify", (root / "image.img").string(), game.string()}).exitCode, 0);
}

}  // namespace

// What a player who owns the game folder can do while root runs apply on it. The installation is
// a demo one that the hand-built program's payload fits, made the player's (an ordinary uid).
class ApplyAsRootTest : public HandBuiltProgramTest {
protected:
    void SetUp() override
    {
        HandBuiltProgramTest::SetUp();
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root, as apply on someone else's installation runs";
        fs::remove_all(root / "game");
        // The player reaches their installation, as anyone reaches their own home.
        fs::permissions(root, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        WriteFile(root / "image", GOOD_IMAGE);
        ASSERT_EQ(RunKit({"demo-install", (root / "game").string(), (root / "image").string()}).exitCode, 0);
        program = Write(Types(GOOD_IMAGE));
    }
    static void GiveToPlayer(const fs::path& path)
    {
        ASSERT_EQ(lchown(path.c_str(), PLAYER, PLAYER), 0) << path;
        if (fs::is_directory(fs::symlink_status(path))) {
            for (const auto& entry : fs::recursive_directory_iterator(path))
                ASSERT_EQ(lchown(entry.path().c_str(), PLAYER, PLAYER), 0) << entry.path();
        }
    }
    static constexpr uid_t PLAYER = 65534;
    std::string program;
};

// The player's link at voices.mrf leads to an archive of their own inside the installation (a
// link that leads out is refused before anything is opened), and once root has opened it, to a
// set-user-ID program of root's: root replaces the name it was given (the link), as Windows does,
// and writes nothing beside or over what the link leads to.
TEST_F(ApplyAsRootTest, ALinkSwappedAtAnArchiveAfterTheOpenChangesNothingOutsideTheInstallation)
{
    fs::path voices = root / "game" / "sounds" / "German" / "voices.mrf";
    fs::path own = root / "game" / "own" / "voices.mrf";
    fs::create_directories(own.parent_path());
    fs::rename(voices, own);
    fs::create_symlink(own, voices);
    WriteFile(root / "victim" / "program", "root's program");
    fs::permissions(root / "victim" / "program", static_cast<fs::perms>(04755));
    GiveToPlayer(root / "game");
    std::string before = ReadFile(own);
    // The look before the run reads the archive first; the swap comes at apply's own open.
    WhenOpened swap(own.string(), [&] {
        fs::create_symlink(root / "victim" / "program", root / "game" / "swapped");
        fs::rename(root / "game" / "swapped", voices);
    }, 2);
    KitRun run = RunKit({"apply", program, (root / "game").string()});
    EXPECT_TRUE(swap.Finish()) << "apply never opened the player's archive";
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadFile(root / "victim" / "program"), "root's program");
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "victim"), fs::directory_iterator()), 1);
    EXPECT_EQ(ReadFile(own), before);
    EXPECT_FALSE(fs::is_symlink(voices));
    EXPECT_GT(ReadFile(voices).size(), before.size());
}

// Without any race: a link at voices.mrf to a file elsewhere in the installation is read through,
// and its temporary name is made beside the link, never beside what it leads to. One that leads
// out of the installation is refused before anything is changed.
TEST_F(ApplyAsRootTest, TheTemporaryNameIsBesideTheNameGivenNotBesideWhatALinkLeadsTo)
{
    fs::path voices = root / "game" / "sounds" / "German" / "voices.mrf";
    // Inside first, then out: the archive that stands at voices.mrf each time is moved behind the link.
    for (const fs::path& folder : {root / "game" / "settings", root / "victim"}) {
        SCOPED_TRACE(folder.string());
        bool inside = folder.parent_path() == root / "game";
        fs::create_directories(folder);
        fs::rename(voices, folder / "settings.ini");
        WriteFile(folder / "settings.in~", "kept");
        std::string before = ReadFile(folder / "settings.ini");
        fs::create_symlink(folder / "settings.ini", voices);
        KitRun run = RunKit({"apply", program, (root / "game").string()});
        EXPECT_EQ(run.exitCode, inside ? 0 : 1) << run.err;
        EXPECT_EQ(ReadFile(folder / "settings.in~"), "kept");
        EXPECT_EQ(ReadFile(folder / "settings.ini"), before);
        EXPECT_EQ(fs::is_symlink(voices), !inside);
        if (!inside)
            EXPECT_NE(run.err.find("a link leads out of the installation folder"), std::string::npos) << run.err;
    }
}

// Root writes as the owner of the place: every new or re-created file and folder gets the owner
// and group of the folder it is made in, or of the file it replaces, so that the player can go on.
TEST_F(ApplyAsRootTest, WhatRootMakesInAPlayersInstallationIsThePlayers)
{
    WriteFile(root / "outside", "shared");
    fs::create_hard_link(root / "outside", root / "game" / "Read Me.txt");
    GiveToPlayer(root / "game");
    KitRun run = RunKit({"apply", program, (root / "game").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadFile(root / "outside"), "shared");
    EXPECT_EQ(ReadFile(root / "game" / "Data" / "a.dat"), "abc");
    for (const auto& entry : fs::recursive_directory_iterator(root / "game")) {
        struct stat status;
        ASSERT_EQ(lstat(entry.path().c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, PLAYER) << entry.path();
        EXPECT_EQ(status.st_gid, PLAYER) << entry.path();
    }
}

// A folder of the path swapped for a link while apply runs: the walk from the installation
// folder, which follows no link, fails there, and nothing is written where the link leads.
TEST_F(ApplyAsRootTest, AFolderSwappedForALinkFailsTheWriteInsteadOfLeadingOutside)
{
    fs::create_directories(root / "elsewhere");
    fs::create_directories(root / "game" / "Data");
    fs::path voices = root / "game" / "sounds" / "German" / "voices.mrf";
    WhenOpened swap(voices.string(), [&] {
        fs::remove_all(root / "game" / "Data");
        fs::create_symlink(root / "elsewhere", root / "game" / "Data");
    });
    KitRun run = RunKit({"apply", program, (root / "game").string()});
    EXPECT_TRUE(swap.Finish());
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_NE(run.out.find("An error occured while writing files! : "), std::string::npos) << run.out;
    EXPECT_TRUE(fs::is_empty(root / "elsewhere"));
}

// Whoever else may write into DIR plants recordings as a link to a folder of their choosing while
// the payload is written (seen with inotify at extract's first open of DIR): the recordings are
// written through no link, extract fails, and the folder the link leads to stays empty.
TEST_F(HandBuiltProgramTest, ExtractWritesThroughNoLinkPlantedInItsFolder)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: only fanotify (root's) holds extract at its open until the link is planted";
    std::string program = Write(Types(GOOD_IMAGE));
    fs::create_directories(root / "out");
    fs::create_directories(root / "secret");
    // The first open of DIR is extract's look at whether it is empty; the second its first write.
    WhenOpened plant(
        (root / "out").string(), [&] { fs::create_directory_symlink(root / "secret", root / "out" / "recordings"); },
        2);
    KitRun run = RunKit({"extract", program, (root / "out").string()});
    EXPECT_TRUE(plant.Finish());
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_NE(run.err.find((root / "out" / "recordings").string()), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_empty(root / "secret"));
}

// A program file is read once, whole, into the command's own memory: what is checked is what is
// written. And inputs that are no regular file are refused at once, never waited on.
TEST_F(HandBuiltProgramTest, EveryCommandRefusesAFifoOrADeviceAsItsInputAtOnce)
{
    ASSERT_EQ(mkfifo((root / "fifo").c_str(), 0600), 0);
    std::string fifo = (root / "fifo").string();
    std::string program = Write(Types(GOOD_IMAGE));
    WriteFile(root / "image", GOOD_IMAGE);
    const std::vector<std::vector<std::string>> commands = {
        {"list", fifo},
        {"archive", "list", fifo},
        {"archive", "list", "/dev/zero"},
        {"verify", fifo, (root / "game").string()},
        {"checksums", fifo, (root / "recordings").string(), (root / "table").string()},
        {"check", fifo, (root / "game").string()},
        {"inspect", fifo},
        {"extract", fifo, (root / "out").string()},
        {"apply", fifo, (root / "game").string()},
        {"archive", "append", (root / "image").string(), "5", fifo},
    };
    for (const auto& command : commands) {
        KitRun run = RunKit(command);
        EXPECT_EQ(run.exitCode, 1) << command[0] << " " << command[1];
        EXPECT_NE(run.err.find(": not a regular file"), std::string::npos) << command[0] << ": " << run.err;
    }

    // Sparse files: an archive whose count claims 2^31-1 entries, and an image of 5 GB. Neither is
    // read whole nor allocated for: each is refused at once.
    {
        std::ofstream sparse(root / "sparse.mrf", std::ios::binary);
        sparse.write("\xff\xff\xff\x7f", 4);
    }
    fs::resize_file(root / "sparse.mrf", 12ull * 0x7FFFFFFF + 104);
    KitRun sparse = RunKit({"archive", "list", (root / "sparse.mrf").string()});
    EXPECT_EQ(sparse.exitCode, 1);
    EXPECT_NE(sparse.err.find("entry 0: an entry's data starts inside the index"), std::string::npos) << sparse.err;
    fs::resize_file(root / "sparse.mrf", 5ull << 30);
    sparse = RunKit({"list", (root / "sparse.mrf").string()});
    EXPECT_EQ(sparse.exitCode, 1);
    EXPECT_NE(sparse.err.find("too large to read whole"), std::string::npos) << sparse.err;
    fs::remove(root / "sparse.mrf");

    // A FIFO at a payload path, which the program and apply fail at: check says so.
    ASSERT_EQ(mkfifo((root / "game" / "Read Me.txt").c_str(), 0600), 0);
    KitRun run = RunKit({"check", program, (root / "game").string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find("  would fail: something the upgrade can't write through stands at the file's name:\n"
                           "    Read Me.txt\n"), std::string::npos) << run.out;
}

// A named output that stands and is no regular file (a FIFO, a folder, a device such as a null
// node) is refused by name and left as it was: never written through, renamed over or emptied.
TEST_F(HandBuiltProgramTest, EveryCommandRefusesAnOutputThatIsNoRegularFile)
{
    WriteFile(root / "tree" / "a.txt", "a");
    WriteFile(root / "image", GOOD_IMAGE);
    std::string wave = (root / "recordings" / (std::to_string(UpgradePlan[0].resourceId) + ".wav")).string();
    struct Output {
        const char* name;
        mode_t kind;
        const char* words;
    };
    const Output outputs[] = {
        {"fifo", S_IFIFO, ": not a regular file (a FIFO); it was not replaced"},
        {"folder", S_IFDIR, ": a folder, not a file"},
        {"null", S_IFCHR, ": not a regular file (a device); it was not replaced"},
    };
    for (const Output& output : outputs) {
        fs::path out = root / output.name;
        if (output.kind == S_IFDIR)
            fs::create_directories(out);
        else if (mknod(out.c_str(), output.kind | 0666, output.kind == S_IFCHR ? makedev(1, 3) : 0) != 0)
            continue;   // a device node needs root (CAP_MKNOD): the FIFO stands for it otherwise
        const std::vector<std::vector<std::string>> commands = {
            {"pack", (root / "tree").string(), out.string()},
            {"checksums", (root / "image").string(), (root / "recordings").string(), out.string()},
            {"archive", "append", out.string(), "5", wave},
        };
        for (const auto& command : commands) {
            KitRun run = RunKit(command);
            EXPECT_EQ(run.exitCode, 1) << command[0] << " " << output.name;
            EXPECT_NE(run.err.find(out.string() + output.words), std::string::npos) << command[0] << ": " << run.err;
            struct stat status;
            ASSERT_EQ(lstat(out.c_str(), &status), 0) << command[0] << " " << output.name;
            EXPECT_EQ(status.st_mode & S_IFMT, output.kind) << command[0] << " " << output.name;
        }
        if (output.kind == S_IFDIR)
            EXPECT_TRUE(fs::is_empty(out));
        EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()),
                  std::distance(&outputs[0], &output) + 5) << "a partial file was left beside " << output.name;
    }
}

// Names with control characters are shown escaped in every message, these among them.
TEST_F(HandBuiltProgramTest, ControlCharactersInTheFolderAndPackMessagesAreShownEscaped)
{
    WriteFile(root / "used" / "a\x1b[31mb", "x");
    for (const char* command : {"sample-payload", "sample-recordings", "extract"}) {
        std::vector<std::string> args = {command};
        if (std::string(command) == "extract")
            args.push_back(Write(Types(GOOD_IMAGE)));
        args.push_back((root / "used").string());
        KitRun run = RunKit(args);
        EXPECT_EQ(run.exitCode, 1) << command;
        EXPECT_NE(run.err.find("it holds a\\x1b[31mb"), std::string::npos) << command << ": " << run.err;
    }
    // A name outside printable ASCII is refused as such before its kind is looked at, so the
    // control character stands in the tree's own path, which the kind's refusal names.
    fs::create_directories(root / "tr\x1b" "ee");
    WriteFile(root / "tr\x1b" "ee" / "ok.txt", "x");
    ASSERT_EQ(mkfifo((root / "tr\x1b" "ee" / "p").c_str(), 0600), 0);
    KitRun run = RunKit({"pack", (root / "tr\x1b" "ee").string(), (root / "out.img").string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("tr\\x1bee/p: not a regular file or folder"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;

    // GAMEDIR as demo-install and check print it, as apply does.
    WriteFile(root / "image", GOOD_IMAGE);
    fs::path game = root / "g\x1b[31m";
    KitRun demo = RunKit({"demo-install", game.string(), (root / "image").string()});
    EXPECT_EQ(demo.exitCode, 0) << demo.err;
    EXPECT_NE(demo.out.find("g\\x1b[31m"), std::string::npos) << demo.out;
    KitRun check = RunKit({"check", Write(Types(GOOD_IMAGE)), game.string()});
    EXPECT_NE(check.out.find("g\\x1b[31m"), std::string::npos) << check.out;
    for (const KitRun* shown : {&demo, &check})
        EXPECT_EQ(shown->out.find('\x1b'), std::string::npos) << shown->out;
}

// A player who can write the program file rewrites a payload name to leave the installation, then
// cuts the file short, once apply has checked it (seen when apply first opens an archive): apply
// writes the names and bytes it checked, from its own copy, and never faults.
TEST_F(ApplyAsRootTest, AProgramFileChangedOrCutShortAfterTheCheckChangesNothingWritten)
{
    std::string bytes = ReadFile(program);
    std::size_t name = bytes.find("Data\\a.dat");
    ASSERT_NE(name, std::string::npos);
    fs::path voices = root / "game" / "sounds" / "German" / "voices.mrf";
    WhenOpened rewrite(voices.string(), [&] {
        std::string changed = bytes;
        changed.replace(name, 10, "..\\..\\x.da");
        WriteFile(program, changed.substr(0, changed.size() / 2));
    });
    KitRun run = RunKit({"apply", program, (root / "game").string()});
    EXPECT_TRUE(rewrite.Finish());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadFile(root / "game" / "Data" / "a.dat"), "abc");
    EXPECT_FALSE(fs::exists(root / "x.da"));
    EXPECT_FALSE(fs::exists(root.parent_path() / "x.da"));
}

// Root reads through the player's link only what the player could read: a link at voices.mrf
// to an archive of root's that only root may read fails the step, and nothing of it is copied.
TEST_F(ApplyAsRootTest, ALinkToAFileOnlyRootMayReadIsNotReadThrough)
{
    fs::path voices = root / "game" / "sounds" / "German" / "voices.mrf";
    fs::create_directories(root / "private");
    fs::rename(voices, root / "private" / "voices.mrf");
    fs::permissions(root / "private" / "voices.mrf", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(root / "private" / "voices.mrf", voices);
    GiveToPlayer(root / "game");
    std::string before = ReadFile(root / "private" / "voices.mrf");
    KitRun run = RunKit({"apply", program, (root / "game").string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find("An error occured while writing files! : "), std::string::npos) << run.out;
    EXPECT_TRUE(fs::is_symlink(voices));
    EXPECT_EQ(ReadFile(root / "private" / "voices.mrf"), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(voices.parent_path()), fs::directory_iterator()), 1);
}

// The player swaps the game folder for a link to a folder of root's once apply has begun (at its
// open of sounds.mrf): apply holds the folder it opened at the start and writes every later file
// there, never where the link now leads.
TEST_F(ApplyAsRootTest, TheGameFolderSwappedForALinkMidRunChangesNothingWhereTheLinkLeads)
{
    fs::create_directories(root / "home");
    fs::rename(root / "game", root / "home" / "game");
    GiveToPlayer(root / "home");
    WriteFile(root / "victim" / "Read Me.txt", "root's");
    fs::path sounds = root / "home" / "game" / "sounds" / "sounds.mrf";
    // The look reads the archive first; the swap comes at apply's own open of it.
    WhenOpened swap(sounds.string(), [&] {
        fs::rename(root / "home" / "game", root / "home" / "moved");
        fs::create_directory_symlink(root / "victim", root / "home" / "game");
    }, 2);
    KitRun run = RunKit({"apply", program, (root / "home" / "game").string()});
    EXPECT_TRUE(swap.Finish()) << "apply never opened sounds.mrf";
    if (!swap.Holds())
        GTEST_SKIP() << "fanotify can't hold apply at its open here, so the swap may come too late to matter";
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(TreeOf(root / "victim"), (std::map<std::string, std::string>{{"Read Me.txt", "root's"}}));
    EXPECT_EQ(ReadFile(root / "home" / "moved" / "Read Me.txt"), "readme");
    EXPECT_EQ(ReadFile(root / "home" / "moved" / "Data" / "a.dat"), "abc");
}

// Root follows the player's link only with the player's rights along its whole way: re-pointed
// after the look at a world-readable archive in a folder of root's that only root may enter
// (inside the installation, so that only the rights stop it), it is not read, and nothing of it
// is copied into the player's new archive.
TEST_F(ApplyAsRootTest, ALinkRepointedIntoAFolderOnlyRootMayEnterIsNotReadThrough)
{
    fs::path voices = root / "game" / "sounds" / "German" / "voices.mrf";
    fs::path own = root / "game" / "own" / "voices.mrf";
    fs::create_directories(own.parent_path());
    fs::rename(voices, own);
    fs::create_symlink(own, voices);
    GiveToPlayer(root / "game");
    fs::create_directories(root / "game" / "private");
    fs::copy_file(own, root / "game" / "private" / "voices.mrf");
    fs::permissions(root / "game" / "private", fs::perms::owner_all);
    fs::permissions(root / "game" / "private" / "voices.mrf", static_cast<fs::perms>(0644));
    WhenOpened repoint(own.string(), [&] {
        fs::create_symlink(root / "game" / "private" / "voices.mrf", root / "game" / "repointed");
        fs::rename(root / "game" / "repointed", voices);
    });
    KitRun run = RunKit({"apply", program, (root / "game").string()});
    EXPECT_TRUE(repoint.Finish());
    if (!repoint.Holds())
        GTEST_SKIP() << "fanotify can't hold the look at its open here, so the link may be re-pointed too late";
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_NE(run.err.find("voices.mrf: the archive can't be opened for reading and writing (Permission denied)"),
              std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_symlink(voices));
    EXPECT_EQ(std::distance(fs::directory_iterator(voices.parent_path()), fs::directory_iterator()), 1);
}

// An archive's link re-pointed after the look at a FIFO or a device: apply looks at what it leads
// to without opening it (an open would release a writer waiting on the FIFO, or start a device
// such as a watchdog), and refuses it.
TEST_F(ApplyAsRootTest, AnArchiveLinkToAFifoOrADeviceIsNeverOpened)
{
    fs::path voices = root / "game" / "sounds" / "German" / "voices.mrf";
    fs::path own = root / "game" / "own" / "voices.mrf";
    fs::create_directories(own.parent_path());
    fs::rename(voices, own);
    fs::create_symlink(own, voices);
    fs::path fifo = root / "game" / "fifo", device = root / "game" / "null";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    bool haveDevice = mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    GiveToPlayer(root / "game");
    for (const fs::path& node : {fifo, device}) {
        if (node == device && !haveDevice)
            continue;
        SCOPED_TRACE(node.string());
        WhenOpened repoint(own.string(), [&] {
            fs::create_symlink(node, root / "game" / "repointed");
            fs::rename(root / "game" / "repointed", voices);
        });
        WhenOpened opened(node.string(), [] {});
        KitRun run = RunKit({"apply", program, (root / "game").string()});
        EXPECT_TRUE(repoint.Finish());
        EXPECT_FALSE(opened.Finish()) << "apply opened " << node;
        EXPECT_EQ(run.exitCode, 1) << run.out;
        EXPECT_NE(run.err.find("voices.mrf: "), std::string::npos) << run.err;
        EXPECT_EQ(ReadFile(own).size(), fs::file_size(own));
        fs::remove(voices);
        fs::create_symlink(own, voices);
    }
}

// A hard link that the player made to a file of root's (where fs.protected_hardlinks is 0; made
// by root here, which stands for it wherever it is not). At an archive's name it is read and
// written only with the player's rights, which don't reach root's file: the step fails and the
// file keeps its bytes. At a payload file's name it is removed, and the new file is the folder
// owner's, never the file's it shared.
TEST_F(ApplyAsRootTest, AHardLinkToAFileOfRootsIsNeitherWrittenNorTheNewFilesOwner)
{
    GiveToPlayer(root / "game");
    fs::path sounds = root / "game" / "sounds" / "sounds.mrf";
    fs::copy_file(sounds, root / "roots-archive");
    fs::permissions(root / "roots-archive", static_cast<fs::perms>(0644));
    fs::rename(sounds, root / "players-archive");
    fs::create_hard_link(root / "roots-archive", sounds);
    WriteFile(root / "roots-file", "root's");
    fs::remove(root / "game" / "Read Me.txt");
    fs::create_hard_link(root / "roots-file", root / "game" / "Read Me.txt");
    std::string archiveBefore = ReadFile(root / "roots-archive");
    KitRun run = RunKit({"apply", program, (root / "game").string()});
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_NE(run.err.find("sounds.mrf: the archive can't be opened for reading and writing (Permission denied)"),
              std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(root / "roots-archive"), archiveBefore);

    fs::remove(sounds);
    fs::rename(root / "players-archive", sounds);
    run = RunKit({"apply", program, (root / "game").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadFile(root / "roots-file"), "root's");
    EXPECT_EQ(ReadFile(root / "game" / "Read Me.txt"), "readme");
    struct stat status;
    ASSERT_EQ(lstat((root / "game" / "Read Me.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, PLAYER);
    EXPECT_EQ(status.st_nlink, 1u);
    ASSERT_EQ(stat((root / "roots-file").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 0u);
}

// A small volume of its own for a folder of the payload (a tmpfs mounted there, as root): the
// look measures that volume, its bytes and its free files, and apply changes nothing when it is
// short of either.
TEST_F(ApplyAsRootTest, APayloadFolderOnASmallVolumeIsMeasuredOnItsOwn)
{
    struct Case {
        const char* options;
        std::string image;
        const char* words;
    };
    std::string manyFiles;
    for (int i = 0; i < 6; ++i)
        manyFiles += Record("Data\\f" + std::to_string(i) + ".dat", "x");
    const Case cases[] = {
        {"size=16k", Record("Read Me.txt", "readme") + Record("Data\\big.dat", std::string(64 * 1024, 'b')),
         "Data: not enough free space ("},
        {"nr_inodes=5", Record("Read Me.txt", "readme") + manyFiles, "Data: not enough free space (room for 4 more files"},
    };
    fs::create_directories(root / "game" / "Data");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        if (mount("tmpfs", (root / "game" / "Data").c_str(), "tmpfs", 0, c.options) != 0)
            GTEST_SKIP() << "can't mount a tmpfs here (" << std::strerror(errno) << "): needs root outside a confined container";
        std::string small = Write(Types(c.image));
        std::map<std::string, std::string> before = TreeOf(root / "game");
        KitRun run = RunKit({"apply", small, (root / "game").string()});
        KitRun check = RunKit({"check", small, (root / "game").string()});
        std::map<std::string, std::string> after = TreeOf(root / "game");
        umount2((root / "game" / "Data").c_str(), MNT_DETACH);
        EXPECT_EQ(run.exitCode, 1) << run.out;
        EXPECT_NE(run.err.find(c.words), std::string::npos) << run.err;
        EXPECT_EQ(after, before);
        EXPECT_EQ(check.exitCode, 1) << check.out;
    }
}
