// upgrade-kit's sound archive commands, run as a user would: archive list, archive append and
// sample-recordings.
#include "kit_run.h"
#include "scratch_folder.h"
#include "sound_archive_examples.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace {

// Joining both streams lets a test search for a message without caring which stream carried it,
// and lets LineCount take in everything the tool printed.
struct ToolRun {
    int exitCode;
    std::string output;   // stdout and stderr together
};

// The command line as one text, split at blanks: the scratch folder's paths hold none.
ToolRun RunTool(const std::string& arguments)
{
    // There is no quoting: quotes would reach the tool as ordinary characters, and an empty
    // argument can't be passed. Runs of blanks count as one separator.
    std::vector<std::string> args;
    std::istringstream words(arguments);
    for (std::string word; words >> word;)
        args.push_back(word);
    KitRun run = RunKit(args);
    // All of stdout comes before all of stderr, so the order of the text says nothing about the
    // order of printing between the two.
    return {run.exitCode, run.out + run.err};
}

// Counts newline characters, so a last line without one isn't counted: "error\n" gives 1, "error"
// gives 0. A test that expects 1 therefore also requires the message to end its line.
std::size_t LineCount(const std::string& text)
{
    std::size_t lines = 0;
    for (char c : text)
        lines += c == '\n';
    return lines;
}

// GoogleTest constructs the fixture anew for each test, so every test writes the archives and
// recordings it needs itself.
class UpgradeKitArchiveTest : public ::testing::Test {
protected:

    std::string Path(const std::string& name) const { return folder_ + "/" + name; }

    void WriteFile(const std::string& name, const Bytes& bytes) const
    {
        // Truncation matters where a test reuses a name: the malformed cases write 19 bytes to
        // bad.mrf right after 32, and leftover bytes would change what is being tested.
        std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // A file that can't be opened reads as empty, so comparing the result with a non-empty archive
    // fails the test instead of passing unnoticed.
    Bytes ReadFile(const std::string& name) const
    {
        std::ifstream in(Path(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    ScratchFolder scratch{"upgrade-kit-archive"};
    // Initialised from scratch, so it must stay declared after it: members are initialised in the
    // order of declaration.
    std::string folder_ = scratch.string();
};

TEST_F(UpgradeKitArchiveTest, ListShowsTheIndexOfAWellFormedArchive)
{
    WriteFile("sounds.mrf", ExampleArchive());
    ToolRun run = RunTool("archive list " + Path("sounds.mrf"));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("entryCount 2"), std::string::npos) << run.output;
    // The index takes 4 bytes for the count and 12 for each entry, so with two entries the data
    // starts at 4 + 2 * 12 = 28, and the second entry's at 28 + 100 = 128.
    EXPECT_NE(run.output.find("entry 0: entryId 0x7, dataOffset 28, dataSize 100"), std::string::npos);
    EXPECT_NE(run.output.find("entry 1: entryId 0x9, dataOffset 128, dataSize 50"), std::string::npos);
    EXPECT_NE(run.output.find("well-formed"), std::string::npos);
}

// The reason is the part of the tool's message that tells this defect from the others; exit code 1
// alone would not.
struct MalformedCase {
    const char* what;
    Bytes archive;
    const char* reason;
};

TEST_F(UpgradeKitArchiveTest, ListNamesWhatMakesAnArchiveMalformed)
{
    // Each case breaks one rule and keeps clear of the others. A count of 0x40000000 makes an
    // index of 12 * 2^30 bytes, which wraps to 0 in 32-bit arithmetic, so the size must be worked
    // out wider. With two entries the index ends at 28: data at 20 starts inside it, and data at
    // 28 of size 4 ends at 32, after the last entry's 30. With one entry of 4 bytes at 16 the file
    // should be 20 bytes long; the last two cases have 19 and 21.
    const MalformedCase cases[] = {
        {"shorter than entryCount", Bytes(2, 0), "ends inside entryCount"},
        {"no entries", Words({0}), "entryCount is 0 or less"},
        {"a negative count", Words({0xFFFFFFFF}), "entryCount is 0 or less"},
        {"the index cut short", Join({Words({0x40000000, 7, 16, 0}), Bytes(5, 0)}), "ends inside the index"},
        {"an entry starting inside the index", Join({Words({2, 7, 20, 4, 9, 28, 2}), Bytes(2, 0)}),
         "entry 0: an entry's data starts inside the index"},
        {"an entry ending after the last", Join({Words({2, 7, 28, 4, 9, 28, 2}), Bytes(4, 0)}),
         "entry 0: an entry's data ends after the last entry's"},
        {"the file ends before the last entry", Join({Words({1, 7, 16, 4}), Bytes(3, 0)}), "runs past the end of the file"},
        {"the file runs on past the last entry", Join({Words({1, 7, 16, 4}), Bytes(5, 0)}), "runs on past the last entry"},
    };
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile("bad.mrf", c.archive);
        ToolRun run = RunTool("archive list " + Path("bad.mrf"));
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.output.find(c.reason), std::string::npos) << run.output;
    }
}

// A whole RIFF/WAVE file of 48 bytes: PCM, 22,050 Hz, 8 bits, four samples.
Bytes SmallWave(std::uint16_t channels)
{
    // Numbers are little-endian: 0x22, 0x56 is 0x5622, or 22,050. The RIFF size of 40 is the whole
    // 48 bytes less the first 8, and the header's 44 bytes are followed by the 4 that the data
    // chunk announces.
    const unsigned char header[] = {'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'A', 'V', 'E',
                                    'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0,
                                    static_cast<unsigned char>(channels), 0, 0x22, 0x56, 0, 0,
                                    0x22, 0x56, 0, 0, 1, 0, 8, 0, 'd', 'a', 't', 'a', 4, 0, 0, 0};
    return Join({Bytes(header, header + sizeof header), Pattern(4, 0x80)});
}

// ExampleArchive with SmallWave(1) appended under 5, laid out as the append's rule says.
Bytes ExampleWithSmallWave()
{
    // A third entry lengthens the index by 12 bytes to 40, so the old data moves from 28 and 128
    // to 40 and 140. The new data follows at 140 + 50 = 190. Entries keep their order, with the
    // new one last although 5 is the smallest identifier.
    return Join({Words({3}), Words({7, 40, 100}), Words({9, 140, 50}), Words({5, 190, 48}),
                 DataOf7(), DataOf9(), SmallWave(1)});
}

TEST_F(UpgradeKitArchiveTest, AppendDoesWhatTheProgramDoes)
{
    WriteFile("sounds.mrf", ExampleArchive());
    WriteFile("five.wav", SmallWave(1));

    ToolRun run = RunTool("archive append " + Path("sounds.mrf") + " 0x5 " + Path("five.wav"));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.find("warning"), std::string::npos) << run.output;
    EXPECT_EQ(ReadFile("sounds.mrf"), ExampleWithSmallWave());

    // Decimal names the same identifier; it is there now, so nothing changes.
    run = RunTool("archive append " + Path("sounds.mrf") + " 5 " + Path("five.wav"));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("already holds entryId 0x5"), std::string::npos) << run.output;
    EXPECT_EQ(ReadFile("sounds.mrf"), ExampleWithSmallWave());
    // The tool's own reader must also accept what append wrote.
    EXPECT_EQ(RunTool("archive list " + Path("sounds.mrf")).exitCode, 0);
}

TEST_F(UpgradeKitArchiveTest, AppendTakesOnlyWholeWaveFilesAndNamesAnOddFormat)
{
    WriteFile("sounds.mrf", ExampleArchive());
    WriteFile("text.wav", Resource40());
    // One byte short of what its header announces, so a check of the opening tags alone would not
    // catch it.
    Bytes cut = SmallWave(1);
    cut.pop_back();
    WriteFile("cut.wav", cut);
    for (const char* name : {"text.wav", "cut.wav"}) {
        SCOPED_TRACE(name);
        ToolRun run = RunTool("archive append " + Path("sounds.mrf") + " 5 " + Path(name));
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.output.find(Path(name) + ": not a whole RIFF/WAVE file"), std::string::npos) << run.output;
        EXPECT_EQ(LineCount(run.output), 1u) << run.output;
        // Checked in each pass, since both passes use the same archive and the second relies on
        // the first having left it alone.
        EXPECT_EQ(ReadFile("sounds.mrf"), ExampleArchive());
    }

    // Stereo is appended as asked, with a warning; 0x83 is the plan's 16-bit recording 230.
    WriteFile("stereo.wav", SmallWave(2));
    ToolRun run = RunTool("archive append " + Path("sounds.mrf") + " 0x83 " + Path("stereo.wav"));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("warning: " + Path("stereo.wav") +
                              ": 8-bit PCM, 2 channels, 22050 Hz; the game's recordings (230) are 16-bit"),
              std::string::npos) << run.output;
}

TEST_F(UpgradeKitArchiveTest, ListRefusesRandomBytesBeforePrintingAnything)
{
    Bytes noise(100000);
    // A fixed seed gives the same bytes on every run. The arithmetic wraps at 32 bits, and the top
    // byte is taken because the low bits of such a generator repeat after short periods.
    std::uint32_t state = 12345;
    for (unsigned char& byte : noise) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<unsigned char>(state >> 24);
    }
    // This is the count's highest byte, so the count is at least 0x20000000 whatever the other
    // bytes are. Its index would need over 6 GB, which fixes the expected reason as the index
    // running past these 100,000 bytes.
    noise[3] = 0x20;  // a large positive entryCount, as random bytes often give
    WriteFile("noise.mrf", noise);
    ToolRun run = RunTool("archive list " + Path("noise.mrf"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(LineCount(run.output), 1u) << run.output;
    EXPECT_NE(run.output.find("not a well-formed sound archive: the file ends inside the index"),
              std::string::npos) << run.output;
}

TEST_F(UpgradeKitArchiveTest, AppendRefusalsLeaveEverythingAsItWas)
{
    WriteFile("sounds.mrf", ExampleArchive());
    WriteFile("five.wav", SmallWave(1));
    const std::string archive = Path("sounds.mrf");
    const std::string wave = Path("five.wav");
    // The identifiers cover no digits after 0x, a sign, 2^32 as the first value too large for 32
    // bits, a value whose low 32 bits would pass if cut down, and trailing letters. The rest lack
    // a file, an argument or a subcommand.
    const std::string refusals[] = {
        "archive append " + archive + " 0x " + wave,
        "archive append " + archive + " -1 " + wave,
        "archive append " + archive + " 4294967296 " + wave,
        "archive append " + archive + " 0x1FFFFFFFF " + wave,
        "archive append " + archive + " 12a " + wave,
        "archive append " + archive + " 5 " + Path("missing.wav"),
        "archive append " + archive + " 5",
        "archive append " + Path("missing.mrf") + " 5 " + wave,
        "archive list " + Path("missing.mrf"),
        "archive",
    };
    for (const std::string& arguments : refusals) {
        SCOPED_TRACE(arguments);
        ToolRun run = RunTool(arguments);
        // Any failing code will do, as the list mixes malformed command lines with files that
        // don't exist.
        EXPECT_NE(run.exitCode, 0);
        EXPECT_EQ(LineCount(run.output), 1u) << run.output;
    }
    EXPECT_EQ(ReadFile("sounds.mrf"), ExampleArchive());
    EXPECT_FALSE(std::filesystem::exists(Path("missing.mrf")));
    // Only sounds.mrf and five.wav may remain, so a temporary file left by a refused append would
    // show here.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), std::filesystem::directory_iterator()), 2);
}

TEST_F(UpgradeKitArchiveTest, AFolderGivenAsTheArchiveIsNamedForWhatItIs)
{
    // A sound recording leaves the folder as the only reason for append to fail.
    WriteFile("five.wav", SmallWave(1));
    std::filesystem::create_directory(Path("sounds.mrf"));
    for (const std::string& arguments :
         {"archive list " + Path("sounds.mrf"), "archive append " + Path("sounds.mrf") + " 5 " + Path("five.wav")}) {
        SCOPED_TRACE(arguments);
        ToolRun run = RunTool(arguments);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.output.find(Path("sounds.mrf") + ": a folder, not a file"), std::string::npos) << run.output;
    }
    EXPECT_TRUE(std::filesystem::is_empty(Path("sounds.mrf")));
}

// A plain TEST, because asking for help needs no files and so no scratch folder.
TEST(UpgradeKitHelpTest, EverySubcommandHasHelp)
{
    for (const char* arguments : {"archive --help", "archive list --help", "archive append --help",
                                  "sample-recordings --help"}) {
        SCOPED_TRACE(arguments);
        ToolRun run = RunTool(arguments);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_NE(run.output.find("usage: upgrade-kit"), std::string::npos);
    }
}

}  // namespace
