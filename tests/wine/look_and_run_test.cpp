// The look before the run against what other programs do to the installation's files under Wine,
// with real holders (file_user): the game running from a payload path, a file and an archive that
// another process maps and then closes, a hold let go while the look waits, a writer that shares
// writes only, and a folder swapped for a link after the look; and a second run over files that
// hold their bytes already. Each checks the disk afterwards: nothing changed where the look
// refused the run, every file whole where it ran, nothing written through the link.
#include "look_and_run.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

namespace {

std::string BesideThisProgram(const char* name)
{
    char self[MAX_PATH];
    GetModuleFileNameA(NULL, self, sizeof self);
    std::string path = self;
    return path.substr(0, path.rfind('\\') + 1) + name;
}

// file_user in a mode, started as program (its own copy elsewhere, for "run"), until it is let go.
class FileUser {
public:
    FileUser(const std::string& mode, const std::string& path, const std::string& program = "",
             const std::string& limitMs = "")
    {
        std::string events = "look_and_run_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++Count);
        ready_ = CreateEventA(NULL, TRUE, FALSE, (events + "_ready").c_str());
        release_ = CreateEventA(NULL, TRUE, FALSE, (events + "_release").c_str());
        std::string exe = program.empty() ? BesideThisProgram("file_user.exe") : program;
        std::string command = "\"" + exe + "\" " + mode + " \"" + path + "\" " + events + "_ready " + events +
                              "_release " + limitMs;
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        started_ = CreateProcessA(exe.c_str(), &command[0], NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process_) &&
                   WaitForSingleObject(ready_, 10000) == WAIT_OBJECT_0;
    }
    ~FileUser() { LetGo(); }
    bool Using() const { return started_; }
    void LetGo()
    {
        if (!started_)
            return;
        SetEvent(release_);
        WaitForSingleObject(process_.hProcess, 10000);
        CloseHandle(process_.hProcess);
        CloseHandle(process_.hThread);
        started_ = false;
    }

private:
    static int Count;
    HANDLE ready_;
    HANDLE release_;
    PROCESS_INFORMATION process_ = {};
    bool started_ = false;
};

int FileUser::Count;

TEST(LookAndRunTest, TheGameRunningFromItsPayloadPathStopsTheRunBeforeAnyChange)
{
    TestInstallation install = MakeTestInstallation("running", BesideThisProgram("file_user.exe"));
    DiskState before = ReadDisk(install.folder);
    FileUser game("run", "-", install.folder + "Bin\\Varnhold.exe");
    ASSERT_TRUE(game.Using());
    LookAndRunResult result = LookAndRun(install);
    EXPECT_FALSE(result.looked);
    EXPECT_EQ(result.finding.obstacle, Obstacle::FileInUse);
    EXPECT_STREQ(result.finding.name, "Bin\\Varnhold.exe");
    EXPECT_EQ(ReadDisk(install.folder), before);
}

// Another process maps the file and closes its handle: the file opens for writing, but the cut
// to its new length (and a move over it) would fail.
TEST(LookAndRunTest, AMappedFileOrArchiveStopsTheRunBeforeAnyChange)
{
    const struct {
        const char* name;
        const char* mapped;
        Obstacle obstacle;
    } cases[] = {
        {"mapped-file", "Data\\long.dat", Obstacle::FileInUse},
        {"mapped-archive", TEST_ARCHIVE, Obstacle::ArchiveInUse},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestInstallation install = MakeTestInstallation(c.name);
        DiskState before = ReadDisk(install.folder);
        FileUser reader("map", install.folder + c.mapped);
        ASSERT_TRUE(reader.Using());
        LookAndRunResult result = LookAndRun(install);
        EXPECT_FALSE(result.looked);
        EXPECT_EQ(result.finding.obstacle, c.obstacle);
        EXPECT_STREQ(result.finding.name, c.mapped);
        EXPECT_EQ(ReadDisk(install.folder), before);
    }
}

// A backup tool or an indexer that holds a file without sharing and lets go within the writes'
// wait: the look waits as the writes would, and the run goes whole.
TEST(LookAndRunTest, ABriefHoldLetGoDuringTheLookIsWaitedOut)
{
    for (const char* held : {TEST_ARCHIVE, "Data\\long.dat"}) {
        SCOPED_TRACE(held);
        TestInstallation install = MakeTestInstallation(std::string("brief-") + (held[0] == 'S' ? "archive" : "file"));
        DiskState before = ReadDisk(install.folder);
        FileUser scanner("hold", install.folder + held, "", "600");
        ASSERT_TRUE(scanner.Using());
        LookAndRunResult result = LookAndRun(install);
        EXPECT_TRUE(result.looked) << static_cast<int>(result.finding.obstacle);
        EXPECT_TRUE(result.ran);
        EXPECT_EQ(ReadDisk(install.folder), AfterAWholeRun(before, install));
    }
}

// The look takes a folder's names from one list of it once a few of them were new: a payload name
// that is another file's short 8.3 alias, or a name there in another case, is that file all the
// same, and a file held there stops the run before any change.
// Makes the file at path, a long name, and gives the short 8.3 alias of its name ("" where it has
// none of its own).
std::string MakeFileWithItsAlias(const std::string& path)
{
    WriteTestText(path, "the old file");
    char shortPath[MAX_PATH];
    if (GetShortPathNameA(path.c_str(), shortPath, sizeof shortPath) == 0)
        return "";
    std::string alias = std::strrchr(shortPath, '\\') + 1;
    return alias != path.substr(path.rfind('\\') + 1) ? alias : "";
}

TEST(LookAndRunTest, AFileNamedByItsShortAliasOrInAnotherCaseIsLookedAt)
{
    TestInstallation install = MakeTestInstallation("alias");
    std::string longName = install.folder + "Data\\A Long File Name.dat";
    std::string alias = MakeFileWithItsAlias(longName);
    ASSERT_NE(alias, "");
    for (const char* made : {"Data\\new 1.dat", "Data\\new 2.dat", "Data\\new 3.dat"})
        install.payload.push_back({made, "a new file"});
    for (const std::string& name : {"Data\\" + alias, std::string("Data\\a LONG file NAME.dat")}) {
        SCOPED_TRACE(name);
        install.payload.push_back({name, "new"});
        DiskState before = ReadDisk(install.folder);
        FileUser holder("hold", longName);
        ASSERT_TRUE(holder.Using());
        LookAndRunResult result = LookAndRun(install);
        EXPECT_FALSE(result.looked);
        EXPECT_EQ(result.finding.obstacle, Obstacle::FileInUse);
        EXPECT_EQ(std::string(result.finding.name), name);
        holder.LetGo();
        EXPECT_EQ(ReadDisk(install.folder), before);
        install.payload.pop_back();
    }
}

// The archive as it was before the run appended to it, for another run.
void WriteTheOldArchive(const TestInstallation& install)
{
    Bytes archive = ExampleArchive();
    WriteTestText(install.folder + TEST_ARCHIVE, std::string(archive.begin(), archive.end()));
}

// A last-write time long past, which a write of the file moves on.
const FILETIME LONG_AGO = {0, 0x01B00000};

bool SetWrittenLongAgo(const std::string& path)
{
    HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                              OPEN_EXISTING, 0, NULL);
    bool set = file != INVALID_HANDLE_VALUE && SetFileTime(file, NULL, NULL, &LONG_AGO);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    return set;
}

bool WrittenSinceLongAgo(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    return GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) &&
           CompareFileTime(&data.ftLastWriteTime, &LONG_AGO) != 0;
}

// A second run over files that hold their new bytes already leaves them as they are, and writes
// every other: one byte off, a file with a second name (which its write makes a file of its own),
// one that a writer keeps the look from reading, and a file that two of the payload's names name,
// by one spelling twice or by its short alias, whose bytes depend on both writes.
TEST(LookAndRunTest, AFileThatHoldsItsDataAlreadyIsLeftAsItIs)
{
    TestInstallation install = MakeTestInstallation("in_place");
    std::string longName = install.folder + "Data\\A Long File Name.dat";
    std::string alias = MakeFileWithItsAlias(longName);
    ASSERT_NE(alias, "");
    install.payload = {{"Bin\\Varnhold.exe", "the new program"},
                       {"Data\\one byte off.dat", "new data"},
                       {"Data\\linked.dat", "linked data"}};
    ASSERT_TRUE(LookAndRun(install).ran);
    WriteTestText(install.folder + "Data\\one byte off.dat", "new dat!");
    ASSERT_TRUE(CreateHardLinkA((install.folder + "Data\\other name.dat").c_str(),
                                (install.folder + "Data\\linked.dat").c_str(), NULL));
    for (const PayloadFile& file : install.payload)
        ASSERT_TRUE(SetWrittenLongAgo(install.folder + file.name));
    WriteTheOldArchive(install);
    DiskState before = ReadDisk(install.folder);
    ASSERT_TRUE(LookAndRun(install).ran);
    EXPECT_FALSE(WrittenSinceLongAgo(install.folder + "Bin\\Varnhold.exe"));
    EXPECT_TRUE(WrittenSinceLongAgo(install.folder + "Data\\one byte off.dat"));
    EXPECT_TRUE(WrittenSinceLongAgo(install.folder + "Data\\linked.dat"));
    EXPECT_EQ(ReadDisk(install.folder), AfterAWholeRun(before, install));

    // A writer that shares writes but not reads keeps the look from reading the file: it is
    // written, as any file the look can't read.
    WriteTheOldArchive(install);
    ASSERT_TRUE(SetWrittenLongAgo(install.folder + "Bin\\Varnhold.exe"));
    {
        FileUser writer("write", install.folder + "Bin\\Varnhold.exe");
        ASSERT_TRUE(writer.Using());
        ASSERT_TRUE(LookAndRun(install).ran);
    }
    EXPECT_TRUE(WrittenSinceLongAgo(install.folder + "Bin\\Varnhold.exe"));
    EXPECT_EQ(ReadTestFile(install.folder + "Bin\\Varnhold.exe"), "the new program");

    // Two names of the payload name one file: whichever bytes it holds before, it ends with the
    // later name's. (A file's short alias is a name of another file's, which the rewrite refuses
    // to write by: the look refuses the run, and nothing changes.)
    struct {
        std::string later;
        const char* holds;
        bool runs;
    } const cases[] = {{"Data\\a long FILE name.dat", "the later bytes", true},
                       {"Data\\a long FILE name.dat", "the earlier bytes", true},
                       {"Data\\" + alias, "the later bytes", false}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.later + " over " + each.holds);
        WriteTestText(longName, each.holds);
        WriteTheOldArchive(install);
        install.payload = {{"Data\\A Long File Name.dat", "the earlier bytes"}, {each.later, "the later bytes"}};
        DiskState unchanged = ReadDisk(install.folder);
        LookAndRunResult result = LookAndRun(install);
        EXPECT_EQ(result.ran, each.runs);
        if (result.ran) {
            EXPECT_EQ(ReadTestFile(longName), "the later bytes");
        } else {
            EXPECT_EQ(result.finding.obstacle, Obstacle::OtherAtFileName);
            EXPECT_EQ(std::string(result.finding.name), each.later);
            EXPECT_EQ(ReadDisk(install.folder), unchanged);
        }
    }
}

std::string SwappedInstall;

// The folder of the player's choice, outside the installation: beside it.
std::string ChosenFolder()
{
    return SwappedInstall.substr(0, SwappedInstall.size() - 1) + "_chosen";
}

// What a player could do from Linux, where Wine's folder holds don't reach: Data moved away and
// a link to a folder of their choice put in its place. (On Windows the look's hold refuses the
// rename itself.)
void SwapDataForALink()
{
    std::string data = UnixPathOf(SwappedInstall + "Data");
    std::string chosen = UnixPathOf(ChosenFolder());
    RunUnixShell("mv '" + data + "' '" + data + ".away' && mkdir '" + chosen + "' && ln -s '" + chosen + "' '" + data +
                 "'");
    WaitUntilThere(SwappedInstall + "Data.away");
    WaitUntilThere(SwappedInstall + "Data");
}

TEST(LookAndRunTest, AFolderSwappedForALinkAfterTheLookIsNotFollowed)
{
    TestInstallation install = MakeTestInstallation("swapped");
    ASSERT_FALSE(UnixPathOf(install.folder).empty());
    SwappedInstall = install.folder;
    DiskState data = ReadDisk(install.folder + "Data\\");
    LookAndRunResult result = LookAndRun(install, SwapDataForALink);
    EXPECT_TRUE(result.looked);
    ASSERT_NE(GetFileAttributesA((ChosenFolder() + "\\").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(result.ran);
    EXPECT_EQ(ReadDisk(ChosenFolder() + "\\"), DiskState());
    EXPECT_EQ(ReadDisk(install.folder + "Data.away\\"), data);
}

// As above, with the chosen folder holding a copy of Data: the run finds the game's files through
// the link and rewrites none of them, where a file's own resolved path would speak for its folder.
void SwapDataForALinkToACopy()
{
    std::string data = UnixPathOf(SwappedInstall + "Data");
    std::string chosen = UnixPathOf(ChosenFolder());
    RunUnixShell("mv '" + data + "' '" + data + ".away' && cp -a '" + data + ".away' '" + chosen + "' && ln -s '" +
                 chosen + "' '" + data + "'");
    WaitUntilThere(SwappedInstall + "Data.away");
    WaitUntilThere(SwappedInstall + "Data");
}

TEST(LookAndRunTest, AFolderSwappedForALinkToACopyOfItIsNotWrittenThrough)
{
    TestInstallation install = MakeTestInstallation("swapped-copy");
    ASSERT_FALSE(UnixPathOf(install.folder).empty());
    SwappedInstall = install.folder;
    DiskState data = ReadDisk(install.folder + "Data\\");
    ASSERT_NE(data, DiskState());
    LookAndRunResult result = LookAndRun(install, SwapDataForALinkToACopy);
    EXPECT_TRUE(result.looked);
    EXPECT_FALSE(result.ran);
    EXPECT_EQ(ReadDisk(ChosenFolder() + "\\"), data);
    EXPECT_EQ(ReadDisk(install.folder + "Data.away\\"), data);
}

}  // namespace
