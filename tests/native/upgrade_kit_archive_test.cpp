// upgrade-kit's sound archive commands, run as a user would: archive list, archive append and
// sample-recordings.
#include "sound_archive_examples.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>

namespace {

struct ToolRun {
    int exitCode;
    std::string output;   // stdout and stderr together
};

ToolRun RunTool(const std::string& arguments)
{
    std::string command = std::string("'") + UPGRADE_KIT + "' " + arguments + " 2>&1";
    ToolRun run = {-1, ""};
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return run;
    char chunk[4096];
    std::size_t count;
    while ((count = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        run.output.append(chunk, count);
    int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::size_t LineCount(const std::string& text)
{
    std::size_t lines = 0;
    for (char c : text)
        lines += c == '\n';
    return lines;
}

class UpgradeKitArchiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char folder[] = "/tmp/upgrade_kit_archive_test.XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
    }

    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string Path(const std::string& name) const { return folder_ + "/" + name; }

    void WriteFile(const std::string& name, const Bytes& bytes) const
    {
        std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    Bytes ReadFile(const std::string& name) const
    {
        std::ifstream in(Path(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string folder_;
};

TEST_F(UpgradeKitArchiveTest, ListShowsTheIndexOfAWellFormedArchive)
{
    WriteFile("sounds.mrf", ExampleArchive());
    ToolRun run = RunTool("archive list " + Path("sounds.mrf"));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("entryCount 2"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("entry 0: entryId 0x00000007, dataOffset 28, dataSize 100"), std::string::npos);
    EXPECT_NE(run.output.find("entry 1: entryId 0x00000009, dataOffset 128, dataSize 50"), std::string::npos);
    EXPECT_NE(run.output.find("well-formed"), std::string::npos);
}

struct MalformedCase {
    const char* what;
    Bytes archive;
    const char* reason;
};

TEST_F(UpgradeKitArchiveTest, ListNamesWhatMakesAnArchiveMalformed)
{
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

TEST_F(UpgradeKitArchiveTest, AppendDoesWhatTheProgramDoes)
{
    WriteFile("sounds.mrf", ExampleArchive());
    WriteFile("five.wav", Resource40());

    ToolRun run = RunTool("archive append " + Path("sounds.mrf") + " 0x5 " + Path("five.wav"));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(ReadFile("sounds.mrf"), ExampleAppended());

    // Decimal names the same identifier; it is there now, so nothing changes.
    run = RunTool("archive append " + Path("sounds.mrf") + " 5 " + Path("five.wav"));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("already holds entryId 0x00000005"), std::string::npos) << run.output;
    EXPECT_EQ(ReadFile("sounds.mrf"), ExampleAppended());
    EXPECT_EQ(RunTool("archive list " + Path("sounds.mrf")).exitCode, 0);
}

TEST_F(UpgradeKitArchiveTest, AppendRefusalsLeaveEverythingAsItWas)
{
    WriteFile("sounds.mrf", ExampleArchive());
    WriteFile("five.wav", Resource40());
    const std::string archive = Path("sounds.mrf");
    const std::string wave = Path("five.wav");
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
        EXPECT_NE(run.exitCode, 0);
        EXPECT_EQ(LineCount(run.output), 1u) << run.output;
    }
    EXPECT_EQ(ReadFile("sounds.mrf"), ExampleArchive());
    EXPECT_FALSE(std::filesystem::exists(Path("missing.mrf")));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), std::filesystem::directory_iterator()), 2);
}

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
