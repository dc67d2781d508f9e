// AppendSoundEntry under Wine: the recording found among the program's own resources, the path
// under the installation folder, and an archive that another process holds open.
#include "append_sound_entry_test.h"
#include "../native/sound_archive_examples.h"
#include "test_run.h"
#include "../../soundarchive/sound_archive.h"

#include "test_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <set>
#include <string>

namespace {

// Run with this argument, the program holds a file open for another copy of itself.
const char HOLD_ARGUMENT[] = "--hold-file";
const DWORD HOLDER_WAIT_MS = 30000;
const char ARCHIVE_PATH[] = "sounds\\sounds.mrf";

// The holder: opens path with shareMode, says so through the event "<events>-held", and keeps the
// file open until "<events>-release" is set.
int HoldFile(const char* path, DWORD shareMode, const char* events)
{
    HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, shareMode, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 2;
    HANDLE held = OpenEventA(EVENT_MODIFY_STATE, FALSE, (std::string(events) + "-held").c_str());
    HANDLE release = OpenEventA(SYNCHRONIZE, FALSE, (std::string(events) + "-release").c_str());
    if (held == NULL || release == NULL)
        return 3;
    SetEvent(held);
    WaitForSingleObject(release, HOLDER_WAIT_MS);
    CloseHandle(file);
    return 0;
}

// Another process of the same Wine prefix that holds a file open while it lives.
class FileHolder {
public:
    FileHolder(const std::string& path, DWORD shareMode)
    {
        static int serial = 0;
        events_ = "VarnholdSoundHolder-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial);
        held_ = CreateEventA(NULL, TRUE, FALSE, (events_ + "-held").c_str());
        release_ = CreateEventA(NULL, TRUE, FALSE, (events_ + "-release").c_str());

        char self[MAX_PATH];
        GetModuleFileNameA(NULL, self, sizeof self);
        std::string commandLine = "\"" + std::string(self) + "\" " + HOLD_ARGUMENT + " \"" + path + "\" " +
                                  std::to_string(shareMode) + " " + events_;
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        if (!CreateProcessA(self, &commandLine[0], NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process))
            return;
        CloseHandle(process.hThread);
        process_ = process.hProcess;
        HANDLE waits[] = {held_, process_};
        holding_ = WaitForMultipleObjects(2, waits, FALSE, HOLDER_WAIT_MS) == WAIT_OBJECT_0;
    }

    ~FileHolder()
    {
        SetEvent(release_);
        if (process_ != NULL) {
            WaitForSingleObject(process_, HOLDER_WAIT_MS);
            CloseHandle(process_);
        }
        CloseHandle(held_);
        CloseHandle(release_);
    }

    bool Holding() const { return holding_; }

private:
    std::string events_;
    HANDLE held_ = NULL;
    HANDLE release_ = NULL;
    HANDLE process_ = NULL;
    bool holding_ = false;
};

class AppendSoundEntryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static int serial = 0;
        char temporary[MAX_PATH];
        ASSERT_NE(GetTempPathA(sizeof temporary, temporary), 0u);
        folder_ = std::string(temporary) + "sa" + std::to_string(GetCurrentProcessId()) + "-" +
                  std::to_string(++serial) + "\\";
        ASSERT_TRUE(CreateDirectoryA(folder_.c_str(), NULL));
        ASSERT_TRUE(CreateDirectoryA((folder_ + "sounds").c_str(), NULL));
        SetInstallFolder(folder_);
    }

    void TearDown() override
    {
        for (const std::string& name : SoundsFolderNames())
            DeleteFileA((folder_ + "sounds\\" + name).c_str());
        RemoveDirectoryA((folder_ + "sounds").c_str());
        RemoveDirectoryA(folder_.c_str());
        TestFolder[0] = '\0';
    }

    static void SetInstallFolder(const std::string& folder)
    {
        ASSERT_LT(folder.size(), sizeof TestFolder);
        std::memcpy(TestFolder, folder.c_str(), folder.size() + 1);
    }

    std::string Archive(const char* name = "sounds.mrf") const { return folder_ + "sounds\\" + name; }

    void WriteArchive(const Bytes& bytes, const char* name = "sounds.mrf") const
    {
        std::FILE* file = std::fopen(Archive(name).c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        ASSERT_EQ(std::fclose(file), 0);
    }

    Bytes ReadArchive(const char* name = "sounds.mrf") const { return ReadTestBytes(Archive(name)); }

    // What the archive's folder holds: after any append, the archive alone (no temporary file).
    std::set<std::string> SoundsFolderNames() const
    {
        std::set<std::string> names;
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((folder_ + "sounds\\*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE)
            return names;
        do {
            if (std::strcmp(found.cFileName, ".") != 0 && std::strcmp(found.cFileName, "..") != 0)
                names.insert(found.cFileName);
        } while (FindNextFileA(search, &found));
        FindClose(search);
        return names;
    }

    std::string folder_;
};

const std::set<std::string> ARCHIVE_ONLY = {"sounds.mrf"};

TEST_F(AppendSoundEntryTest, TheTestRecordingIsTheExamplesResource)
{
    ASSERT_EQ(Bytes(TEST_WAVE_TEXT, TEST_WAVE_TEXT + sizeof TEST_WAVE_TEXT - 1), Resource40());
}

TEST_F(AppendSoundEntryTest, AppendsTheRecordingFromTheProgramsResources)
{
    WriteArchive(ExampleArchive());
    EXPECT_EQ(AppendSoundEntry(TestRun, TEST_WAVE_ID, "WAVE", 5, ARCHIVE_PATH), 1);
    EXPECT_EQ(ReadArchive(), ExampleAppended());
    EXPECT_EQ(SoundsFolderNames(), ARCHIVE_ONLY);

    // A second run finds the identifier and writes nothing.
    EXPECT_EQ(AppendSoundEntry(TestRun, TEST_WAVE_ID, "WAVE", 5, ARCHIVE_PATH), 1);
    EXPECT_EQ(ReadArchive(), ExampleAppended());
}

struct LookupCase {
    const char* what;
    unsigned resourceId;
    const char* resourceType;
    int result;
    Bytes after;   // empty: unchanged
};

TEST_F(AppendSoundEntryTest, ResourceLookup)
{
    const LookupCase cases[] = {
        {"the type name matches without regard to case", TEST_WAVE_ID, "wave", 1, ExampleAppended()},
        {"only the low 16 bits of the number count", 0x10000 | TEST_WAVE_ID, "WAVE", 1, ExampleAppended()},
        {"a resource of size 0 makes an empty entry", EMPTY_WAVE_ID, "WAVE", 1,
         Join({Words({3, 7, 40, 100, 9, 140, 50, 5, 190, 0}), DataOf7(), DataOf9()})},
        {"no resource of that number", MISSING_WAVE_ID, "WAVE", 0, {}},
        {"no resource of that type", TEST_WAVE_ID, "BINARY", 0, {}},
        {"no type at all", TEST_WAVE_ID, nullptr, 0, {}},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.what);
        WriteArchive(ExampleArchive());
        EXPECT_EQ(AppendSoundEntry(TestRun, c.resourceId, c.resourceType, 5, ARCHIVE_PATH), c.result);
        EXPECT_EQ(ReadArchive(), c.after.empty() ? ExampleArchive() : c.after);
        EXPECT_EQ(SoundsFolderNames(), ARCHIVE_ONLY);
    }
}

TEST_F(AppendSoundEntryTest, MissingArchiveFailsAndNothingIsCreated)
{
    EXPECT_EQ(AppendSoundEntry(TestRun, TEST_WAVE_ID, "WAVE", 5, ARCHIVE_PATH), 0);
    EXPECT_EQ(AppendSoundEntry(TestRun, TEST_WAVE_ID, "WAVE", 0x10000038, "sounds\\German\\voices.mrf"), 0);
    EXPECT_TRUE(SoundsFolderNames().empty());
}

// `TestFolder` padded with ".\" components, which name the same folder, so that it and the
// archive's path are length characters together; the archive's name takes up an odd length.
std::string PadFolderAndName(const std::string& folder, std::size_t length, std::string* name)
{
    const std::string sounds = "sounds\\";
    *name = "a-long-archive-name.mrf";
    if ((length - folder.size() - sounds.size() - name->size()) % 2 != 0)
        *name = "a-long-archive-name-.mrf";
    std::string padded = folder;
    while (padded.size() + sounds.size() + name->size() < length)
        padded += ".\\";
    return padded;
}

TEST_F(AppendSoundEntryTest, APathOver259CharactersFailsUntouched)
{
    const struct {
        std::size_t length;
        int result;
    } cases[] = {{260, 0}, {259, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        std::string name;
        SetInstallFolder(PadFolderAndName(folder_, c.length, &name));
        std::string archivePath = "sounds\\" + name;
        ASSERT_EQ(std::strlen(TestFolder) + archivePath.size(), c.length);
        WriteArchive(ExampleArchive(), name.c_str());
        EXPECT_EQ(AppendSoundEntry(TestRun, TEST_WAVE_ID, "WAVE", 5, archivePath.c_str()), c.result);
        EXPECT_EQ(ReadArchive(name.c_str()), c.result == 1 ? ExampleAppended() : ExampleArchive());
        DeleteFileA(Archive(name.c_str()).c_str());
        EXPECT_TRUE(SoundsFolderNames().empty());
    }
}

TEST_F(AppendSoundEntryTest, AnArchiveHeldOpenByAnotherProcessIsLeftAsItWas)
{
    WriteArchive(ExampleArchive());
    {
        FileHolder holder(Archive(), 0);
        ASSERT_TRUE(holder.Holding());
        EXPECT_EQ(AppendSoundEntry(TestRun, TEST_WAVE_ID, "WAVE", 5, ARCHIVE_PATH), 0);
    }
    EXPECT_EQ(ReadArchive(), ExampleArchive());
    EXPECT_EQ(SoundsFolderNames(), ARCHIVE_ONLY);
}

// The archive opens for reading and writing, but the rename over it needs delete sharing: the
// replace is refused, and the new content must go with its temporary file.
TEST_F(AppendSoundEntryTest, AReplaceRefusedLeavesTheArchiveAndNoTemporaryFile)
{
    WriteArchive(ExampleArchive());
    {
        FileHolder holder(Archive(), FILE_SHARE_READ | FILE_SHARE_WRITE);
        ASSERT_TRUE(holder.Holding());
        std::FILE* opened = std::fopen(Archive().c_str(), "r+b");
        ASSERT_NE(opened, nullptr) << "the archive must open, so that the replace is what fails";
        std::fclose(opened);
        EXPECT_EQ(AppendSoundEntry(TestRun, TEST_WAVE_ID, "WAVE", 5, ARCHIVE_PATH), 0);
        EXPECT_EQ(SoundsFolderNames(), ARCHIVE_ONLY);
    }
    EXPECT_EQ(ReadArchive(), ExampleArchive());

    // Once the other process lets go, the same append goes through.
    EXPECT_EQ(AppendSoundEntry(TestRun, TEST_WAVE_ID, "WAVE", 5, ARCHIVE_PATH), 1);
    EXPECT_EQ(ReadArchive(), ExampleAppended());
    EXPECT_EQ(SoundsFolderNames(), ARCHIVE_ONLY);
}

// The example archive after the test recording under 5 and then the empty one under 6.
Bytes ExampleAfterTwoRows()
{
    return Join({Words({4, 7, 52, 100, 9, 152, 50, 5, 202, 40, 6, 242, 0}), DataOf7(), DataOf9(), Resource40()});
}

// Rows of one archive in a run: the third row's recording is not among the resources, so the run
// stops there, and the two rows before it are in the archive, written in one replace.
TEST_F(AppendSoundEntryTest, ARunStopsAtAMissingRecordingAndKeepsTheRowsBefore)
{
    WriteArchive(ExampleArchive());
    const SoundEntryRequest requests[] = {
        {TEST_WAVE_ID, "WAVE", 5, ARCHIVE_PATH},
        {EMPTY_WAVE_ID, "WAVE", 6, ARCHIVE_PATH},
        {MISSING_WAVE_ID, "WAVE", 7 + 100, ARCHIVE_PATH},
        {TEST_WAVE_ID, "WAVE", 8, ARCHIVE_PATH},
    };
    EXPECT_EQ(AppendSoundEntries(TestRun, requests, 4), 2u);
    EXPECT_EQ(ReadArchive(), ExampleAfterTwoRows());
    EXPECT_EQ(SoundsFolderNames(), ARCHIVE_ONLY);

    // Run again, the first two find their identifiers and the third fails the same way.
    EXPECT_EQ(AppendSoundEntries(TestRun, requests, 4), 2u);
    EXPECT_EQ(ReadArchive(), ExampleAfterTwoRows());
}

// The final move of the run's one copy is refused: the archive stays as it was before the run,
// although both rows had gone through in memory.
TEST_F(AppendSoundEntryTest, ARefusedFinalWriteLeavesTheArchiveAsBeforeTheRun)
{
    WriteArchive(ExampleArchive());
    const SoundEntryRequest requests[] = {
        {TEST_WAVE_ID, "WAVE", 5, ARCHIVE_PATH},
        {EMPTY_WAVE_ID, "WAVE", 6, ARCHIVE_PATH},
    };
    {
        FileHolder holder(Archive(), FILE_SHARE_READ | FILE_SHARE_WRITE);
        ASSERT_TRUE(holder.Holding());
        EXPECT_EQ(AppendSoundEntries(TestRun, requests, 2), 0u);
        EXPECT_EQ(SoundsFolderNames(), ARCHIVE_ONLY);
    }
    EXPECT_EQ(ReadArchive(), ExampleArchive());
    EXPECT_EQ(AppendSoundEntries(TestRun, requests, 2), 2u);
    EXPECT_EQ(ReadArchive(), ExampleAfterTwoRows());
}

// What an interrupted run left under the temporary name is taken over by the next run's write.
TEST_F(AppendSoundEntryTest, ALeftoverTemporaryFileIsTakenOver)
{
    WriteArchive(ExampleArchive());
    WriteArchive(Bytes(300, 'x'), "sounds.mr~");
    EXPECT_EQ(AppendSoundEntry(TestRun, TEST_WAVE_ID, "WAVE", 5, ARCHIVE_PATH), 1);
    EXPECT_EQ(ReadArchive(), ExampleAppended());
    EXPECT_EQ(SoundsFolderNames(), ARCHIVE_ONLY);
}

// An archive past what 32-bit offsets reach (sparse here), as an upgraded installation may hold:
// the identifier is found in the index, and the program's 32-bit stream offsets never matter.
TEST_F(AppendSoundEntryTest, AnArchiveOverFourGigabytesThatHoldsTheIdentifierSucceeds)
{
    WriteArchive(Words({1, 5, 0xFFFFFF00, 0x100}));
    HANDLE file = CreateFileA(Archive().c_str(), GENERIC_WRITE, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LARGE_INTEGER end;
    end.QuadPart = 5ll << 30;
    ASSERT_TRUE(SetFilePointerEx(file, end, NULL, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(file));
    CloseHandle(file);

    EXPECT_EQ(AppendSoundEntry(TestRun, TEST_WAVE_ID, "WAVE", 5, ARCHIVE_PATH), 1);
    // Another identifier would put the new entry past 4 GB: refused before anything is written.
    EXPECT_EQ(AppendSoundEntry(TestRun, TEST_WAVE_ID, "WAVE", 6, ARCHIVE_PATH), 0);
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    ASSERT_TRUE(GetFileAttributesExA(Archive().c_str(), GetFileExInfoStandard, &attributes));
    EXPECT_EQ((static_cast<std::uint64_t>(attributes.nFileSizeHigh) << 32) | attributes.nFileSizeLow, 5ull << 30);
    EXPECT_EQ(SoundsFolderNames(), ARCHIVE_ONLY);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], HOLD_ARGUMENT) == 0)
        return HoldFile(argv[2], static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10)), argv[4]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
