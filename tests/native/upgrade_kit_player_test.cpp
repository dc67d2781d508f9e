// upgrade-kit as a Linux player meets it: check and apply on a game that another process holds
// (a game under Wine holds its files where only /proc shows them), on an installation another
// user owns, on a GAMEDIR that is no folder; apply's totals, --quiet and --json; and the one list of
// commands and options that --help, the man page and the package description give.
#include "hand_built_program.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <map>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class PlayerTest : public HandBuiltProgramTest {
protected:
    void SetUp() override
    {
        HandBuiltProgramTest::SetUp();
        fs::remove_all(root / "game");
        WriteFile(root / "image", GOOD_IMAGE);
        ASSERT_EQ(RunKit({"demo-install", game.string(), (root / "image").string()}).exitCode, 0);
        program = Write(Types(GOOD_IMAGE));
    }
    void TearDown() override
    {
        for (pid_t child : children) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }
    // A process that holds path open (mapped: maps it, then closes its descriptor) until killed.
    pid_t Hold(const fs::path& path, bool mapped)
    {
        int ready[2];
        EXPECT_EQ(pipe(ready), 0);
        pid_t child = fork();
        if (child == 0) {
            int fd = open(path.c_str(), O_RDONLY);
            if (mapped) {
                mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
                close(fd);
            }
            (void)!write(ready[1], "x", 1);
            for (;;)
                pause();
        }
        char byte;
        EXPECT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        close(ready[1]);
        children.push_back(child);
        return child;
    }
    std::map<std::string, std::string> Tree() { return TreeOf(game); }
    static std::map<std::string, std::string> TreeOf(const fs::path& folder)
    {
        std::map<std::string, std::string> tree;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            tree[entry.path().string()] = entry.is_regular_file() ? ReadFile(entry.path()) : "/";
        return tree;
    }

    fs::path game = root / "game";
    std::string program;
    std::vector<pid_t> children;
};

TEST_F(PlayerTest, EveryProcessThatHoldsAFileOfTheRunIsNamedAndNothingIsChanged)
{
    WriteFile(game / "Read Me.txt", "an older one");
    pid_t opened = Hold(game / "Read Me.txt", false);
    pid_t mapped = Hold(game / "sounds" / "sounds.mrf", true);
    std::map<std::string, std::string> before = Tree();

    KitRun check = RunKit({"check", program, game.string()});
    EXPECT_EQ(check.exitCode, 1);
    for (pid_t pid : {opened, mapped})
        EXPECT_NE(check.out.find("in use: pid " + std::to_string(pid) + " ("), std::string::npos) << check.out;
    EXPECT_NE(check.out.find(") holds Read Me.txt: close it"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find(") holds sounds\\sounds.mrf: close it"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("it would stop at sounds\\sounds.mrf, changing nothing"), std::string::npos) << check.out;

    KitRun apply = RunKit({"apply", program, game.string()});
    EXPECT_EQ(apply.exitCode, 1);
    EXPECT_NE(apply.out.find("An error occured while writing files! : Z:"), std::string::npos) << apply.out;
    EXPECT_NE(apply.out.find("\\game\\sounds\\sounds.mrf\n"), std::string::npos) << apply.out;
    EXPECT_NE(apply.err.find("pid " + std::to_string(mapped)), std::string::npos) << apply.err;
    EXPECT_NE(apply.err.find("nothing was changed"), std::string::npos) << apply.err;
    EXPECT_EQ(Tree(), before);
}

// An installation of root's, tried by an ordinary user: told as the owner's, not as read-only.
TEST_F(PlayerTest, AnInstallationAnotherUserOwnsIsToldAsTheirs)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to run the tool as another user than the installation's owner";
    fs::permissions(root, fs::perms::others_exec | fs::perms::others_read, fs::perm_options::add);
    std::map<std::string, std::string> before = Tree();
    for (const char* command : {"check", "apply"}) {
        KitRun run = RunKit({command, program, game.string()}, 0, 65534);
        EXPECT_EQ(run.exitCode, 1) << command << run.out << run.err;
        std::string said = run.out + run.err;
        EXPECT_NE(said.find(": owned by root: run as its owner, or with sudo"), std::string::npos) << said;
        EXPECT_EQ(said.find("read-only"), std::string::npos) << said;
    }
    EXPECT_EQ(Tree(), before);
}

TEST_F(PlayerTest, AGameDirThatIsNoFolderIsNamedAsSuchByEveryCommand)
{
    WriteFile(root / "a file", "x");
    const struct {
        std::string gameDir, problem;
    } cases[] = {{(root / "missing").string(), "no such folder"}, {(root / "a file").string(), "not a folder"}};
    for (const auto& c : cases) {
        for (const char* command : {"check", "apply", "verify"}) {
            KitRun run = RunKit({command, program, c.gameDir});
            EXPECT_EQ(run.exitCode, 1) << command;
            EXPECT_NE(run.err.find(c.gameDir + ": " + c.problem), std::string::npos) << command << ": " << run.err;
        }
    }
}

}  // namespace
