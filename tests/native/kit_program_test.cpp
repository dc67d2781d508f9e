// upgrade-kit inspect, extract and apply on the build's own program, and on damaged copies of it:
// what inspect shows is what the build embedded, extract gives back the build's inputs, and a
// damaged program or a payload name that would leave the folder is refused before anything is
// written. The Windows build runs it with VARNHOLD_PROGRAM, VARNHOLD_PAYLOAD_IMAGE and
// VARNHOLD_RECORDINGS set.
#include "scratch_folder.h"
#include "carried_checksums.h"
#include "kit_run.h"
#include "payload_record.h"
#include "pe_resource.h"
#include "upgrade_plan.h"

#include "test_files.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// In one read: the program and its payload are some 22 MB each.
std::string Environment(const char* name)
{
    // getenv gives null for an unset variable, and a std::string must not be built from null, so
    // unset and empty both come back as "", which SetUp rejects.
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Overwrites four bytes in place, lowest byte first as PE fields are stored: 0x80000000 is written
// as 00 00 00 80. The string is not grown, so at + 3 must already lie inside it.
void Put32(std::string& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// googletest builds a new fixture for each test, so every test has its own scratch folder and its
// own unmodified copy of the program. Tests that need damage copy bytes first, which keeps the
// offsets found through Image and Resource valid.
class KitProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        program = Environment("VARNHOLD_PROGRAM");
        image = Environment("VARNHOLD_PAYLOAD_IMAGE");
        recordings = Environment("VARNHOLD_RECORDINGS");
        // A fatal failure in SetUp keeps the test body from running, so the tests use the three
        // paths and bytes without checking them again. A missing variable is a failure here, not a
        // skip.
        ASSERT_FALSE(program.empty() || image.empty() || recordings.empty())
            << "run by the Windows build's tests, which set VARNHOLD_PROGRAM, VARNHOLD_PAYLOAD_IMAGE and VARNHOLD_RECORDINGS";
        bytes = ReadFile(program);
        ASSERT_FALSE(bytes.empty());
    }

    // Where the headers and the payload lie in the program, found with the reader itself.
    PeImage Image() const
    {
        PeImage pe;
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and so
        // cannot be used in a function that returns one. Resource and FactsOf follow the same
        // rule.
        EXPECT_EQ(ReadPeImage(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &pe), PeStatus::Ok);
        return pe;
    }
    // Offset in the file, not an address in the loaded program, so it can index bytes and any copy
    // of the same layout. The payload's first record starts here.
    std::size_t PayloadOffset() const { return static_cast<std::size_t>(Resource("BINARY", 261).fileOffset); }
    PeResource Resource(const char* type, std::uint16_t id) const
    {
        PeResource resource = {nullptr, 0, 0, 0};
        EXPECT_EQ(FindPeResource(Image(), {type, 0}, id, &resource), PeStatus::Ok) << type << " " << id;
        return resource;
    }

    std::string program, image, recordings;
    // Must stay declared before root: members are initialised in the order of declaration, and
    // root takes its value from scratch.path().
    ScratchFolder scratch{"kit-program"};
    fs::path root = scratch.path();
    std::string bytes;
};

// What a walk over the image itself finds, to be held against the numbers inspect prints.
// longestName is counted without the terminating zero.
struct ImageFacts {
    std::uint64_t records = 0;
    std::size_t longestName = 0;
};

// Walks the records from offset 0, each one giving the offset of the next in record.next, until
// the offset reaches the end of the image.
ImageFacts FactsOf(const std::string& image)
{
    ImageFacts facts;
    const unsigned char* data = reinterpret_cast<const unsigned char*>(image.data());
    for (std::uint64_t offset = 0; offset < image.size();) {
        PayloadRecord record;
        EXPECT_EQ(ReadPayloadRecord(data, image.size(), offset, &record), PayloadRecordStatus::Ok);
        ++facts.records;
        facts.longestName = std::max(facts.longestName, std::strlen(record.name));
        offset = record.next;
    }
    return facts;
}

// Holds the JSON form against three sources: the upgrade plan, the recording files and the payload
// image. The text form is then checked only for the parts that should appear in it.
TEST_F(KitProgramTest, InspectShowsWhatTheBuildEmbedded)
{
    KitRun run = RunKit({"inspect", "--json", program});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    nlohmann::json json = nlohmann::json::parse(run.out);
    EXPECT_TRUE(json["wellFormed"].get<bool>());
    EXPECT_TRUE(json["intact"].get<bool>());
    EXPECT_FALSE(json["signed"].get<bool>());
    // The loop pairs entry i with step i of the plan, so the counts have to agree before it
    // starts. This also fixes the order in which inspect lists the recordings.
    ASSERT_EQ(json["recordings"].size(), UpgradePlanSteps);
    for (std::size_t i = 0; i < UpgradePlanSteps; ++i) {
        const nlohmann::json& recording = json["recordings"][i];
        const SoundStep& step = UpgradePlan[i];
        EXPECT_EQ(recording["resource"].get<int>(), step.resourceId);
        EXPECT_EQ(recording["archive"].get<std::string>(), step.archivePath);
        EXPECT_EQ(recording["entryId"].get<std::uint32_t>(), step.entryId);
        EXPECT_TRUE(recording["wellFormed"].get<bool>()) << step.resourceId;
        EXPECT_TRUE(recording["intact"].get<bool>()) << step.resourceId;
        // The build's input is named after the resource id, as in 231.wav. The size reported must
        // be that of the whole file, not just of its sound data.
        std::string file = ReadFile(fs::path(recordings) / (std::to_string(step.resourceId) + ".wav"));
        EXPECT_EQ(recording["bytes"].get<std::size_t>(), file.size());
        EXPECT_GT(recording["seconds"].get<double>(), 0.0);
        EXPECT_EQ(recording["format"]["sampleRate"].get<int>(), 22050);
    }
    std::string embedded = ReadFile(image);
    ImageFacts facts = FactsOf(embedded);
    const nlohmann::json& payload = json["payload"];
    EXPECT_TRUE(payload["wellFormed"].get<bool>());
    EXPECT_TRUE(payload["intact"].get<bool>());
    EXPECT_EQ(payload["bytes"].get<std::size_t>(), embedded.size());
    EXPECT_EQ(payload["records"].get<std::uint64_t>(), facts.records);
    EXPECT_EQ(payload["longestNameLength"].get<std::size_t>(), facts.longestName);
    // Folder and longest name share 259 characters: a longest name of 59 leaves 200 for the
    // folder.
    EXPECT_EQ(payload["longestInstallFolder"].get<std::size_t>(), 259 - facts.longestName);
    // Its files, in the image's order, with their sizes.
    ASSERT_EQ(payload["files"].size(), facts.records);
    const unsigned char* data = reinterpret_cast<const unsigned char*>(embedded.data());
    std::uint64_t offset = 0;
    // Moves through the JSON list and the image together, so a file that is missing, renamed or
    // out of order shows up at its own position. The count asserted above keeps the offset from
    // running past the last record.
    for (const nlohmann::json& file : payload["files"]) {
        PayloadRecord record;
        ASSERT_EQ(ReadPayloadRecord(data, embedded.size(), offset, &record), PayloadRecordStatus::Ok);
        EXPECT_EQ(file["name"].get<std::string>(), record.name);
        EXPECT_EQ(file["bytes"].get<std::uint32_t>(), record.size);
        offset = record.next;
    }

    // Here the option follows the program's path, while --json came before it, so both positions
    // are covered.
    run = RunKit({"inspect", program, "--files"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("\nfiles:\n"), std::string::npos);
    // Looking for the last file, on a line of its own, shows that the list was printed to its end.
    EXPECT_NE(run.out.find("  " + payload["files"].back()["name"].get<std::string>() + "\n"), std::string::npos);
    EXPECT_NE(run.out.find(std::to_string(facts.records) + " records"), std::string::npos) << run.out;
    for (std::size_t i = 0; i < UpgradePlanSteps; ++i)
        EXPECT_NE(run.out.find("WAVE " + std::to_string(UpgradePlan[i].resourceId)), std::string::npos);
}

// Packing the extracted tree again and comparing it with the embedded image checks the names,
// contents and order of the files in one step.
TEST_F(KitProgramTest, ExtractGivesBackTheBuildsInputs)
{
    fs::path out = root / "extracted";
    KitRun run = RunKit({"extract", program, out.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    run = RunKit({"pack", (out / "payload").string(), (root / "repacked.img").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Compared inside EXPECT_TRUE so that a difference prints only the message; EXPECT_EQ would
    // try to print both images.
    EXPECT_TRUE(ReadFile(root / "repacked.img") == ReadFile(image)) << "the repacked tree differs from the embedded image";
    for (std::size_t i = 0; i < UpgradePlanSteps; ++i) {
        std::string name = std::to_string(UpgradePlan[i].resourceId) + ".wav";
        EXPECT_TRUE(ReadFile(out / "recordings" / name) == ReadFile(fs::path(recordings) / name)) << name;
    }
    // A folder that holds something already is not written into.
    run = RunKit({"extract", program, out.string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("not a new or empty folder"), std::string::npos) << run.err;
}

// A write that fails part way (a full disk) leaves nothing behind and gives the system's reason:
// a small tmpfs when the test may mount one (as root), otherwise a limit on the size of a file
// (RLIMIT_FSIZE, EFBIG) below that of the largest payload file.
TEST_F(KitProgramTest, ExtractOntoAFullDiskLeavesNothing)
{
    // Size of the largest payload file, needed only when no tmpfs can be mounted: the limit on
    // file size has to fall below it for a write to fail.
    std::uint64_t largest = 0;
    std::string imageBytes = ReadFile(image);
    const unsigned char* data = reinterpret_cast<const unsigned char*>(imageBytes.data());
    for (std::uint64_t offset = 0; offset < imageBytes.size();) {
        PayloadRecord record;
        ASSERT_EQ(ReadPayloadRecord(data, imageBytes.size(), offset, &record), PayloadRecordStatus::Ok);
        largest = std::max<std::uint64_t>(largest, record.size);
        offset = record.next;
    }
    fs::path disk = root / "disk";
    fs::create_directories(disk);
    // Half the image, so that the payload should not fit, but at least 4096 bytes. A tmpfs is
    // sized in whole pages, so a very small image may fit all the same; the loop below skips the
    // test in that case.
    std::string size = std::to_string(std::max<std::uint64_t>(imageBytes.size() / 2, 4096));
    // mount fails when the user may not mount. That is an expected outcome, so its message is
    // dropped and only the exit status decides which way the disk is made to seem full.
    bool mounted = std::system(("mount -t tmpfs -o size=" + size + " varnhold-full " + ShellQuote(disk.string()) +
                                " 2>/dev/null").c_str()) == 0;
    // The limit in blocks of 512 bytes, at half the largest file: 1,000,000 bytes give 976 blocks,
    // or 499,712 bytes. A largest file under 1024 bytes gives 0, which leaves nothing to cut
    // short.
    int fileBlocks = mounted ? 0 : static_cast<int>(largest / 2 / 512);
    if (!mounted && fileBlocks == 0)
        GTEST_SKIP() << "no tmpfs (not root) and no payload file large enough to cut short";
    // The system's own texts for ENOSPC and EFBIG, which the kit must pass on in its message.
    std::string reason = mounted ? "No space left on device" : "File too large";

    // Into a folder extract makes, and into one it is given empty (the mount point itself).
    for (const fs::path& out : {disk / "new" / "extracted", disk}) {
        // The first pass must also remove the parent folder "new" that extract made, or disk would
        // not be empty for the second pass. In the second, the folder itself was given and must
        // remain, but with nothing in it.
        KitRun run = RunKit({"extract", program, out.string()}, fileBlocks);
        if (run.exitCode == 0 && mounted) {
            // GTEST_SKIP returns from the test at once, so the tmpfs has to be unmounted first or
            // it would stay mounted after the test.
            std::system(("umount " + ShellQuote(disk.string())).c_str());
            GTEST_SKIP() << "the payload fits in " << size << " bytes of tmpfs";
        }
        EXPECT_EQ(run.exitCode, 1) << out;
        EXPECT_NE(run.err.find(": " + reason + " (the partial file was removed); "), std::string::npos) << run.err;
        // The streamed part is evaluated only when the expectation fails, that is when disk holds
        // something, so the iterator then has an entry to name.
        EXPECT_TRUE(fs::is_empty(disk)) << out << " left behind: " << fs::directory_iterator(disk)->path();
    }
    if (mounted)
        EXPECT_EQ(std::system(("umount " + ShellQuote(disk.string())).c_str()), 0);
}

// One way to damage the program. apply edits a copy in place, given the headers and payload offset
// of the undamaged program, and reason is text that each command's error output must contain.
struct Damage {
    const char* what;
    std::function<void(std::string&, const PeImage&, std::size_t payload)> apply;
    std::string reason;
};

// Every command that writes refuses the program before writing anything (no DIR made, the game's
// folder left empty), and check says so.
void ExpectRefused(const fs::path& root, const std::string& damaged, const std::string& reason)
{
    KitRun run = RunKit({"inspect", damaged});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("upgrade-kit inspect: " + damaged + ": "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(reason), std::string::npos) << run.err;
    // The first line break must be the last character, which means the message is exactly one
    // line.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;

    fs::path out = root / "out";
    run = RunKit({"extract", damaged, out.string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(reason), std::string::npos) << run.err;
    // Besides proving that nothing was written, this leaves the path free for the next damaged
    // program, which uses the same name.
    EXPECT_FALSE(fs::exists(out));

    fs::path game = root / "game";
    fs::create_directories(game);
    // check predicts the program, which refuses to run.
    run = RunKit({"check", damaged, game.string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(reason), std::string::npos) << run.err;
    run = RunKit({"apply", damaged, game.string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(reason), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_empty(game));
    // Removed so that the next call starts from an empty folder again.
    fs::remove_all(game);
}

TEST_F(KitProgramTest, DamagedProgramsAreRefusedWithTheirReason)
{
    // In a resource directory entry, the high bit of the second field marks an offset to another
    // table, and the other bits hold that offset from the start of the resources. With those bits
    // zero, the entry points back at the root table.
    const std::uint32_t TABLE = 0x80000000u;
    const PeResource recording = Resource("WAVE", 231);
    const PeResource table = Resource("CHECKSUM", 262);
    // The expected reasons are built with the same Describe functions, so a change of wording does
    // not break the test. Damage that affects the lookup of every resource, or the checksums as a
    // whole, is expected to be reported against WAVE 250.
    const Damage damages[] = {
        {"cut short in its headers", [](std::string& f, const PeImage&, std::size_t) { f.resize(300); },
         DescribePeStatus(PeStatus::OptionalHeaderBad)},
        {"cut short in its resources", [](std::string& f, const PeImage&, std::size_t) { f.resize(f.size() / 2); },
         DescribePeStatus(PeStatus::ResourceDirectoryPastEndOfFile)},
        {"resource directory pointing outside the file",
         [](std::string& f, const PeImage& pe, std::size_t) {
             // The resource entry of the data directories: the third, after NumberOfRvaAndSizes.
             Put32(f, static_cast<std::size_t>(pe.sectionTable) - 16 * 8 + 2 * 8, 0x7FFFFFF0u);
         },
         DescribePeStatus(PeStatus::ResourceDirectoryOutside)},
        {"every type leading back to the root table",
         [](std::string& f, const PeImage& pe, std::size_t) {
             std::size_t rootTable = static_cast<std::size_t>(pe.resourceOffset);
             // A table's 16-byte header ends with two counts, of named entries at 12 and of
             // numbered ones at 14. Only their low bytes are read, which is enough below 256
             // entries each. The entries follow at 8 bytes apiece, with the field to overwrite 4
             // bytes into each.
             std::size_t entries = static_cast<unsigned char>(f[rootTable + 12]) + static_cast<unsigned char>(f[rootTable + 14]);
             for (std::size_t i = 0; i < entries; ++i)
                 Put32(f, rootTable + 16 + 8 * i + 4, TABLE);
         },
         std::string("WAVE 250: ") + DescribePeStatus(PeStatus::DirectoryLoop)},
        {"a payload record past its resource",
         [](std::string& f, const PeImage&, std::size_t payload) { Put32(f, payload + PAYLOAD_SIZE_OFFSET, 0x7FFFFFFFu); },
         std::string("BINARY 261: malformed at offset 0: ") + DescribePayloadRecordStatus(PayloadRecordStatus::DataPastEnd)},
        // What a bad download or a failing disk leaves: well-formed, but not what the build made.
        {"one byte changed in the payload's data",
         [](std::string& f, const PeImage&, std::size_t payload) { f[payload + PAYLOAD_HEADER_BYTES + 100] ^= 0x01; },
         std::string("BINARY 261: ") + DescribeCarriedState(CarriedState::ChecksumDiffers)},
        {"one byte changed in recording 231",
         [recording](std::string& f, const PeImage&, std::size_t) { f[recording.fileOffset + recording.size / 2] ^= 0x40; },
         std::string("WAVE 231: ") + DescribeCarriedState(CarriedState::ChecksumDiffers)},
        {"the table of checksums changed",
         [table](std::string& f, const PeImage&, std::size_t) { f[table.fileOffset + 4] ^= 0x01; },
         std::string("WAVE 250: ") + DescribeCarriedState(CarriedState::NoTable)},
        {"no table of checksums",
         [](std::string& f, const PeImage&, std::size_t) {
             // Its type's name, CHECKSUM in UTF-16, becomes CHECKSUN.
             std::string name("C\0H\0E\0C\0K\0S\0U\0M\0", 16);
             // The length of 16 is given when the name is built because the string would otherwise
             // end at its first zero byte. The last letter is the eighth two-byte unit, so its low
             // byte is at 7 * 2 = 14. The file keeps its size and layout.
             std::size_t at = f.find(name);
             ASSERT_NE(at, std::string::npos);
             f[at + 14] = 'N';
         },
         std::string("WAVE 250: ") + DescribeCarriedState(CarriedState::NoTable)},
    };
    // Both are read once from the undamaged program. They hold for every copy, since each damage
    // starts from the same bytes.
    PeImage pe = Image();
    std::size_t payload = PayloadOffset();
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        // A new copy each time, so that damages do not add up and each reason comes from one
        // change alone.
        std::string damaged = bytes;
        damage.apply(damaged, pe, payload);
        fs::path path = root / "damaged.exe";
        WriteFile(path, damaged);
        ExpectRefused(root, path.string(), damage.reason);
    }
}

TEST_F(KitProgramTest, NamesThatWouldLeaveTheFolderAreRefusedBeforeAnythingIsWritten)
{
    struct Name {
        const char* start;   // put over the first record's name
        PayloadNameProblem problem;
    };
    const Name names[] = {
        {"..\\", PayloadNameProblem::DotComponent},
        {"\\", PayloadNameProblem::LeadingBackslash},
        {"C:", PayloadNameProblem::Colon},
    };
    std::size_t payload = PayloadOffset();
    for (const Name& name : names) {
        SCOPED_TRACE(name.start);
        std::string damaged = bytes;
        // Replaces as many bytes as it puts in, so the rest of the name, the record and every
        // later offset stay where they were. A first name of sounds\a.wav would become
        // ..\nds\a.wav, \ounds\a.wav or C:unds\a.wav.
        damaged.replace(payload, std::strlen(name.start), name.start);
        fs::path path = root / "damaged.exe";
        WriteFile(path, damaged);

        fs::path out = root / "out";
        KitRun run = RunKit({"extract", path.string(), out.string()});
        EXPECT_EQ(run.exitCode, 1);
        // The edit also changes the payload's bytes, and so its checksum; the error must still
        // name the problem with the name.
        EXPECT_NE(run.err.find(DescribePayloadNameProblem(name.problem)), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(out));

        fs::path game = root / "game";
        fs::create_directories(game);
        run = RunKit({"apply", path.string(), game.string()});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(DescribePayloadNameProblem(name.problem)), std::string::npos) << run.err;
        // apply has to refuse on the first record's name before it writes any file, including
        // those whose names are acceptable.
        EXPECT_TRUE(fs::is_empty(game));
        fs::remove_all(game);
    }
}

}  // namespace
