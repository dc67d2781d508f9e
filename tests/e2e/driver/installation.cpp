// The installation folder's checks: see installation.h. Paths are compared without regard to
// case, as Windows compares them.
#include "installation.h"
#include "expected_archive.h"
#include "payload_record.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>

namespace {

// A failure report names this many paths at most, then how many more there are.
const std::size_t LISTED_PATHS = 8;
// Written with sizeof minus one, so the terminating null stays out of the file: 41 bytes reach the
// disk.
const char CHANGED_CONTENT[] = "changed between two runs of the upgrade\r\n";

// Files and folders by their path relative to the installation folder, keyed in lower case.
struct Tree {
    // The key serves for lookups, the value keeps the spelling found on disk for messages and file
    // calls. The installation folder itself has no entry in folders.
    std::map<std::string, std::string> files;
    std::map<std::string, std::string> folders;
};

struct PayloadFile {
    std::string name;
    // Not owned: the pointer is copied from the record read out of PayloadImage, so that buffer
    // must stay as it is while a PayloadFile is in use.
    const unsigned char* data;
    std::size_t size;
};

std::string PayloadImagePath;
std::string RecordingsFolder;
std::vector<unsigned char> PayloadImage;
// Set after a successful read and not before, so a failed read is tried again by the next check.
bool PayloadImageRead;

// Set by SnapshotInstallation. Every relative path is resolved against it, so a snapshot has to
// come before any check.
std::string Folder;
Tree Before;
// A file's bytes, shared by the states that hold it: a large installation is held once, however
// many copies of a state a scenario takes.
using FileBytes = std::shared_ptr<const std::vector<unsigned char>>;
// Has the same keys as Before.files once a snapshot has succeeded; a missing key therefore means
// that the file wasn't there at the start.
std::map<std::string, FileBytes> BytesBefore;
// The folder as the driver first found it.
bool FirstStateTaken;
// Filled together with FirstBytes by the first snapshot that succeeds; later snapshots leave both
// alone.
Tree FirstTree;
std::map<std::string, FileBytes> FirstBytes;
// What the checks of this run have looked at; the rest must be as it was.
std::map<std::string, std::string> Checked;

// Lowers A to Z and leaves every other byte alone, whatever the C locale: "Sound\Intro.WAV"
// becomes "sound\intro.wav". Every lookup in the maps and sets of keys must go through this, or a
// difference in case would look like a new file.
std::string Key(const std::string& path)
{
    std::string key = path;
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

// Gives an empty string for a name without a separator, which stands for the installation folder
// itself. Loops that climb to the top end on it: "a\b\c.wav" gives "a\b", then "a", then "".
std::string FolderOf(const std::string& path)
{
    std::size_t cut = path.rfind('\\');
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

std::string FullPath(const std::string& relative)
{
    return Folder + "\\" + relative;
}

// An empty file is a success with no bytes. When the file can't be opened the vector is left
// untouched, so a caller that passes a fresh one still sees a size of 0.
bool ReadWholeFile(const std::string& path, std::vector<unsigned char>* bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    bytes->clear();
    // Room for the whole file at once: grown piece by piece, a vector of a large file would ask
    // for up to twice its size, which a 32-bit process runs out of.
    if (std::fseek(file, 0, SEEK_END) == 0) {
        // The size is just a hint for reserve. If ftell fails with -1 nothing is reserved, and the
        // loop below still reads to the end of the file.
        long size = std::ftell(file);
        if (size > 0)
            bytes->reserve(static_cast<std::size_t>(size));
        std::rewind(file);
    }
    std::vector<unsigned char> chunk(65536);
    std::size_t got;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0)
        bytes->insert(bytes->end(), chunk.data(), chunk.data() + got);
    // fread returns 0 both at the end of the file and on an error; ferror tells a complete read
    // from one that broke off.
    bool read = !std::ferror(file);
    std::fclose(file);
    return read;
}

// Replaces whatever the file held, since "wb" truncates it on opening.
bool WriteWholeFile(const std::string& path, const void* bytes, std::size_t size)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool written = std::fwrite(bytes, 1, size, file) == size;
    // fclose comes first in the condition so that the file is closed even after a short write. Its
    // result counts too, because buffered bytes may not reach the disk until then.
    return std::fclose(file) == 0 && written;
}

// True for a folder as well as for a file.
bool Exists(const std::string& relative)
{
    return GetFileAttributesA(FullPath(relative).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Adds to the tree without clearing it, which lets the recursion fill one tree from every level. A
// folder that can't be searched adds nothing below itself.
void WalkFolder(const std::string& relative, Tree* tree)
{
    WIN32_FIND_DATAA found;
    // The empty path is the installation folder; FullPath would leave a separator at its end and
    // double the one added here.
    std::string pattern = (relative.empty() ? Folder : FullPath(relative)) + "\\*";
    HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        std::string name = found.cFileName;
        // Following these two entries would walk the same folders without end.
        if (name == "." || name == "..")
            continue;
        std::string path = relative.empty() ? name : relative + "\\" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            tree->folders[Key(path)] = path;
            WalkFolder(path, tree);
        } else {
            tree->files[Key(path)] = path;
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

// "expected 10764 bytes, found 10776; they first differ at offset 4".
std::string DescribeDifference(const unsigned char* expected, std::size_t expectedSize,
                               const std::vector<unsigned char>& actual)
{
    // Stops at the end of the shorter side, so a file cut short differs at its own length: 10
    // bytes expected and the first 6 of them found gives offset 6.
    std::size_t at = 0;
    while (at < expectedSize && at < actual.size() && expected[at] == actual[at])
        ++at;
    return "expected " + std::to_string(expectedSize) + " bytes, found " +
           std::to_string(actual.size()) + "; they first differ at offset " + std::to_string(at);
}

bool SameBytes(const unsigned char* expected, std::size_t expectedSize,
               const std::vector<unsigned char>& actual)
{
    // The sizes must be compared first: std::equal runs over the length of actual and would read
    // past the end of a shorter expected.
    return actual.size() == expectedSize &&
           std::equal(actual.begin(), actual.end(), expected);
}

bool CompareFile(const std::string& relative, const unsigned char* expected,
                 std::size_t expectedSize, std::string* why)
{
    std::vector<unsigned char> actual;
    if (!ReadWholeFile(FullPath(relative), &actual)) {
        *why = relative + " can't be read";
        return false;
    }
    if (SameBytes(expected, expectedSize, actual))
        return true;
    *why = relative + ": " + DescribeDifference(expected, expectedSize, actual);
    return false;
}

void AddToList(const std::string& item, std::size_t* count, std::string* list)
{
    // Counts every item but writes out the first eight, which keeps the total right for EndList.
    if (++*count <= LISTED_PATHS)
        *list += "\n    " + item;
}

std::string EndList(std::size_t count, const std::string& list)
{
    // With 11 items counted, the list holds 8 and the closing line says "... and 3 more".
    if (count <= LISTED_PATHS)
        return list;
    return list + "\n    ... and " + std::to_string(count - LISTED_PATHS) + " more";
}

bool ReadPayloadImage(std::string* why)
{
    // The image is read once per process. The pointers handed out by PayloadFiles rely on the
    // buffer not being filled again.
    if (PayloadImageRead)
        return true;
    if (PayloadImagePath.empty()) {
        *why = "no payload image was given to the driver (--payload IMAGE)";
        return false;
    }
    if (!ReadWholeFile(PayloadImagePath, &PayloadImage)) {
        *why = "the payload image " + PayloadImagePath + " can't be read";
        return false;
    }
    PayloadImageRead = true;
    return true;
}

// The image's records in stored order.
bool PayloadFiles(std::vector<PayloadFile>* files, std::string* why)
{
    if (!ReadPayloadImage(why))
        return false;
    files->clear();
    // Each record tells where the next one starts, and the walk ends when that reaches the image's
    // size. An empty image gives no files and counts as success.
    for (std::uint64_t offset = 0; offset < PayloadImage.size();) {
        PayloadRecord record;
        PayloadRecordStatus status =
            ReadPayloadRecord(PayloadImage.data(), PayloadImage.size(), offset, &record);
        // One bad record fails the whole call, since without it the start of the next is unknown.
        // The caller's vector may then hold the records before it.
        if (status != PayloadRecordStatus::Ok) {
            *why = "the payload image is malformed at offset " + std::to_string(offset) + ": " +
                   DescribePayloadRecordStatus(status);
            return false;
        }
        files->push_back({record.name, record.data, record.size});
        offset = record.next;
    }
    return true;
}

// Checks that these records' files hold their data; a name stored twice holds its last record's.
bool CheckPayloadFiles(const std::vector<PayloadFile>& files, std::string* why)
{
    // Points into files, so the vector mustn't change while this is in use. A later record with
    // the same key replaces the earlier pointer: for a name stored with data A and then B, just B
    // is compared.
    std::map<std::string, const PayloadFile*> last;
    for (const PayloadFile& file : files)
        last[Key(file.name)] = &file;
    std::size_t wrong = 0;
    std::string list;
    for (const auto& entry : last) {
        const PayloadFile& file = *entry.second;
        std::string reason;
        if (!CompareFile(file.name, file.data, file.size, &reason))
            AddToList(reason, &wrong, &list);
        // Noted even when the comparison failed, so that CheckRestUnchanged doesn't compare the
        // file with its old bytes as well.
        Checked[entry.first] = file.name;
    }
    if (wrong == 0)
        return true;
    *why = std::to_string(wrong) + " of " + std::to_string(last.size()) +
           " payload files are not as the image holds them:" + EndList(wrong, list);
    return false;
}

// The record that the extractor can't open: its folder is missing, and so is the folder above,
// counting the folders that it made for earlier records. files.size() when there is none.
std::size_t FirstRecordWithoutFolder(const std::vector<PayloadFile>& files)
{
    // Example: the installation has the folder "sound" and the records are "sound\a.wav",
    // "video\b.avi" and "x\y\c.txt". The first has its folder. The second lacks "video", but the
    // folder above is the installation itself, so "video" is added. The third lacks both "x\y" and
    // "x", and its index, 2, is returned.
    std::set<std::string> folders;
    for (const auto& entry : Before.folders)
        folders.insert(entry.first);
    // WalkFolder doesn't record the installation folder itself. Without this entry, a file
    // directly in it would count as having no folder.
    folders.insert("");
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::string folder = Key(FolderOf(files[i].name));
        if (folders.count(folder))
            continue;
        // No Key is needed here: folder is already in lower case, and so is what FolderOf cuts
        // from it.
        if (!folders.count(FolderOf(folder)))
            return i;
        folders.insert(folder);
    }
    return files.size();
}

bool ReadRecording(int number, std::vector<unsigned char>* bytes, std::string* why)
{
    if (RecordingsFolder.empty()) {
        *why = "no recordings folder was given to the driver (--recordings DIR)";
        return false;
    }
    // Recording 250 is read from 250.wav in the recordings folder.
    std::string path = RecordingsFolder + "\\" + std::to_string(number) + ".wav";
    if (ReadWholeFile(path, bytes))
        return true;
    *why = "the recording " + path + " can't be read";
    return false;
}

// The archive as appending one more recording of the plan leaves it.
bool AppendRecording(const std::string& archivePath, const NewEntry& entry,
                     std::vector<unsigned char>* archive, std::string* why)
{
    // The archive is both input and output, so calls for one entry after another build up the
    // expected bytes step by step.
    std::vector<unsigned char> recording;
    if (!ReadRecording(entry.recording, &recording, why))
        return false;
    std::string reason;
    if (AppendToExpectedArchive(archive, entry.entryId, recording, &reason))
        return true;
    *why = archivePath + " as it was can't take recording " + std::to_string(entry.recording) +
           ": " + reason;
    return false;
}

bool ArchiveBefore(const std::string& archivePath, std::vector<unsigned char>* bytes,
                   std::string* why)
{
    // The caller gets a copy that it can append to; the stored bytes are const and may be shared
    // with the first state.
    auto found = BytesBefore.find(Key(archivePath));
    if (found == BytesBefore.end()) {
        *why = archivePath + " was not in the installation folder when the program started";
        return false;
    }
    *bytes = *found->second;
    return true;
}

bool CompareArchive(const std::string& archivePath, const std::vector<unsigned char>& expected,
                    std::string* why)
{
    // Noted before the read, so the archive counts as checked on every way out. If it is gone,
    // CheckRestUnchanged still reports it by name, because ExpectedTree adds every checked path.
    Checked[Key(archivePath)] = archivePath;
    std::vector<unsigned char> actual;
    if (!ReadWholeFile(FullPath(archivePath), &actual)) {
        *why = archivePath + " can't be read";
        return false;
    }
    if (actual == expected)
        return true;
    *why = archivePath + ": " + DescribeDifference(expected.data(), expected.size(), actual) +
           "\n  expected " +
           DescribeArchive(expected) + "\n  found    " + DescribeArchive(actual);
    return false;
}

// Every file present now and then, or named by a check, and every folder that holds one of the
// files the checks named.
void ExpectedTree(Tree* expected)
{
    *expected = Before;
    for (const auto& entry : Checked) {
        // A checked file is expected even if it is new, so its arrival isn't reported, but its
        // absence is.
        expected->files[entry.first] = entry.second;
        std::string folder = FolderOf(entry.second);
        // Climbs through all the folders above the file: "Data\New\a.txt" makes "Data\New" and
        // then "Data" expected.
        for (; !folder.empty(); folder = FolderOf(folder))
            expected->folders[Key(folder)] = folder;
    }
}

// Matches by key, so a file whose name changed in case alone is neither new nor gone. The count
// and list come from the caller, which lets several calls share one report and its limit of eight
// paths.
void CompareNames(const char* kind, const std::map<std::string, std::string>& expected,
                  const std::map<std::string, std::string>& actual, std::size_t* count,
                  std::string* list)
{
    for (const auto& entry : actual) {
        if (!expected.count(entry.first))
            AddToList(std::string("new ") + kind + " " + entry.second, count, list);
    }
    for (const auto& entry : expected) {
        if (!actual.count(entry.first))
            AddToList(std::string(kind) + " " + entry.second + " is gone", count, list);
    }
}

}  // namespace

void SetUpgradeInputs(const std::string& payloadImage, const std::string& recordingsFolder)
{
    // Just stores the paths. The image and the recordings are read when a check first needs them,
    // so this has to be called before those checks.
    PayloadImagePath = payloadImage;
    RecordingsFolder = recordingsFolder;
}

bool SnapshotInstallation(const std::string& folder, std::string* why)
{
    // The old state is dropped before anything can fail. After a failure there may be no state or
    // part of one, and the checks have nothing sound to compare with.
    Folder = folder;
    Before = Tree();
    BytesBefore.clear();
    Checked.clear();
    DWORD attributes = GetFileAttributesA(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        *why = "the installation folder " + folder + " is not there";
        return false;
    }
    WalkFolder("", &Before);
    for (const auto& entry : Before.files) {
        std::vector<unsigned char> bytes;
        if (!ReadWholeFile(FullPath(entry.second), &bytes)) {
            *why = entry.second + " can't be read";
            return false;
        }
        BytesBefore[entry.first] = std::make_shared<const std::vector<unsigned char>>(std::move(bytes));
    }
    // Reached only when every file has been read, so FirstBytes has an entry for each file of
    // FirstTree.
    if (!FirstStateTaken) {
        FirstTree = Before;
        // Copies the map but not the contents: both maps share the same buffers.
        FirstBytes = BytesBefore;
        FirstStateTaken = true;
    }
    return true;
}

bool CompareWithFirstState(std::string* why)
{
    if (!FirstStateTaken) {
        *why = "the installation folder has not been looked at yet";
        return false;
    }
    Before = FirstTree;
    BytesBefore = FirstBytes;
    // What was checked against the run's start doesn't count here, so the checks have to be called
    // again before CheckRestUnchanged.
    Checked.clear();
    return true;
}

bool RestoreFirstState(std::string* why)
{
    if (!FirstStateTaken) {
        *why = "the installation folder has not been looked at yet";
        return false;
    }
    // Works on the folder of the latest snapshot, and in a fixed order: new files go first because
    // RemoveDirectoryA removes nothing but empty folders, then new folders, then lost folders are
    // made again, and last the files are written into them. The state that the checks compare with
    // is left alone.
    Tree now;
    WalkFolder("", &now);
    for (const auto& entry : now.files) {
        // The lookup comes first, so a file that belongs to the first state is not deleted.
        if (!FirstTree.files.count(entry.first) && !DeleteFileA(FullPath(entry.second).c_str())) {
            *why = entry.second + " can't be removed";
            return false;
        }
    }
    // Deepest first: a folder's key sorts after its parent's.
    for (auto entry = now.folders.rbegin(); entry != now.folders.rend(); ++entry) {
        if (!FirstTree.folders.count(entry->first) &&
            !RemoveDirectoryA(FullPath(entry->second).c_str())) {
            *why = "the folder " + entry->second + " can't be removed";
            return false;
        }
    }
    // Forward order this time: "a" sorts before "a\b", so a parent is made before the folder
    // inside it.
    for (const auto& entry : FirstTree.folders) {
        if (!now.folders.count(entry.first))
            CreateDirectoryA(FullPath(entry.second).c_str(), NULL);
    }
    for (const auto& entry : FirstTree.files) {
        const std::vector<unsigned char>& bytes = *FirstBytes.at(entry.first);
        std::vector<unsigned char> actual;
        // A file that already holds its first bytes is not written again; one that is missing,
        // unreadable or different is.
        if (ReadWholeFile(FullPath(entry.second), &actual) && actual == bytes)
            continue;
        if (!WriteWholeFile(FullPath(entry.second), bytes.data(), bytes.size())) {
            *why = entry.second + " can't be written back";
            return false;
        }
    }
    return true;
}

bool CheckArchiveUnchanged(const std::string& archivePath, std::string* why)
{
    std::vector<unsigned char> expected;
    // Without bytes from the start, the comparison is skipped and why keeps the reason that
    // ArchiveBefore gave.
    return ArchiveBefore(archivePath, &expected, why) && CompareArchive(archivePath, expected, why);
}

bool CheckArchiveWith(const std::string& archivePath, const std::vector<NewEntry>& entries,
                      std::string* why)
{
    std::vector<unsigned char> expected;
    if (!ArchiveBefore(archivePath, &expected, why))
        return false;
    // The order of entries matters, since each recording is appended to the result of the one
    // before. An empty list asks for an unchanged archive.
    for (const NewEntry& entry : entries) {
        if (!AppendRecording(archivePath, entry, &expected, why))
            return false;
    }
    return CompareArchive(archivePath, expected, why);
}

bool CheckArchiveWithinPlan(const std::string& archivePath, const std::vector<NewEntry>& entries,
                            std::string* note, std::string* why)
{
    std::vector<unsigned char> expected;
    if (!ArchiveBefore(archivePath, &expected, why))
        return false;
    Checked[Key(archivePath)] = archivePath;
    std::vector<unsigned char> actual;
    if (!ReadWholeFile(FullPath(archivePath), &actual)) {
        *why = archivePath + " can't be read";
        return false;
    }
    // Compares before appending, so with 3 entries it tries 0, 1, 2 and 3 recordings, four
    // comparisons in all.
    for (std::size_t appended = 0;; ++appended) {
        if (actual == expected) {
            *note = archivePath + " holds the first " + std::to_string(appended) + " of its " +
                    std::to_string(entries.size()) + " recordings";
            return true;
        }
        // Must stand between the comparison and the append: the full plan has been compared by
        // now, and entries[appended] would be past the end.
        if (appended == entries.size())
            break;
        if (!AppendRecording(archivePath, entries[appended], &expected, why))
            return false;
    }
    *why = archivePath + " is neither as it was nor as any leading part of its recordings leaves "
           "it: found " + DescribeArchive(actual);
    return false;
}

bool CheckPayloadWritten(bool mustMakeFolders, std::string* note, std::string* why)
{
    std::vector<PayloadFile> files;
    if (!PayloadFiles(&files, why))
        return false;
    std::set<std::string> made;
    for (const PayloadFile& file : files) {
        // Looks at every folder above the file, not just its own, so a record two levels below an
        // existing folder can add two names.
        for (std::string folder = FolderOf(file.name); !folder.empty(); folder = FolderOf(folder)) {
            if (!Before.folders.count(Key(folder)))
                made.insert(folder);
        }
    }
    *note = "folders the payload needed that the installation lacked: " +
            std::to_string(made.size());
    for (const std::string& folder : made)
        *note += "\n    " + folder;
    // Fails before the files are compared, so no payload file is noted as checked in this case.
    if (mustMakeFolders && made.empty()) {
        *why = "the installation had every folder of the payload already: nothing tries making one";
        return false;
    }
    return CheckPayloadFiles(files, why);
}

// Declared ahead because the next function uses it and its definition stands further down.
bool AsAtStart(const std::string& relative, bool present, const std::vector<unsigned char>& bytes);

bool CheckPayloadFilesWhole(std::string* note, std::string* why)
{
    std::vector<PayloadFile> files;
    if (!PayloadFiles(&files, why))
        return false;
    std::size_t written = 0, torn = 0;
    std::string list;
    for (const PayloadFile& file : files) {
        std::vector<unsigned char> actual;
        bool present = ReadWholeFile(FullPath(file.name), &actual);
        // The image is tried first, so a file counts as written when it holds the image's bytes,
        // even if it held them at the start. Just a file that matches neither state is torn.
        if (present && SameBytes(file.data, file.size, actual))
            ++written;
        else if (!AsAtStart(file.name, present, actual))
            AddToList(file.name + " (" + std::to_string(actual.size()) + " bytes)", &torn, &list);
        Checked[Key(file.name)] = file.name;
    }
    *note = std::to_string(written) + " of " + std::to_string(files.size()) + " payload files written whole";
    if (torn == 0)
        return true;
    *why = std::to_string(torn) + " payload files are neither as they were nor as the image holds them:" +
           EndList(torn, list);
    return false;
}

bool CheckPayloadStoppedAtMissingFolder(std::string* note, std::string* why)
{
    std::vector<PayloadFile> files;
    if (!PayloadFiles(&files, why))
        return false;
    // Depends on the folders in Before, so it tells where the extractor must stop given what the
    // installation had at the start.
    std::size_t failing = FirstRecordWithoutFolder(files);
    if (failing == files.size()) {
        *why = "every file of the payload has its folder, or the folder above, in the installation";
        return false;
    }
    // A copy: the resize below destroys the record it comes from.
    const std::string name = files[failing].name;
    *note = "the payload stops at record " + std::to_string(failing + 1) + " of " +
            std::to_string(files.size()) + ", " + name;
    // Keeps the records before the failing one. With failing at 4 of 10, the note says record 5 of
    // 10 and records 1 to 4 are compared. The later ones are not noted as checked, so
    // CheckRestUnchanged holds them to their old state.
    files.resize(failing);
    if (!CheckPayloadFiles(files, why))
        return false;
    if (Exists(name)) {
        *why = name + ", the file of the record that fails, is there";
        return false;
    }
    return true;
}

bool CheckRestUnchanged(std::string* why)
{
    // Has to come after the other checks of the run: a path they haven't noted in Checked is held
    // to its state at the start.
    Tree expected;
    ExpectedTree(&expected);
    Tree actual;
    WalkFolder("", &actual);
    std::size_t count = 0;
    std::string list;
    CompareNames("folder", expected.folders, actual.folders, &count, &list);
    CompareNames("file", expected.files, actual.files, &count, &list);
    for (const auto& entry : actual.files) {
        auto before = BytesBefore.find(entry.first);
        // A file without bytes from the start was either checked or already listed as new by
        // CompareNames, so there is nothing to compare it with.
        if (Checked.count(entry.first) || before == BytesBefore.end())
            continue;
        std::string reason;
        if (!CompareFile(entry.second, before->second->data(), before->second->size(), &reason))
            AddToList("changed: " + reason, &count, &list);
    }
    if (count == 0)
        return true;
    *why = "the installation folder differs from how it was:" + EndList(count, list);
    return false;
}

bool ChangePayloadFiles(std::string* why)
{
    std::vector<PayloadFile> files;
    if (!PayloadFiles(&files, why))
        return false;
    // Stops at the first file that can't be written, with the earlier ones already changed. The
    // noted state isn't updated; a snapshot taken afterwards records the new bytes.
    for (const PayloadFile& file : files) {
        if (!WriteWholeFile(FullPath(file.name), CHANGED_CONTENT, sizeof CHANGED_CONTENT - 1)) {
            *why = file.name + " can't be changed";
            return false;
        }
    }
    return true;
}

std::vector<std::string> NewFilesIn(const std::string& folder)
{
    // The folder must not be empty: the paths built below would then start with a separator and
    // match no key in Before. Files in deeper folders are not looked at, and a folder that can't
    // be searched gives an empty list.
    std::vector<std::string> found;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((FullPath(folder) + "\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return found;
    do {
        std::string path = folder + "\\" + entry.cFileName;
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !Before.files.count(Key(path)))
            found.push_back(path);
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    return found;
}

bool PayloadFileToWatch(int percent, std::string* name, std::string* why)
{
    std::vector<PayloadFile> files;
    if (!PayloadFiles(&files, why))
        return false;
    // Multiplies before dividing and rounds down: 50 percent of 7 records starts at index 3. At
    // 100 percent the start equals the number of records, so the loop finds nothing and the call
    // fails.
    std::size_t from = files.size() * static_cast<std::size_t>(percent) / 100;
    for (std::size_t i = from; i < files.size(); ++i) {
        if (!Before.files.count(Key(files[i].name))) {
            *name = files[i].name;
            return true;
        }
    }
    *why = "every payload file from " + std::to_string(percent) +
           "% of the image on was there already";
    return false;
}

bool PayloadFileThere(int percent, std::string* name, std::string* why)
{
    std::vector<PayloadFile> files;
    if (!PayloadFiles(&files, why))
        return false;
    std::size_t from = files.size() * static_cast<std::size_t>(percent) / 100;
    for (std::size_t i = from; i < files.size(); ++i) {
        // The reverse of the test in PayloadFileToWatch: this one wants a file that the run will
        // overwrite rather than create.
        if (Before.files.count(Key(files[i].name))) {
            *name = files[i].name;
            return true;
        }
    }
    *why = "no payload file from " + std::to_string(percent) + "% of the image on was there at the start";
    return false;
}

bool InstallationHolds(const std::string& relative)
{
    // Asks the disk at the moment of the call, not the noted state, so it can be called repeatedly
    // while the program runs.
    return Exists(relative);
}

// Whether the file is now as the run's start found it: missing then and now, or the same bytes.
bool AsAtStart(const std::string& relative, bool present, const std::vector<unsigned char>& bytes)
{
    auto before = BytesBefore.find(Key(relative));
    // No entry means that the file was missing at the start, so the bytes passed in play no part.
    if (before == BytesBefore.end())
        return !present;
    return present && *before->second == bytes;
}

bool DescribeWhatCame(std::string* description, PayloadProgress* progress, std::string* why)
{
    std::vector<PayloadFile> files;
    if (!PayloadFiles(&files, why))
        return false;
    *progress = {0, 0, files.size()};
    for (const PayloadFile& file : files) {
        std::vector<unsigned char> actual;
        bool present = ReadWholeFile(FullPath(file.name), &actual);
        if (present && SameBytes(file.data, file.size, actual))
            ++progress->written;
        // Counted apart from written. A new file that is whole adds to both, one partly written
        // adds to touched alone, and one that held the image's bytes from the start adds to
        // written alone.
        if (!AsAtStart(file.name, present, actual))
            ++progress->touched;
    }
    Tree now;
    WalkFolder("", &now);
    std::set<std::string> payloadNames;
    // Payload files are left out of the description even when they are new, because progress
    // already accounts for them.
    for (const PayloadFile& file : files)
        payloadNames.insert(Key(file.name));
    *description = "";
    for (const auto& entry : now.files) {
        if (Before.files.count(entry.first) || payloadNames.count(entry.first))
            continue;
        WIN32_FILE_ATTRIBUTE_DATA data;
        // Stays 0 when the attributes can't be read, for instance because the file has gone since
        // the walk.
        unsigned long size = 0;
        if (GetFileAttributesExA(FullPath(entry.second).c_str(), GetFileExInfoStandard, &data))
            size = data.nFileSizeLow;
        *description += (description->empty() ? "" : ", ") + entry.second + " (" +
                        std::to_string(size) + " bytes)";
    }
    if (description->empty())
        *description = "none";
    return true;
}
