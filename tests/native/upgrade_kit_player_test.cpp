// upgrade-kit as a Linux player meets it: check and apply on a game that another process holds
// (a game under Wine holds its files where only /proc shows them), on an installation another
// user owns, on a GAMEDIR that is no folder; apply's totals, --quiet and --json; and the one list of
// commands and options that --help, the man page and the package description give.
#include "hand_built_program.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <map>
#include <sstream>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Each test gets its own copy of the demo game and an upgrade program whose recorded image is the
// one the game was installed from, so an upgrade succeeds unless the test itself puts something in
// its way.
class PlayerTest : public HandBuiltProgramTest {
protected:
    void SetUp() override
    {
        HandBuiltProgramTest::SetUp();
        // demo-install must build the game from the image alone, so whatever stands at that path
        // goes first; remove_all is no error when nothing is there.
        fs::remove_all(root / "game");
        WriteFile(root / "image", GOOD_IMAGE);
        ASSERT_EQ(RunKit({"demo-install", game.string(), (root / "image").string()}).exitCode, 0);
        program = Write(Types(GOOD_IMAGE));
    }
    void TearDown() override
    {
        for (pid_t child : children) {
            // The children sleep for ever, so they have to be killed; waitpid then reaps them, so
            // that no zombie keeps a pid.
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }
    // A process that holds path open (mapped: maps it, then closes its descriptor) until killed.
    pid_t Hold(const fs::path& path, bool mapped)
    {
        // The child writes one byte once it has the file open or mapped, and the parent waits for
        // it. Without the pipe, the tool could look for holders before there are any.
        int ready[2];
        EXPECT_EQ(pipe(ready), 0);
        pid_t child = fork();
        if (child == 0) {
            int fd = open(path.c_str(), O_RDONLY);
            if (mapped) {
                // A mapping outlives the descriptor it was made from, so after the close the file
                // is held by the mapping alone and is no longer among the process's open
                // descriptors.
                mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
                close(fd);
            }
            (void)!write(ready[1], "x", 1);
            // The forked child must not return from here, or it would run the rest of the test as
            // a second copy.
            for (;;)
                pause();
        }
        char byte;
        EXPECT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        close(ready[1]);
        // TearDown ends only the processes listed here.
        children.push_back(child);
        return child;
    }
    std::map<std::string, std::string> Tree() { return TreeOf(game); }
    // Maps each path to its content, or to "/" for a folder, so comparing two trees shows files
    // and folders added, removed or changed. Times and permissions are not compared.
    static std::map<std::string, std::string> TreeOf(const fs::path& folder)
    {
        std::map<std::string, std::string> tree;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            tree[entry.path().string()] = entry.is_regular_file() ? ReadFile(entry.path()) : "/";
        return tree;
    }

    // Initialised while the fixture is constructed, before SetUp runs, so root must have its value
    // by then.
    fs::path game = root / "game";
    std::string program;
    std::vector<pid_t> children;
};

TEST_F(PlayerTest, EveryProcessThatHoldsAFileOfTheRunIsNamedAndNothingIsChanged)
{
    // The file has to exist before it can be held, and its older text would show in the tree if
    // the run replaced it.
    WriteFile(game / "Read Me.txt", "an older one");
    pid_t opened = Hold(game / "Read Me.txt", false);
    pid_t mapped = Hold(game / "sounds" / "sounds.mrf", true);
    std::map<std::string, std::string> before = Tree();

    KitRun check = RunKit({"check", program, game.string()});
    EXPECT_EQ(check.exitCode, 1);
    // Both ways of holding must be found: the first process has an open descriptor, the second
    // only a mapping.
    for (pid_t pid : {opened, mapped})
        EXPECT_NE(check.out.find("in use: pid " + std::to_string(pid) + " ("), std::string::npos) << check.out;
    EXPECT_NE(check.out.find(") holds Read Me.txt: close it"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find(") holds sounds\\sounds.mrf: close it"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("it would stop at sounds\\sounds.mrf, changing nothing"), std::string::npos) << check.out;

    KitRun apply = RunKit({"apply", program, game.string()});
    EXPECT_EQ(apply.exitCode, 1);
    // Only the start and the end of the path are matched, since the folder between them is the
    // test's own. The newline after sounds.mrf shows that the path ends there.
    EXPECT_NE(apply.out.find("An error occured while writing files! : Z:"), std::string::npos) << apply.out;
    EXPECT_NE(apply.out.find("\\game\\sounds\\sounds.mrf\n"), std::string::npos) << apply.out;
    EXPECT_NE(apply.err.find("pid " + std::to_string(mapped)), std::string::npos) << apply.err;
    EXPECT_NE(apply.err.find("nothing was changed"), std::string::npos) << apply.err;
    // The tree was taken before check, so this covers both commands. Read Me.txt must still have
    // its older text.
    EXPECT_EQ(Tree(), before);
}

// An installation of root's, tried by an ordinary user: told as the owner's, not as read-only.
TEST_F(PlayerTest, AnInstallationAnotherUserOwnsIsToldAsTheirs)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to run the tool as another user than the installation's owner";
    // The other user must be able to pass through root to reach the game; otherwise the run would
    // fail on that folder and not on the ownership under test.
    fs::permissions(root, fs::perms::others_exec | fs::perms::others_read, fs::perm_options::add);
    std::map<std::string, std::string> before = Tree();
    for (const char* command : {"check", "apply"}) {
        KitRun run = RunKit({command, program, game.string()}, 0, 65534);
        EXPECT_EQ(run.exitCode, 1) << command << run.out << run.err;
        // The streams are joined because the wording matters here, not which of them carries it.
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

// The order of the runs matters: the first apply adds the archive entries, the later ones find
// them there, and verify needs the finished upgrade before a.dat is changed.
TEST_F(PlayerTest, ApplyEndsWithItsTotalsAndCheckApplyAndVerifyAnswerInJson)
{
    KitRun check = RunKit({"check", "--json", program, game.string()});
    EXPECT_EQ(check.exitCode, 0) << check.out;
    nlohmann::json checked = nlohmann::json::parse(check.out);
    EXPECT_TRUE(checked["wouldSucceed"].get<bool>());
    EXPECT_EQ(checked["stopsAt"], "");
    EXPECT_EQ(checked["lines"].back(), "the upgrade would succeed");

    KitRun first = RunKit({"apply", program, game.string()});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_NE(first.out.find("wrote "), std::string::npos);
    EXPECT_NE(first.out.find("Varnhold Upgrade successfully installed!\n2 files written, 9 bytes, 0 folders made; "
                             "sounds\\German\\voices.mrf: 1 entry added, 0 already there; sounds\\sounds.mrf: 5 "
                             "entries added, 0 already there\n"), std::string::npos) << first.out;
    KitRun quiet = RunKit({"apply", "--quiet", program, game.string()});
    EXPECT_EQ(quiet.exitCode, 0);
    // Compared whole, so --quiet must drop both the "wrote" lines and the totals.
    EXPECT_EQ(quiet.out, "Varnhold Upgrade successfully installed!\n");
    KitRun again = RunKit({"apply", program, "--json", game.string()});
    EXPECT_EQ(again.exitCode, 0);
    nlohmann::json applied = nlohmann::json::parse(again.out);
    EXPECT_TRUE(applied["succeeded"].get<bool>());
    // Files are written again on every run, so the count stays 2, while the five sounds.mrf
    // entries the first run added now count as already there.
    EXPECT_EQ(applied["filesWritten"], 2);
    EXPECT_EQ(applied["archives"][1]["path"], "sounds\\sounds.mrf");
    EXPECT_EQ(applied["archives"][1]["alreadyThere"], 5);

    nlohmann::json verified = nlohmann::json::parse(RunKit({"verify", "--json", program, game.string()}).out);
    EXPECT_TRUE(verified["matches"].get<bool>());
    EXPECT_EQ(verified["files"], 2);
    EXPECT_TRUE(verified["recordingsChecked"].get<bool>());
    WriteFile(game / "Data" / "a.dat", "changed");
    KitRun differs = RunKit({"verify", "--json", program, game.string()});
    EXPECT_EQ(differs.exitCode, 1);
    EXPECT_EQ(nlohmann::json::parse(differs.out)["differing"], nlohmann::json::array({"Data\\a.dat"}));

    KitRun missing = RunKit({"apply", "--json", program, (root / "missing").string()});
    EXPECT_EQ(missing.exitCode, 1);
    // A failed run must still print JSON on its standard output, or parse would throw.
    EXPECT_FALSE(nlohmann::json::parse(missing.out)["succeeded"].get<bool>());
}

TEST_F(PlayerTest, ADamagedCopyIsNamedInThePlayersWordsFirst)
{
    std::string bytes = ReadFile(program);
    std::size_t at = bytes.find("readme");
    ASSERT_NE(at, std::string::npos);
    // One letter changes case and the length stays the same, so everything after it keeps its
    // offset and only the content differs.
    bytes[at] = 'R';
    WriteFile(program, bytes);
    for (const char* command : {"check", "apply", "verify"}) {
        KitRun run = RunKit({command, program, game.string()});
        EXPECT_EQ(run.exitCode, 1) << command;
        // rfind from position 0 that returns 0 means "starts with": the player's words come first,
        // and the path and the detail follow them.
        EXPECT_EQ(run.err.rfind(std::string("upgrade-kit ") + command + ": this copy of the upgrade is damaged: "
                                "download it again (" + program + ": ", 0), 0u) << run.err;
    }
}

// The forms of --help (after its two lines of usage, up to each summary), of each command's own
// help ("usage: upgrade-kit FORM" and the lines under it that begin with the tool's name), of the
// man page (each .B line that follows .TP) and the package description's list of commands.
std::vector<std::string> FormsOfTopLevelHelp(const std::string& help)
{
    std::vector<std::string> forms;
    std::istringstream lines(help);
    std::string line;
    while (std::getline(lines, line)) {
        // A form is indented by two to five spaces; six or more mark a summary. "  check GAMEDIR"
        // would give "check GAMEDIR".
        if (line.rfind("  ", 0) == 0 && line.rfind("      ", 0) != 0)
            forms.push_back(line.substr(2));
    }
    return forms;
}

std::vector<std::string> FormsOfTheManPage(const std::string& page)
{
    std::vector<std::string> forms;
    std::istringstream lines(page);
    std::string line, previous;
    bool inCommands = false;
    while (std::getline(lines, line)) {
        if (line.rfind(".SH", 0) == 0)
            inCommands = line == ".SH COMMANDS";
        if (inCommands && previous == ".TP" && line.rfind(".B ", 0) == 0) {
            std::string form;
            for (std::size_t i = 3; i < line.size(); ++i) {
                // The page writes a hyphen as a backslash and a hyphen; skipping the backslash
                // turns "\-\-json" into "--json", as --help prints it.
                if (line.compare(i, 2, "\\-") == 0)
                    ++i;
                form += line[i];
            }
            forms.push_back(form);
        }
        previous = line;
    }
    return forms;
}

TEST(OneVoiceTest, HelpTheManPageAndThePackageListTheSameCommandsFormsAndOptions)
{
    KitRun help = RunKit({"--help"});
    ASSERT_EQ(help.exitCode, 0);
    std::vector<std::string> forms = FormsOfTopLevelHelp(help.out);
    // A lower bound, so that lists which all came out empty cannot pass as equal.
    ASSERT_GE(forms.size(), 14u) << help.out;

    std::vector<std::string> own;
    for (const std::string& form : forms) {
        std::string name = form.substr(0, form.find(' '));
        // One command's help gives all its forms at once, so its further forms are skipped. This
        // relies on --help listing the forms of a command next to each other.
        if (!own.empty() && own.back().rfind(name + " ", 0) == 0)
            continue;
        std::istringstream lines(RunKit({name, "--help"}).out);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.rfind("usage: upgrade-kit ", 0) == 0)
                own.push_back(line.substr(19));
            else if (line.rfind("       upgrade-kit ", 0) == 0)
                own.push_back(line.substr(19));
        }
    }
    // Vectors are compared in order, so a command that moves in one place must move in the others
    // too.
    EXPECT_EQ(forms, own);
    EXPECT_EQ(forms, FormsOfTheManPage(ReadFile(fs::path(SOURCE_DIR) / "tools/upgrade-kit/debian/upgrade-kit.1")));

    std::string package = ReadFile(fs::path(SOURCE_DIR) / "cmake/KitPackage.cmake");
    // If "Commands: " is not found, substr throws and the test fails.
    std::string listed = package.substr(package.find("Commands: "));
    listed = listed.substr(0, listed.find('"'));
    std::string names;
    for (const std::string& form : forms) {
        std::string name = form.substr(0, form.find(' '));
        // The space before and the comma after make this a match on whole names, so a name that is
        // part of a longer one is still added.
        if (names.find(" " + name + ",") == std::string::npos)
            names += " " + name + ",";
    }
    std::replace(listed.begin(), listed.end(), '\n', ' ');
    // The last comma gives way to a full stop: " check, apply," becomes "Commands: check, apply."
    EXPECT_EQ("Commands:" + names.substr(0, names.size() - 1) + ".", listed);
}

}  // namespace
