// The payload walk with its POSIX edge, as upgrade-kit apply runs it: Windows-style targets
// matched against what exists without regard to case, a missing leaf folder created and nothing
// more, and the names that could leave the installation folder.
#include "scratch_folder.h"
#include "native_path.h"
#include "payload_record.h"
#include "payload_rules.h"
#include "payload_write.h"

#include "test_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Record {
    const char* name;
    std::string data;
};

std::vector<unsigned char> ImageOf(const std::vector<Record>& records)
{
    std::vector<unsigned char> image;
    for (const Record& record : records) {
        unsigned char header[PAYLOAD_HEADER_BYTES];
        EncodePayloadHeader(record.name, static_cast<std::uint32_t>(record.data.size()), header);
        image.insert(image.end(), header, header + sizeof header);
        image.insert(image.end(), record.data.begin(), record.data.end());
    }
    return image;
}

class PayloadWriteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The installation folder as apply gives it: the native folder, a backslash.
        folder = root.string() + "\\";
    }

    std::string Native(const std::string& relative)
    {
        std::string native;
        EXPECT_TRUE(NativePathOf((folder + relative).c_str(), &native));
        return native;
    }

    ScratchFolder scratch{"payload-write"};
    fs::path root = scratch.path();
    std::string folder;
};

TEST_F(PayloadWriteTest, MatchesEachComponentWithoutRegardToCase)
{
    WriteFile(root / "sounds" / "german" / "voices.mrf", "v");
    fs::create_directories(root / "Data");
    fs::create_directories(root / "data");
    EXPECT_EQ(Native("Sounds\\German\\voices.MRF"), (root / "sounds/german/voices.mrf").string());
    // A component that is not there keeps its spelling, and so does every one after it.
    EXPECT_EQ(Native("SOUNDS\\New\\Sounds"), (root / "sounds/New/Sounds").string());
    // An exact name wins; otherwise the first in byte order.
    EXPECT_EQ(Native("data\\x"), (root / "data/x").string());
    EXPECT_EQ(Native("DATA\\x"), (root / "Data/x").string());
    // Doubled separators are one, as on Windows.
    EXPECT_EQ(Native("sounds\\\\german"), (root / "sounds/german").string());
    std::string native;
    EXPECT_FALSE(NativePathOf("/", &native));
}

TEST_F(PayloadWriteTest, WritesInOrderCreatingOnlyTheLeafFolder)
{
    fs::create_directories(root / "scenarios");
    WriteFile(root / "Read Me.txt", "an older readme that is longer");
    std::vector<unsigned char> image = ImageOf({
        {"Read Me.txt", "new readme"},
        {"Scenarios\\Skirmish Maps\\a b  (c).scn", "map"},
        {"Scenarios\\Skirmish Maps\\empty.scn", ""},
        {"Missing\\Leaf\\x.txt", "never written"},
        {"after.txt", "never written"},
    });
    PayloadWriteProgress progress;
    EXPECT_EQ(WritePayloadRecords(image.data(), image.size(), folder.c_str(), &progress), 0);
    EXPECT_EQ(progress.recordsWritten, 3u);
    EXPECT_FALSE(progress.failedFileOpened);
    EXPECT_EQ(ReadFile(root / "Read Me.txt"), "new readme");
    EXPECT_EQ(ReadFile(root / "scenarios/Skirmish Maps/a b  (c).scn"), "map");
    EXPECT_TRUE(fs::exists(root / "scenarios/Skirmish Maps/empty.scn"));
    EXPECT_FALSE(fs::exists(root / "Scenarios"));
    EXPECT_FALSE(fs::exists(root / "Missing"));
    EXPECT_FALSE(fs::exists(root / "after.txt"));
}

// As on Windows, a failed open of a file directly in the folder tries to create the folder
// itself, which exists: the walk fails there and makes nothing.
TEST_F(PayloadWriteTest, AFileThatCantBeOpenedFailsWithoutMakingAFolder)
{
    fs::create_directories(root / "readme.txt");
    std::vector<unsigned char> image = ImageOf({{"Readme.TXT", "x"}});
    PayloadWriteProgress progress;
    EXPECT_EQ(WritePayloadRecords(image.data(), image.size(), folder.c_str(), &progress), 0);
    EXPECT_EQ(progress.recordsWritten, 0u);
    EXPECT_EQ(progress.failedOffset, 0u);
    EXPECT_TRUE(fs::is_directory(root / "readme.txt"));
    EXPECT_TRUE(fs::is_empty(root / "readme.txt"));
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1);
}

// A link planted at a payload file's path, symbolic or hard, is replaced by the file: what it leads
// to or shares (a file outside the folder, say) is never written. A FIFO there fails its record at once, without
// waiting for a reader.
TEST_F(PayloadWriteTest, ALinkAtAPayloadPathIsReplacedByTheFile)
{
    fs::path outside = root.string() + "-outside.txt";
    std::ofstream(outside) << "precious";
    fs::create_directories(root / "Data");
    fs::create_symlink(outside, root / "Data" / "strings.txt");
    fs::create_symlink(root / "nothing", root / "dangling.txt");
    fs::create_hard_link(outside, root / "Data" / "shared.txt");
    std::vector<unsigned char> image =
        ImageOf({{"Data\\strings.txt", "new strings"}, {"dangling.txt", "new"}, {"Data\\shared.txt", "new shared"}});
    EXPECT_EQ(WritePayloadRecords(image.data(), image.size(), folder.c_str(), nullptr), 1);
    EXPECT_EQ(ReadFile(root / "Data" / "shared.txt"), "new shared");
    EXPECT_EQ(fs::hard_link_count(root / "Data" / "shared.txt"), 1u);
    EXPECT_FALSE(fs::is_symlink(root / "Data" / "strings.txt"));
    EXPECT_EQ(ReadFile(root / "Data" / "strings.txt"), "new strings");
    EXPECT_EQ(ReadFile(root / "dangling.txt"), "new");
    EXPECT_FALSE(fs::exists(root / "nothing"));
    EXPECT_EQ(ReadFile(outside), "precious");
    fs::remove(outside);

    ASSERT_EQ(mkfifo((root / "pipe.txt").c_str(), 0600), 0);
    image = ImageOf({{"pipe.txt", "x"}});
    EXPECT_EQ(WritePayloadRecords(image.data(), image.size(), folder.c_str(), nullptr), 0);
}

TEST(PayloadNameTest, NamesThatCouldLeaveTheFolder)
{
    for (const char* name : {"..\\x", "a\\..\\..\\x", "a\\.", "..", "\\x", "/x", "a/b", "C:x", "a\\b:stream"})
        EXPECT_TRUE(PayloadNameLeavesFolder(name)) << name;
    for (const char* name : {"a", "a\\b c\\d.txt", "...", "a..b\\.c", "x\\\\y", ""})
        EXPECT_FALSE(PayloadNameLeavesFolder(name)) << name;
}

// What the walk tells its hook: the image's bytes written so far, never going back, a file larger
// than a piece told in pieces, and the whole image at the end; the files are as one write leaves
// them.
std::vector<std::uint64_t> Reported;

void RecordReport(std::uint64_t done, std::uint64_t size)
{
    EXPECT_LE(done, size);
    Reported.push_back(done);
}

TEST_F(PayloadWriteTest, TheHookIsToldTheImageWrittenPieceByPiece)
{
    std::string large(static_cast<std::size_t>(PAYLOAD_WRITE_PIECE_BYTES) * 2 + 5, '\0');
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>(i * 7);
    std::vector<unsigned char> image = ImageOf({{"a.txt", "first"}, {"big.dat", large}, {"empty.txt", ""}});
    Reported.clear();
    SetPayloadWriteHook(RecordReport);
    EXPECT_EQ(WritePayloadRecords(image.data(), image.size(), folder.c_str(), nullptr), 1);
    SetPayloadWriteHook(nullptr);
    const std::uint64_t first = PAYLOAD_HEADER_BYTES + 5;
    const std::uint64_t bigData = first + PAYLOAD_HEADER_BYTES;
    const std::vector<std::uint64_t> expected = {
        first,                                      // a.txt's data, then the record
        first,
        bigData + PAYLOAD_WRITE_PIECE_BYTES,        // big.dat in three pieces
        bigData + 2 * PAYLOAD_WRITE_PIECE_BYTES,
        bigData + large.size(),
        bigData + large.size(),
        image.size(),                               // empty.txt has no data to write
    };
    EXPECT_EQ(Reported, expected);
    EXPECT_EQ(ReadFile(root / "big.dat"), large);
    EXPECT_EQ(ReadFile(root / "empty.txt"), "");
}

}  // namespace

// The program checks each name by the build's rules before it writes it: a name that leaves the
// folder stops the walk there, unopened, whatever put it in the image.
TEST_F(PayloadWriteTest, ANameTheBuildWouldRefuseStopsTheWalkBeforeItsFileIsOpened)
{
    for (const char* name : {"..\\escaped.txt", "Data\\..\\..\\escaped.txt", "\\escaped.txt", "C:escaped.txt",
                             "nul.txt", "notes."}) {
        std::vector<unsigned char> image = ImageOf({{"first.txt", "1"}, {name, "x"}, {"after.txt", "2"}});
        PayloadWriteProgress progress;
        EXPECT_EQ(WritePayloadRecords(image.data(), image.size(), folder.c_str(), &progress), 0) << name;
        EXPECT_EQ(progress.recordsWritten, 1u) << name;
        EXPECT_FALSE(progress.failedFileOpened) << name;
        EXPECT_FALSE(fs::exists(root / "after.txt")) << name;
    }
    EXPECT_FALSE(fs::exists(root.parent_path() / "escaped.txt"));
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1);
}

// With writers, the walk hands its files on; these writers stand in for the program's threads:
// they write what they are handed at once, or keep it and write it all at the end, last first,
// as the slowest order a pool could take. Each job's folder must exist when it is handed.
namespace {

struct StandInWriters {
    bool deferred;
    std::vector<PayloadFileJob> kept;
    std::vector<std::uint64_t> openedByTheWalk;
    std::vector<std::uint64_t> handed;
    bool failed = false;
    PayloadWriteFailure failure{};

    void Write(const PayloadFileJob& job)
    {
        bool opened = false;
        if (!WritePayloadFile(job, &opened) && (!failed || job.index < failure.index)) {
            failed = true;
            failure = PayloadWriteFailure{job.index, job.offset, opened};
        }
    }
};

// A name kept is written before the same name is handed again (the image holds it twice).
void WaitForNameOfStandIn(void* context, const char* target)
{
    StandInWriters& writers = *static_cast<StandInWriters*>(context);
    for (auto job = writers.kept.begin(); job != writers.kept.end();) {
        if (FoldPayloadNameCase(job->target) != FoldPayloadNameCase(target)) {
            ++job;
            continue;
        }
        writers.Write(*job);
        job = writers.kept.erase(job);
    }
}

bool HandToStandIn(void* context, const PayloadFileJob& job)
{
    StandInWriters& writers = *static_cast<StandInWriters*>(context);
    std::string folder = job.target;
    folder.erase(folder.rfind('\\') + 1);
    std::string native;
    EXPECT_TRUE(NativePathOf(folder.c_str(), &native) && fs::is_directory(native)) << job.target;
    writers.handed.push_back(job.index);
    if (job.file != nullptr)
        writers.openedByTheWalk.push_back(job.index);
    if (writers.deferred)
        writers.kept.push_back(job);
    else
        writers.Write(job);
    return !writers.failed;
}

bool FinishStandIn(void* context, PayloadWriteFailure* failure)
{
    StandInWriters& writers = *static_cast<StandInWriters*>(context);
    for (auto job = writers.kept.rbegin(); job != writers.kept.rend(); ++job)
        writers.Write(*job);
    *failure = writers.failure;
    return !writers.failed;
}

// The walk of image under folder, handing its files to stand.
int WalkHandingTo(StandInWriters* stand, const std::vector<unsigned char>& image, const std::string& folder,
                  PayloadWriteProgress* progress)
{
    PayloadWriters writers{stand, WaitForNameOfStandIn, HandToStandIn, FinishStandIn};
    return WritePayloadRecords(image.data(), image.size(), folder.c_str(), progress, &writers);
}

}  // namespace

TEST_F(PayloadWriteTest, WithWritersEachFolderIsMadeInOrderBeforeItsFilesAreHanded)
{
    std::vector<unsigned char> image = ImageOf({
        {"A\\1.txt", "one"},
        {"A\\2.txt", "two"},
        {"B\\3.txt", "three"},
        {"A\\C\\4.txt", "four"},
        {"A\\5.txt", "five"},
        {"6.txt", "six"},
        {"a\\1.TXT", "one, again"},
    });
    StandInWriters stand{true};
    PayloadWriteProgress progress;
    EXPECT_EQ(WalkHandingTo(&stand, image, folder, &progress), 1);
    EXPECT_EQ(progress.recordsWritten, 7u);
    // The first file of each run of one folder is opened by the walk, making the folder; the name
    // stored twice is written after its first file, whatever order the writers take.
    EXPECT_EQ(stand.handed, (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(stand.openedByTheWalk, (std::vector<std::uint64_t>{0, 2, 3, 4, 5, 6}));
    for (const auto& [name, data] : std::vector<std::pair<const char*, const char*>>{
             {"A/1.txt", "one, again"}, {"A/2.txt", "two"}, {"B/3.txt", "three"}, {"A/C/4.txt", "four"}, {"A/5.txt", "five"},
             {"6.txt", "six"}})
        EXPECT_EQ(ReadFile(root / name), data) << name;
}

// However the writers take the files, the failure told is the first in the payload's order, also
// when the walk stops at a later record itself; the files before it are whole.
TEST_F(PayloadWriteTest, WithWritersTheFirstFailureInThePayloadsOrderIsTold)
{
    fs::create_directories(root / "A" / "2.txt");
    fs::create_directories(root / "A" / "4.txt");
    std::vector<unsigned char> image = ImageOf({
        {"A\\1.txt", "one"},
        {"A\\2.txt", "two"},
        {"A\\3.txt", "three"},
        {"A\\4.txt", "four"},
        {"..\\5.txt", "five"},
    });
    StandInWriters stand{true};
    PayloadWriteProgress progress;
    EXPECT_EQ(WalkHandingTo(&stand, image, folder, &progress), 0);
    EXPECT_EQ(progress.recordsWritten, 1u);
    EXPECT_EQ(progress.failedOffset, PAYLOAD_HEADER_BYTES + 3);
    EXPECT_FALSE(progress.failedFileOpened);
    EXPECT_EQ(ReadFile(root / "A" / "1.txt"), "one");
    EXPECT_FALSE(fs::exists(root.parent_path() / "5.txt"));
}

// Once the writers say a file failed, the walk hands on no more and opens nothing after it.
TEST_F(PayloadWriteTest, WithWritersAFailureStopsTheWalkHandingOn)
{
    fs::create_directories(root / "A" / "2.txt");
    std::vector<unsigned char> image =
        ImageOf({{"A\\1.txt", "one"}, {"A\\2.txt", "two"}, {"A\\3.txt", "three"}, {"B\\4.txt", "four"}});
    StandInWriters stand{false};
    PayloadWriteProgress progress;
    EXPECT_EQ(WalkHandingTo(&stand, image, folder, &progress), 0);
    EXPECT_EQ(progress.recordsWritten, 1u);
    EXPECT_EQ(stand.handed, (std::vector<std::uint64_t>{0, 1}));
    EXPECT_FALSE(fs::exists(root / "A" / "3.txt"));
    EXPECT_FALSE(fs::exists(root / "B"));
}
