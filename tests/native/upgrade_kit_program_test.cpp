// upgrade-kit inspect, extract and apply, run as built, on what needs no built program: their
// help, their usage errors, files that are no Windows program, and small programs built here byte
// by byte that the loader reads otherwise than a plain walk would, or whose payload breaks the
// rules of the build. (Their runs on the build's own program are tests of the Windows build:
// tests/kit.)
#include "carried_checksums.h"
#include "kit_run.h"
#include "pe_test_program.h"
#include "test_files.h"
#include "upgrade_plan.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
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

// One payload record: the name field (260 bytes, zero-filled after what is given), the size, the data.
std::string Record(const std::string& field, const std::string& data)
{
    std::string record = field.substr(0, 260);
    record.resize(260, '\0');
    for (int i = 0; i < 4; ++i)
        record.push_back(static_cast<char>(data.size() >> (8 * i)));
    return record + data;
}

const std::string GOOD_IMAGE = Record("Read Me.txt", "readme") + Record("Data\\a.dat", "abc");

// A built program in miniature: the six sample recordings under WAVE, a payload image under
// BINARY 261 and the table of their checksums under CHECKSUM 262, the directory sorted as
// resource compilers sort it.
class HandBuiltProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kit-hand-built-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        ASSERT_EQ(RunKit({"sample-recordings", (root / "recordings").string()}).exitCode, 0);
        for (std::size_t i = 0; i < UpgradePlanSteps; ++i) {
            std::uint16_t id = UpgradePlan[i].resourceId;
            waves.push_back({id, {1033}, ReadFile(root / "recordings" / (std::to_string(id) + ".wav"))});
        }
        std::sort(waves.begin(), waves.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
        fs::create_directories(root / "game");
    }
    void TearDown() override { fs::remove_all(root); }

public:
    std::vector<pe_test::TestType> Types(const std::string& image, std::vector<std::uint16_t> languages = {1033})
    {
        return {{"BINARY", 0, {{261, languages, image}}}, {"CHECKSUM", 0, {{262, {1033}, ChecksumTable(image)}}},
                {"WAVE", 0, waves}};
    }
    // What the build stores for image and the recordings.
    std::string ChecksumTable(const std::string& image) const
    {
        std::vector<CarriedChecksum> entries;
        for (const pe_test::TestEntry& wave : waves)
            entries.push_back(ChecksumOf(CarriedKind::Recording, wave.id, Bytes(wave.data),
                                         static_cast<std::uint32_t>(wave.data.size())));
        entries.push_back(ChecksumOf(CarriedKind::Payload, 261, Bytes(image), static_cast<std::uint32_t>(image.size())));
        std::string table(ChecksumTableBytes(entries.size()), '\0');
        WriteChecksumTable(entries.data(), entries.size(), reinterpret_cast<unsigned char*>(&table[0]));
        return table;
    }
    static const unsigned char* Bytes(const std::string& text)
    {
        return reinterpret_cast<const unsigned char*>(text.data());
    }
    std::string Write(const std::vector<pe_test::TestType>& types)
    {
        std::vector<unsigned char> file = pe_test::BuildProgramOfTypes(types);
        fs::path path = root / "program.exe";
        WriteFile(path, std::string(file.begin(), file.end()));
        return path.string();
    }

    fs::path root;
    std::vector<pe_test::TestEntry> waves;
};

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
    EXPECT_NE(check.out.find("\n  Data: a link leads out of the installation folder, to " +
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

    fs::create_directory_symlink(game, root / "moved back");
    run = RunKit({"apply", program, (root / "moved back").string()});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(RunKit({"verify", (root / "image.img").string(), game.string()}).exitCode, 0);
}

}  // namespace
