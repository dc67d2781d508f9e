// upgrade-kit inspect, extract and apply, run as built, on what needs no built program: their
// help, their usage errors, and files that are no Windows program. (Their runs on the build's own
// program are tests of the Windows build: tests/kit.)
#include "kit_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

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
    struct Case {
        std::vector<std::string> args;
        std::string reason;
    };
    const Case cases[] = {
        {{"inspect", (dir / "missing.exe").string()}, "No such file or directory"},
        {{"inspect", text.string()}, "shorter than a DOS header"},
        {{"extract", text.string(), (dir / "out").string()}, "shorter than a DOS header"},
        {{"apply", text.string(), dir.string()}, "shorter than a DOS header"},
    };
    for (const Case& c : cases) {
        KitRun run = RunKit(c.args);
        EXPECT_EQ(run.exitCode, 1) << c.args[0];
        EXPECT_NE(run.err.find(c.args[1] + ": " + c.reason), std::string::npos) << run.err;
    }
    EXPECT_FALSE(fs::exists(dir / "out"));
    fs::remove_all(dir);
}

}  // namespace
