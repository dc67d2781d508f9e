// The sound archive append on disk: the example byte for byte, the edge cases of the index and the
// data region, and failed writes that must leave the archive as it was.
#include "scratch_folder.h"
#include "sound_archive_examples.h"
#include "sound_archive_file.h"
#include "sound_archive_format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class SoundArchiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        archive_ = folder_ + "/sounds.mrf";
    }

    void WriteArchive(const Bytes& bytes)
    {
        std::ofstream out(archive_, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good());
    }

    Bytes ReadArchive() const
    {
        std::ifstream in(archive_, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Names in the folder: after any append, the archive alone (no temporary file left over).
    std::set<std::string> FolderNames() const
    {
        std::set<std::string> names;
        for (const auto& item : std::filesystem::directory_iterator(folder_))
            names.insert(item.path().filename().string());
        return names;
    }

    SoundAppendResult Append(std::uint32_t entryId, const Bytes& resource)
    {
        return AppendSoundArchiveEntry(archive_.c_str(), entryId, resource.data(), resource.size());
    }

    ScratchFolder scratch{"sound-archive"};
    std::string folder_ = scratch.string();
    std::string archive_;
};

const std::set<std::string> ARCHIVE_ONLY = {"sounds.mrf"};

TEST_F(SoundArchiveTest, WorkedExampleByteForByte)
{
    WriteArchive(ExampleArchive());
    ASSERT_EQ(ExampleArchive().size(), 178u);

    EXPECT_EQ(Append(5, Resource40()), SoundAppendResult::Appended);
    EXPECT_EQ(ReadArchive(), ExampleAppended());
    EXPECT_EQ(ReadArchive().size(), 230u);
    EXPECT_EQ(FolderNames(), ARCHIVE_ONLY);

    // Either identifier is now found in the scan, and nothing is written.
    EXPECT_EQ(Append(9, Pattern(3, 0)), SoundAppendResult::AlreadyPresent);
    EXPECT_EQ(Append(5, Resource40()), SoundAppendResult::AlreadyPresent);
    EXPECT_EQ(ReadArchive(), ExampleAppended());
    EXPECT_EQ(FolderNames(), ARCHIVE_ONLY);
}

struct AppendCase {
    const char* what;
    Bytes archive;
    std::uint32_t entryId;
    Bytes resource;
    SoundAppendResult result;
    Bytes after;   // empty: the archive must be byte for byte as before
};

// Three entries whose data stand out of identifier order with gaps (bytes 0xEE) between them.
Bytes ArchiveWithGaps()
{
    return Join({
        Words({3}),
        Words({0x30, 44, 10}),   // after a gap of 4 behind the index (40)
        Words({0x10, 60, 6}),    // after a gap of 6
        Words({0x20, 70, 4}),    // after a gap of 4; ends last, at 74
        Bytes(4, 0xEE), Pattern(10, 0x30), Bytes(6, 0xEE), Pattern(6, 0x10), Bytes(4, 0xEE), Pattern(4, 0x20),
    });
}

Bytes OneEntry(std::uint32_t entryId)
{
    return Join({Words({1, entryId, 16, 10}), Pattern(10, 0xA0)});
}

std::vector<AppendCase> AppendCases()
{
    const Bytes example = ExampleArchive();
    const Bytes threeEntries = Join({Words({3, 7, 40, 1, 8, 41, 2, 9, 43, 3}), Pattern(6, 0xC0)});
    return {
        {"identifier of the first entry", example, 7, Resource40(), SoundAppendResult::AlreadyPresent, {}},
        {"identifier of the middle entry", threeEntries, 8, Pattern(5, 0), SoundAppendResult::AlreadyPresent, {}},
        {"identifier of the last entry", example, 9, Resource40(), SoundAppendResult::AlreadyPresent, {}},
        {"one entry", OneEntry(4), 3, Pattern(6, 0x60), SoundAppendResult::Appended,
         Join({Words({2, 4, 28, 10, 3, 38, 6}), Pattern(10, 0xA0), Pattern(6, 0x60)})},
        {"a resource of size 0: an empty entry at E + 12, 12 bytes more", OneEntry(4), 3, {},
         SoundAppendResult::Appended, Join({Words({2, 4, 28, 10, 3, 38, 0}), Pattern(10, 0xA0)})},
        {"gaps and order kept, moved by 12", ArchiveWithGaps(), 0x40, Pattern(3, 0x40), SoundAppendResult::Appended,
         Join({Words({4, 0x30, 56, 10, 0x10, 72, 6, 0x20, 82, 4, 0x40, 86, 3}),
               Bytes(4, 0xEE), Pattern(10, 0x30), Bytes(6, 0xEE), Pattern(6, 0x10), Bytes(4, 0xEE), Pattern(4, 0x20),
               Pattern(3, 0x40)})},
        {"the same low bits, another high bit", OneEntry(0x10000038), 0x00000038, Pattern(2, 0),
         SoundAppendResult::Appended, Join({Words({2, 0x10000038, 28, 10, 0x38, 38, 2}), Pattern(10, 0xA0), Pattern(2, 0)})},
        {"the same high bit, other low bits", OneEntry(0x10000038), 0x10000039, Pattern(2, 0),
         SoundAppendResult::Appended, Join({Words({2, 0x10000038, 28, 10, 0x10000039, 38, 2}), Pattern(10, 0xA0), Pattern(2, 0)})},
        {"only the top bit differs", OneEntry(0x10000038), 0x90000038, Pattern(2, 0),
         SoundAppendResult::Appended, Join({Words({2, 0x10000038, 28, 10, 0x90000038, 38, 2}), Pattern(10, 0xA0), Pattern(2, 0)})},
        {"an empty file", {}, 5, Resource40(), SoundAppendResult::CountCutShort, {}},
        {"a file of 3 bytes", Bytes(3, 1), 5, Resource40(), SoundAppendResult::CountCutShort, {}},
        {"entryCount 0 (a file of 4 bytes)", Words({0}), 5, Resource40(), SoundAppendResult::NoEntries, {}},
        {"entryCount -1 with an entry behind it", Join({Words({0xFFFFFFFF, 5, 16, 4}), Pattern(4, 0)}), 6, Pattern(1, 0),
         SoundAppendResult::NoEntries, {}},
        {"entryCount the most negative", Words({0x80000000}), 5, Pattern(1, 0), SoundAppendResult::NoEntries, {}},
        {"the index cut short, identifier not before the cut", Join({Words({3, 7, 40, 1, 8, 41, 2}), Bytes(6, 0)}), 9,
         Pattern(1, 0), SoundAppendResult::IndexCutShort, {}},
        {"the index cut short behind a match", Join({Words({3, 7, 40, 1, 8, 41, 2}), Bytes(6, 0)}), 8, Pattern(1, 0),
         SoundAppendResult::AlreadyPresent, {}},
        {"entryCount far beyond the file", Join({Words({0x7FFFFFFF, 7, 16, 1}), Pattern(1, 0)}), 8, Pattern(1, 0),
         SoundAppendResult::IndexCutShort, {}},
        {"the data cut short: the file ends before E", Join({Words({1, 4, 16, 10}), Pattern(9, 0)}), 3, Pattern(1, 0),
         SoundAppendResult::DataCutShort, {}},
        {"E before the end of the index", Join({Words({2, 4, 28, 2, 5, 10, 4}), Pattern(4, 0)}), 3, Pattern(1, 0),
         SoundAppendResult::DataEndBeforeIndex, {}},
        // 16 + 0xFFFFFFF4 wraps to 4 in 32 bits; 0xFFFFFFFF + 0x15 wraps to 20, the file's length,
        // which would pass for a well-formed end.
        {"a dataSize that wraps below the index", Join({Words({1, 4, 16, 0xFFFFFFF4}), Pattern(4, 0)}), 3, Pattern(1, 0),
         SoundAppendResult::DataCutShort, {}},
        {"a dataSize that wraps to the file's end", Join({Words({1, 4, 0xFFFFFFFF, 0x15}), Pattern(4, 0)}), 3, Pattern(1, 0),
         SoundAppendResult::DataCutShort, {}},
        {"a dataSize asking for gigabytes", Join({Words({1, 4, 16, 0x7FFFFFF0}), Pattern(4, 0)}), 3, Pattern(1, 0),
         SoundAppendResult::DataCutShort, {}},
        // A rewrite in place leaves old bytes beyond the new content standing; the copy keeps them.
        {"an archive that runs on past E", Join({Words({1, 4, 16, 4}), Pattern(4, 0xA0), Pattern(30, 0xD0)}), 3, Pattern(6, 0x60),
         SoundAppendResult::Appended, Join({Words({2, 4, 28, 4, 3, 32, 6}), Pattern(4, 0xA0), Pattern(6, 0x60), Pattern(12, 0xD0 + 18)})},
        {"an archive that runs on past E by less than the growth",
         Join({Words({1, 4, 16, 4}), Pattern(4, 0xA0), Pattern(5, 0xD0)}), 3, Pattern(6, 0x60), SoundAppendResult::Appended,
         Join({Words({2, 4, 28, 4, 3, 32, 6}), Pattern(4, 0xA0), Pattern(6, 0x60)})},
    };
}

TEST_F(SoundArchiveTest, EdgeCasesOfIndexAndData)
{
    for (const AppendCase& c : AppendCases()) {
        SCOPED_TRACE(c.what);
        WriteArchive(c.archive);
        EXPECT_EQ(Append(c.entryId, c.resource), c.result);
        EXPECT_EQ(ReadArchive(), c.after.empty() ? c.archive : c.after);
        EXPECT_EQ(FolderNames(), ARCHIVE_ONLY);
    }
}

TEST_F(SoundArchiveTest, TwoAppendsInARowBuildOnEachOther)
{
    WriteArchive(OneEntry(0xCA));
    ASSERT_EQ(Append(0x01, Pattern(3, 0x10)), SoundAppendResult::Appended);
    ASSERT_EQ(Append(0x6E, Pattern(2, 0x20)), SoundAppendResult::Appended);
    // The second append finds the first's entry, puts its own behind it and moves both by 12.
    EXPECT_EQ(ReadArchive(), Join({Words({3, 0xCA, 40, 10, 0x01, 50, 3, 0x6E, 53, 2}), Pattern(10, 0xA0),
                                   Pattern(3, 0x10), Pattern(2, 0x20)}));
    EXPECT_EQ(FolderNames(), ARCHIVE_ONLY);
}

// The hook sees every byte of the copy that replaces the archive, and is told nothing when the
// archive already holds the entry.
std::uint64_t HookedBytes;

void CountHookedBytes(std::uint64_t bytes)
{
    HookedBytes += bytes;
}

TEST_F(SoundArchiveTest, TheWriteHookIsToldEveryByteOfTheCopy)
{
    WriteArchive(OneEntry(0xCA));
    HookedBytes = 0;
    SetSoundArchiveWriteHook(CountHookedBytes);
    ASSERT_EQ(Append(0x01, Pattern(3, 0x10)), SoundAppendResult::Appended);
    EXPECT_EQ(HookedBytes, ReadArchive().size());
    HookedBytes = 0;
    EXPECT_EQ(Append(0x01, Pattern(3, 0x10)), SoundAppendResult::AlreadyPresent);
    SetSoundArchiveWriteHook(nullptr);
    EXPECT_EQ(HookedBytes, 0u);
}

TEST_F(SoundArchiveTest, MissingArchiveIsNotCreated)
{
    EXPECT_EQ(Append(5, Resource40()), SoundAppendResult::OpenFailed);
    EXPECT_TRUE(FolderNames().empty());
}

// The new entry's offset and end must fit 32 bits; lengths that big are only pretended here.
TEST(SoundAppendPlanTest, RefusesAnArchivePast32BitOffsets)
{
    const SoundIndexEntry last = {4, 16, 0xFFFFFFE0};
    SoundAppendPlan plan;
    SoundAppendResult outcome = SoundAppendResult::Appended;
    EXPECT_FALSE(DecideSoundAppend(1, last, 0xFFFFFFF0u, 4, &plan, &outcome));
    EXPECT_EQ(outcome, SoundAppendResult::TooLarge);
    EXPECT_TRUE(DecideSoundAppend(1, last, 0xFFFFFFF0u, 3, &plan, &outcome));
    EXPECT_EQ(plan.newArchiveBytes, 0xFFFFFFFFu);
    EXPECT_FALSE(DecideSoundAppend(1, last, 0xFFFFFFF0u, 0x100000000ull, &plan, &outcome));
    EXPECT_EQ(outcome, SoundAppendResult::TooLarge);
}

// Rows of one run: consecutive rows on one archive build on each other as successive appends do,
// and a row that fails keeps the rows before it.
TEST_F(SoundArchiveTest, RowsOfOneArchiveBuildOnEachOtherAndAFailedRowKeepsTheOnesBefore)
{
    const Bytes first = Pattern(3, 0x10);
    const Bytes second = Pattern(2, 0x20);
    const Bytes afterTwo = Join({Words({3, 0xCA, 40, 10, 0x01, 50, 3, 0x6E, 53, 2}), Pattern(10, 0xA0),
                                 Pattern(3, 0x10), Pattern(2, 0x20)});
    struct RowsCase {
        const char* what;
        std::vector<SoundAppendRow> rows;  // archive paths filled in below when empty
        std::size_t done;
        SoundAppendResult outcome;
        Bytes after;
    };
    const RowsCase cases[] = {
        {"two rows, then one whose identifier is there",
         {{nullptr, 0x01, first.data(), first.size()}, {nullptr, 0x6E, second.data(), second.size()},
          {nullptr, 0xCA, first.data(), first.size()}},
         3, SoundAppendResult::AlreadyPresent, afterTwo},
        {"the third row's recording is missing",
         {{nullptr, 0x01, first.data(), first.size()}, {nullptr, 0x6E, second.data(), second.size()},
          {nullptr, 0x83, nullptr, 0}, {nullptr, 0xBC, first.data(), first.size()}},
         2, SoundAppendResult::RecordingMissing, afterTwo},
        {"the first row's recording is missing", {{nullptr, 0x01, nullptr, 0}}, 0,
         SoundAppendResult::RecordingMissing, OneEntry(0xCA)},
        {"a row repeats the identifier of the row before it",
         {{nullptr, 0x01, first.data(), first.size()}, {nullptr, 0x01, second.data(), second.size()},
          {nullptr, 0x6E, second.data(), second.size()}},
         3, SoundAppendResult::Appended, afterTwo},
    };
    for (const RowsCase& c : cases) {
        SCOPED_TRACE(c.what);
        WriteArchive(OneEntry(0xCA));
        std::vector<SoundAppendRow> rows = c.rows;
        for (SoundAppendRow& row : rows)
            row.archivePath = archive_.c_str();
        SoundAppendResult outcome;
        EXPECT_EQ(AppendSoundRows(rows.data(), rows.size(), &outcome), c.done);
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(ReadArchive(), c.after);
        EXPECT_EQ(FolderNames(), ARCHIVE_ONLY);
    }
}

TEST_F(SoundArchiveTest, RowsMoveOnToTheNextArchiveAndStopAtAMissingOne)
{
    const std::string second = folder_ + "/voices.mrf";
    const std::string missing = folder_ + "/missing.mrf";
    WriteArchive(OneEntry(0xCA));
    {
        std::ofstream out(second, std::ios::binary);
        Bytes bytes = OneEntry(4);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const Bytes recording = Pattern(6, 0x60);
    const SoundAppendRow rows[] = {
        {second.c_str(), 3, recording.data(), recording.size()},
        {archive_.c_str(), 0xCA, recording.data(), recording.size()},
        {missing.c_str(), 1, recording.data(), recording.size()},
        {archive_.c_str(), 2, recording.data(), recording.size()},
    };
    SoundAppendResult outcome;
    EXPECT_EQ(AppendSoundRows(rows, 4, &outcome), 2u);
    EXPECT_EQ(outcome, SoundAppendResult::OpenFailed);
    std::ifstream in(second, std::ios::binary);
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              Join({Words({2, 4, 28, 10, 3, 38, 6}), Pattern(10, 0xA0), Pattern(6, 0x60)}));
    EXPECT_EQ(ReadArchive(), OneEntry(0xCA));
    EXPECT_EQ(FolderNames(), (std::set<std::string>{"sounds.mrf", "voices.mrf"}));
}

TEST(TemporaryPathTest, TheArchivesPathWithItsLastCharacterReplaced)
{
    const struct {
        const char* target;
        const char* temporary;
    } cases[] = {
        {"sounds/sounds.mrf", "sounds/sounds.mr~"},
        {"C:\\Games\\voices.mrf", "C:\\Games\\voices.mr~"},
        {"odd.mr~", "odd.mr_"},
        {"a", "~"},
    };
    for (const auto& c : cases) {
        char path[64];
        ASSERT_TRUE(TemporaryPathOf(c.target, path, sizeof path));
        EXPECT_STREQ(path, c.temporary);
    }
    char path[4];
    EXPECT_FALSE(TemporaryPathOf("", path, sizeof path));
    EXPECT_FALSE(TemporaryPathOf("abcd", path, sizeof path));
    EXPECT_TRUE(TemporaryPathOf("abc", path, sizeof path));
}

// An interrupted run leaves the temporary file behind; the next run that writes the archive takes
// it over, and nothing of it is left.
TEST_F(SoundArchiveTest, ALeftoverTemporaryFileIsTakenOver)
{
    WriteArchive(ExampleArchive());
    {
        std::ofstream leftover(folder_ + "/sounds.mr~", std::ios::binary);
        leftover << std::string(500, 'x');
    }
    EXPECT_EQ(Append(5, Resource40()), SoundAppendResult::Appended);
    EXPECT_EQ(ReadArchive(), ExampleAppended());
    EXPECT_EQ(FolderNames(), ARCHIVE_ONLY);
}

// What someone may have put at the temporary name: the new archive is never written through it,
// no archive is lost and nothing outside the folder changes. Where the name can be removed (all
// but a folder) the append succeeds; a folder fails it, leaving the archive as it was. A FIFO
// is removed like any name, never opened, so nothing waits for a reader.
TEST_F(SoundArchiveTest, NothingIsWrittenThroughWhatStandsAtTheTemporaryName)
{
    struct Planted {
        const char* what;
        std::function<void(const std::string& temporary, const std::string& archive, const std::string& outside)> plant;
        bool appends;
    };
    namespace fs = std::filesystem;
    const Planted cases[] = {
        {"a hard link to the archive", [](auto& t, auto& a, auto&) { fs::create_hard_link(a, t); }, true},
        {"a symbolic link to the archive", [](auto& t, auto& a, auto&) { fs::create_symlink(a, t); }, true},
        {"a hard link to a file outside", [](auto& t, auto&, auto& o) { fs::create_hard_link(o, t); }, true},
        {"a symbolic link to a file outside", [](auto& t, auto&, auto& o) { fs::create_symlink(o, t); }, true},
        {"a symbolic link to nothing", [](auto& t, auto&, auto& o) { fs::create_symlink(o + ".none", t); }, true},
        {"a FIFO", [](auto& t, auto&, auto&) { ASSERT_EQ(mkfifo(t.c_str(), 0600), 0); }, true},
        {"a folder", [](auto& t, auto&, auto&) { fs::create_directory(t); }, false},
    };
    const std::string outsideFolder = folder_ + "-outside";
    const std::string outside = outsideFolder + "/precious.dat";
    const std::string outsideBytes(3904, 'p');
    for (const Planted& planted : cases) {
        SCOPED_TRACE(planted.what);
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        fs::remove_all(outsideFolder);
        fs::create_directories(outsideFolder);
        std::ofstream(outside, std::ios::binary) << outsideBytes;
        WriteArchive(ExampleArchive());
        const std::string temporary = folder_ + "/sounds.mr~";
        planted.plant(temporary, archive_, outside);

        SoundAppendResult result = Append(5, Resource40());
        EXPECT_EQ(result, planted.appends ? SoundAppendResult::Appended : SoundAppendResult::TemporaryFileFailed);
        EXPECT_EQ(ReadArchive(), planted.appends ? ExampleAppended() : ExampleArchive());
        EXPECT_FALSE(fs::is_symlink(archive_));
        if (planted.appends) {
            EXPECT_EQ(FolderNames(), ARCHIVE_ONLY);
        }
        std::ifstream in(outside, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), outsideBytes);
        EXPECT_EQ(std::distance(fs::directory_iterator(outsideFolder), fs::directory_iterator()), 1);
    }
    fs::remove_all(outsideFolder);
}

// The replaced archive keeps its mode, and, where the process may give them (root), its owner and
// group: an archive of a player's installation replaced by root stays the player's.
TEST_F(SoundArchiveTest, TheReplacedArchiveKeepsItsModeOwnerAndGroup)
{
    WriteArchive(ExampleArchive());
    ASSERT_EQ(chmod(archive_.c_str(), 0640), 0);
    const uid_t PLAYER = 4242;
    const gid_t PLAYERS = 4343;
    bool root = geteuid() == 0;
    if (root)
        ASSERT_EQ(chown(archive_.c_str(), PLAYER, PLAYERS), 0);
    EXPECT_EQ(Append(5, Resource40()), SoundAppendResult::Appended);
    struct stat status;
    ASSERT_EQ(stat(archive_.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(status.st_uid, PLAYER);
        EXPECT_EQ(status.st_gid, PLAYERS);
    } else {
        EXPECT_EQ(status.st_uid, geteuid());
    }
}

// A link at an archive's name is read through and replaced by the new archive, as Windows
// replaces the name it is given: the file it leads to (outside the folder, say) keeps its bytes.
// A folder swapped for a link on the way fails the open, and a FIFO is refused at once.
TEST_F(SoundArchiveTest, AnArchiveGivenAsALinkIsReplacedByTheNewArchiveAndItsTargetKept)
{
    std::filesystem::create_directory(folder_ + "/real");
    const std::string target = folder_ + "/real/sounds.mrf";
    {
        std::ofstream out(target, std::ios::binary);
        Bytes bytes = ExampleArchive();
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::filesystem::create_symlink("real/sounds.mrf", archive_);
    EXPECT_EQ(Append(5, Resource40()), SoundAppendResult::Appended);
    EXPECT_FALSE(std::filesystem::is_symlink(archive_));
    EXPECT_EQ(ReadArchive(), ExampleAppended());
    EXPECT_EQ(FolderNames(), (std::set<std::string>{"real", "sounds.mrf"}));
    std::ifstream kept(target, std::ios::binary);
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()), ExampleArchive());

    std::filesystem::remove(archive_);
    ASSERT_EQ(mkfifo(archive_.c_str(), 0600), 0);
    EXPECT_EQ(Append(5, Resource40()), SoundAppendResult::OpenFailed);
}

// The index is scanned before the archive's length matters: an archive of several gigabytes (sparse
// here) that holds the identifier is found without being read or measured by 32-bit offsets.
TEST_F(SoundArchiveTest, AHugeArchiveThatHoldsTheIdentifierSucceedsUntouched)
{
    const std::uint64_t HUGE_BYTES = 5ull << 30;
    // The one entry ends at 4 GB, inside the file.
    WriteArchive(Words({1, 5, 0xFFFFFF00, 0x100}));
    std::filesystem::resize_file(archive_, HUGE_BYTES);
    auto written = std::filesystem::last_write_time(archive_);
    EXPECT_EQ(Append(5, Resource40()), SoundAppendResult::AlreadyPresent);
    EXPECT_EQ(std::filesystem::file_size(archive_), HUGE_BYTES);
    EXPECT_EQ(std::filesystem::last_write_time(archive_), written);
    // Without the identifier the new entry would start past what 32-bit offsets hold: it fails
    // before anything is read or written.
    EXPECT_EQ(Append(6, Resource40()), SoundAppendResult::TooLarge);
    EXPECT_EQ(std::filesystem::file_size(archive_), HUGE_BYTES);
    EXPECT_EQ(FolderNames(), ARCHIVE_ONLY);
}

struct WriteFailureCase {
    const char* what;
    Bytes archive;
    rlim_t fileSizeLimit;
};

// Runs the append in a child whose files may not grow past limit bytes: writes beyond it fail with
// EFBIG (SIGXFSZ ignored), as on a full disk. Returns the append's result as the child's exit
// code, or -1 when the child did not get that far.
int AppendUnderFileSizeLimit(const std::string& archive, std::uint32_t entryId, const Bytes& resource,
                             rlim_t limit)
{
    const int NO_LIMIT = 100;
    pid_t child = fork();
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit fileSize = {limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0)
            _exit(NO_LIMIT);
        _exit(static_cast<int>(AppendSoundArchiveEntry(archive.c_str(), entryId, resource.data(), resource.size())));
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == NO_LIMIT)
        return -1;
    return WEXITSTATUS(status);
}

// Two rows (identifiers 5 and 6) on one archive under the same limit; the first row's outcome, or
// the failure, as the exit code.
int RowsUnderFileSizeLimit(const std::string& archive, const Bytes& resource, rlim_t limit)
{
    pid_t child = fork();
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit fileSize = {limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0)
            _exit(100);
        const SoundAppendRow rows[] = {{archive.c_str(), 5, resource.data(), resource.size()},
                                       {archive.c_str(), 6, resource.data(), resource.size()}};
        SoundAppendResult outcome;
        AppendSoundRows(rows, 2, &outcome);
        _exit(static_cast<int>(outcome));
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 100)
        return -1;
    return WEXITSTATUS(status);
}

TEST_F(SoundArchiveTest, FailedWritesLeaveTheArchiveAndNoTemporaryFile)
{
    const Bytes large = Join({Words({1, 4, 16, 200000}), Pattern(200000, 0)});
    const WriteFailureCase cases[] = {
        {"nothing can be written", ExampleArchive(), 0},
        {"the buffered write fails when flushed", ExampleArchive(), 100},
        {"one byte short of the new archive", ExampleArchive(), 229},
        {"a large write fails part way", large, 65536},
    };
    for (const WriteFailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        WriteArchive(c.archive);
        EXPECT_EQ(AppendUnderFileSizeLimit(archive_, 5, Resource40(), c.fileSizeLimit),
                  static_cast<int>(SoundAppendResult::WriteFailed));
        EXPECT_EQ(ReadArchive(), c.archive);
        EXPECT_EQ(FolderNames(), ARCHIVE_ONLY);
    }
    // Two rows of one run, the first of which goes through in memory: the failed write of their one
    // copy leaves the archive as it was before the run.
    WriteArchive(ExampleArchive());
    EXPECT_EQ(RowsUnderFileSizeLimit(archive_, Resource40(), 229), static_cast<int>(SoundAppendResult::WriteFailed));
    EXPECT_EQ(ReadArchive(), ExampleArchive());
    EXPECT_EQ(FolderNames(), ARCHIVE_ONLY);

    // With just room enough, the same append goes through.
    WriteArchive(ExampleArchive());
    EXPECT_EQ(AppendUnderFileSizeLimit(archive_, 5, Resource40(), 230), static_cast<int>(SoundAppendResult::Appended));
    EXPECT_EQ(ReadArchive(), ExampleAppended());
}

}  // namespace
