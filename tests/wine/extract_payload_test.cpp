// ExtractPayload under Wine, against hand-built images among this program's own resources:
// the lookup, files written and replaced in stored order, the one-level folder fallback, and
// every way a record can stop the walk with earlier files left as written.
#include "payload.h"
#include "payload_record.h"
#include "payload_test_images.h"
#include "payload_write.h"
#include "payload_writers_win32.h"
#include "test_run.h"

#include "test_files.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// "TAG\n" repeated and cut to size bytes: the data payload_test_images.sh gives a record.
std::string Content(const std::string& tag, std::size_t size)
{
    std::string text;
    while (text.size() < size)
        text += tag + "\n";
    return text.substr(0, size);
}

std::string TempFolder()
{
    char path[MAX_PATH];
    GetTempPathA(sizeof path, path);
    return path;
}

// A fresh, empty installation folder per test, ending in a backslash like the program's.
std::string MakeInstallFolder(const char* name)
{
    std::string folder = TempFolder() + "payload-" + name + "\\";
    EXPECT_TRUE(CreateDirectoryA(folder.c_str(), NULL)) << folder;
    return folder;
}

void UseInstallFolder(const std::string& folder)
{
    ASSERT_LT(folder.size(), sizeof TestFolder);
    std::strcpy(TestFolder, folder.c_str());
}

void WriteTestFile(const std::string& path, const std::string& content)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
}

bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        std::string name = found.cFileName;
        if (name != "." && name != "..")
            names.push_back(name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

// A file after the one that failed: several are in flight at once, so it may have been written,
// but only ever whole.
void ExpectWholeOrAbsent(const std::string& path, const std::string& content)
{
    if (Exists(path))
        EXPECT_EQ(ReadTestFile(path), content) << path;
}

// The tree image expects Data\Text to be there and leaves Data\Text\Source to the fallback.
std::string MakeTreeInstallation(const char* name)
{
    std::string folder = MakeInstallFolder(name);
    CreateDirectoryA((folder + "Data").c_str(), NULL);
    CreateDirectoryA((folder + "Data\\Text").c_str(), NULL);
    return folder;
}

void ExpectTreeWritten(const std::string& folder)
{
    EXPECT_EQ(ReadTestFile(folder + "Read Me.txt"), Content("readme", 700));
    EXPECT_EQ(ReadTestFile(folder + "zero.txt"), "");
    EXPECT_EQ(ReadTestFile(folder + "Data\\Text\\strings.dat"), Content("strings", 5000));
    EXPECT_EQ(ReadTestFile(folder + "Data\\Text\\Source\\a b  (c)-d_e.txt"), Content("source", 33));
    // Stored twice: the later record replaced the earlier file.
    EXPECT_EQ(ReadTestFile(folder + "Data\\twice.txt"), Content("later", 12));
}

struct Lookup {
    unsigned resourceId;
    const char* typeName;
    int result;
};

TEST(ExtractPayloadTest, FindsTheImageByLow16BitsAndTypeNameInAnyCase)
{
    const Lookup cases[] = {
        {IDR_TEST_TREE, "binary", 1},
        {IDR_TEST_TREE, "BINARY", 1},
        {0x10000u | IDR_TEST_TREE, "Binary", 1},
        {IDR_TEST_UNKNOWN, "binary", 0},
        {IDR_TEST_TREE, "WAVE", 0},
        {IDR_TEST_TREE, nullptr, 0},
    };
    int n = 0;
    for (const Lookup& c : cases) {
        std::string name = "lookup" + std::to_string(n++);
        std::string folder = MakeTreeInstallation(name.c_str());
        UseInstallFolder(folder);
        EXPECT_EQ(ExtractPayload(TestRun, c.resourceId, c.typeName), c.result) << name;
        if (c.result == 1)
            ExpectTreeWritten(folder);
        else
            EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"Data"}) << name;
    }
}

TEST(ExtractPayloadTest, ExistingFilesAreReplacedAndAMissingLeafFolderIsCreated)
{
    std::string folder = MakeTreeInstallation("replace");
    WriteTestFile(folder + "Read Me.txt", std::string(3000, 'o'));
    WriteTestFile(folder + "zero.txt", "an old file that the empty record truncates");
    WriteTestFile(folder + "Data\\Text\\strings.dat", "shorter than the record");
    WriteTestFile(folder + "Data\\twice.txt", std::string(100, 'o'));
    UseInstallFolder(folder);

    EXPECT_EQ(ExtractPayload(TestRun, IDR_TEST_TREE, "binary"), 1);
    ExpectTreeWritten(folder);
}

TEST(ExtractPayloadTest, EmptyImageSucceedsAndWritesNothing)
{
    std::string folder = MakeInstallFolder("empty");
    UseInstallFolder(folder);
    EXPECT_EQ(ExtractPayload(TestRun, IDR_TEST_EMPTY, "binary"), 1);
    EXPECT_TRUE(FolderEntries(folder).empty());
}

TEST(ExtractPayloadTest, TwoMissingLevelsFailWithEarlierFilesKept)
{
    std::string folder = MakeInstallFolder("two-levels");
    UseInstallFolder(folder);
    EXPECT_EQ(ExtractPayload(TestRun, IDR_TEST_TWO_LEVELS, "binary"), 0);
    EXPECT_EQ(ReadTestFile(folder + "first.txt"), Content("first", 10));
    EXPECT_FALSE(Exists(folder + "Missing"));
    EXPECT_FALSE(Exists(folder + "last.txt"));
}

// The name has no backslash, so the fallback tries to create the installation folder itself.
TEST(ExtractPayloadTest, FallbackForANameWithoutBackslashMeetsTheInstallationFolder)
{
    std::string folder = MakeInstallFolder("flat-folder");
    CreateDirectoryA((folder + "second.txt").c_str(), NULL);
    UseInstallFolder(folder);
    EXPECT_EQ(ExtractPayload(TestRun, IDR_TEST_FLAT, "binary"), 0);
    EXPECT_EQ(ReadTestFile(folder + "first.txt"), Content("first", 10));
    ExpectWholeOrAbsent(folder + "third.txt", Content("third", 30));

    // A missing installation folder whose parent exists is created by the same fallback.
    std::string missing = TempFolder() + "payload-flat-missing\\";
    UseInstallFolder(missing);
    EXPECT_EQ(ExtractPayload(TestRun, IDR_TEST_FLAT, "binary"), 1);
    EXPECT_EQ(ReadTestFile(missing + "third.txt"), Content("third", 30));
}

struct Stop {
    const char* what;
    unsigned resourceId;
};

// A name without its NUL, a record reaching past the image, a target path over 259
// characters, and names that cannot be files: each stops the walk with 0 after first.txt.
TEST(ExtractPayloadTest, BrokenRecordsStopTheWalkWithEarlierFilesKept)
{
    const Stop cases[] = {
        {"no-nul", IDR_TEST_NO_NUL},
        {"data-short", IDR_TEST_DATA_SHORT},
        {"header-short", IDR_TEST_HEADER_SHORT},
        {"long-name", IDR_TEST_LONG_NAME},
        {"empty-name", IDR_TEST_EMPTY_NAME},
        // Names the build's rules refuse are never opened: "Sub\" makes no folder, and a name
        // that leaves the installation folder writes nothing outside it.
        {"folder-name", IDR_TEST_FOLDER_NAME},
        {"escape", IDR_TEST_ESCAPE},
    };
    for (const Stop& c : cases) {
        std::string folder = MakeInstallFolder(c.what);
        UseInstallFolder(folder);
        EXPECT_EQ(ExtractPayload(TestRun, c.resourceId, "binary"), 0) << c.what;
        EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"first.txt"}) << c.what;
        EXPECT_EQ(ReadTestFile(folder + "first.txt"), Content("first", 10)) << c.what;
    }
    EXPECT_FALSE(Exists(TempFolder() + "payload-escaped.txt"));
}

// A second process of the same prefix holds a file open with share mode 0 until released.
class HeldFile {
public:
    explicit HeldFile(const std::string& path)
    {
        std::string tag = std::to_string(GetCurrentProcessId());
        std::string readyName = "payload-held-ready-" + tag, releaseName = "payload-held-release-" + tag;
        ready_ = CreateEventA(NULL, TRUE, FALSE, readyName.c_str());
        release_ = CreateEventA(NULL, TRUE, FALSE, releaseName.c_str());

        char self[MAX_PATH];
        GetModuleFileNameA(NULL, self, sizeof self);
        std::string holder = self;
        holder = holder.substr(0, holder.rfind('\\') + 1) + "payload_file_holder.exe";
        std::string command = "\"" + holder + "\" \"" + path + "\" " + readyName + " " + releaseName;
        std::vector<char> commandLine(command.begin(), command.end());
        commandLine.push_back('\0');
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        if (!CreateProcessA(holder.c_str(), commandLine.data(), NULL, NULL, FALSE, 0, NULL, NULL,
                            &startup, &process_))
            return;
        CloseHandle(process_.hThread);
        HANDLE waits[2] = {ready_, process_.hProcess};
        held_ = WaitForMultipleObjects(2, waits, FALSE, 30000) == WAIT_OBJECT_0;
    }

    ~HeldFile() { Release(); }

    bool Held() const { return held_; }

    void Release()
    {
        if (process_.hProcess != NULL) {
            SetEvent(release_);
            WaitForSingleObject(process_.hProcess, 30000);
            CloseHandle(process_.hProcess);
            process_.hProcess = NULL;
        }
        CloseHandle(ready_);
        CloseHandle(release_);
        ready_ = release_ = NULL;
    }

private:
    HANDLE ready_ = NULL;
    HANDLE release_ = NULL;
    PROCESS_INFORMATION process_ = {};
    bool held_ = false;
};

TEST(ExtractPayloadTest, FileHeldOpenByAnotherProcessFailsAndStaysUnchanged)
{
    std::string folder = MakeInstallFolder("held");
    WriteTestFile(folder + "second.txt", "held by another process");
    UseInstallFolder(folder);

    HeldFile held(folder + "second.txt");
    ASSERT_TRUE(held.Held());
    EXPECT_EQ(ExtractPayload(TestRun, IDR_TEST_FLAT, "binary"), 0);
    held.Release();

    EXPECT_EQ(ReadTestFile(folder + "first.txt"), Content("first", 10));
    EXPECT_EQ(ReadTestFile(folder + "second.txt"), "held by another process");
    ExpectWholeOrAbsent(folder + "third.txt", Content("third", 30));
}

// The build links the files of that folder's images to /dev/full: opens succeed, writes fail.
std::string DiskFullFolder()
{
    std::string folder = PAYLOAD_DISK_FULL_FOLDER;
    for (char& c : folder)
        c = c == '/' ? '\\' : c;
    return folder + "\\";
}

TEST(ExtractPayloadTest, WriteFailuresOnAFullDiskFailTheExtraction)
{
    UseInstallFolder(DiskFullFolder());
    // Larger than the stream's buffer: fwrite itself comes up short.
    EXPECT_EQ(ExtractPayload(TestRun, IDR_TEST_DISK_FULL_BIG, "binary"), 0);
    // Small enough to wait in the buffer: only flushing it at the end can fail.
    EXPECT_EQ(ExtractPayload(TestRun, IDR_TEST_DISK_FULL_SMALL, "binary"), 0);
}

}  // namespace

// The program's writers, several files in flight: 5,000 files of 512 bytes, 100 to a folder, the
// folders made as the walk meets them; each file's bytes are its own number.
const unsigned MANY_FILES = 5000;
const std::size_t MANY_FILE_BYTES = 512;

std::string ManyFileName(unsigned i)
{
    char name[64];
    std::snprintf(name, sizeof name, "folder%02u\\file%04u.dat", i / 100, i);
    return name;
}

std::string ManyFileData(unsigned i)
{
    return std::string(MANY_FILE_BYTES - 8, static_cast<char>('a' + i % 26)) + std::to_string(100000000 + i).substr(1);
}

std::vector<unsigned char> ManyFilesImage()
{
    std::vector<unsigned char> image;
    for (unsigned i = 0; i < MANY_FILES; ++i) {
        unsigned char header[PAYLOAD_HEADER_BYTES];
        EncodePayloadHeader(ManyFileName(i).c_str(), MANY_FILE_BYTES, header);
        image.insert(image.end(), header, header + sizeof header);
        std::string data = ManyFileData(i);
        image.insert(image.end(), data.begin(), data.end());
    }
    return image;
}

int WriteWithTheWriters(const std::vector<unsigned char>& image, const std::string& folder,
                        PayloadWriteProgress* progress)
{
    const PayloadWriters* writers = StartPayloadWriters();
    EXPECT_NE(writers, nullptr);
    int written = WritePayloadRecords(image.data(), image.size(), folder.c_str(), progress, writers);
    StopPayloadWriters(writers);
    return written;
}

TEST(ExtractPayloadTest, ManyFilesInFlightAreEachWrittenWhole)
{
    std::string folder = MakeInstallFolder("many");
    std::vector<unsigned char> image = ManyFilesImage();
    PayloadWriteProgress progress;
    EXPECT_EQ(WriteWithTheWriters(image, folder, &progress), 1);
    EXPECT_EQ(progress.recordsWritten, MANY_FILES);
    for (unsigned i = 0; i < MANY_FILES; ++i)
        ASSERT_EQ(ReadTestFile(folder + ManyFileName(i)), ManyFileData(i)) << i;
    // A second run rewrites every file in place, as the same bytes.
    EXPECT_EQ(WriteWithTheWriters(image, folder, &progress), 1);
    for (unsigned i = 0; i < MANY_FILES; i += 97)
        ASSERT_EQ(ReadTestFile(folder + ManyFileName(i)), ManyFileData(i)) << i;
}

// The 3,000th file can't be written (a folder stands at its name): that is the failure told, the
// files before it are whole, and each after it is whole or was never made.
TEST(ExtractPayloadTest, TheFirstFileThatFailsIsToldWithEveryEarlierFileWhole)
{
    const unsigned failing = 2999;
    std::string folder = MakeInstallFolder("many-failing");
    std::vector<unsigned char> image = ManyFilesImage();
    ASSERT_TRUE(CreateDirectoryA((folder + "folder29").c_str(), NULL));
    ASSERT_TRUE(CreateDirectoryA((folder + ManyFileName(failing)).c_str(), NULL));
    PayloadWriteProgress progress;
    EXPECT_EQ(WriteWithTheWriters(image, folder, &progress), 0);
    EXPECT_EQ(progress.recordsWritten, failing);
    EXPECT_EQ(progress.failedOffset, failing * (PAYLOAD_HEADER_BYTES + MANY_FILE_BYTES));
    EXPECT_FALSE(progress.failedFileOpened);
    for (unsigned i = 0; i < failing; ++i)
        ASSERT_EQ(ReadTestFile(folder + ManyFileName(i)), ManyFileData(i)) << i;
    for (unsigned i = failing + 1; i < MANY_FILES; ++i)
        ExpectWholeOrAbsent(folder + ManyFileName(i), ManyFileData(i));
}
