// upgrade-kit check: says, without writing anything, whether an upgrade would install into a copy
// of an installation, by the program's own rules: the plan's rows applied to the two sound archives
// in memory, then the payload's records walked as the extractor walks them, which makes a file's
// own folder when it is missing and no folder above it; and what the program would meet on the
// way that neither walk shows: read-only files and folders, something at an archive's temporary
// name, names Windows would take for one, too little free space.
#include "commands.h"
#include "kit_files.h"
#include "native_path.h"
#include "payload_record.h"
#include "payload_rules.h"
#include "program_file.h"
#include "recording_check.h"
#include "run_names.h"
#include "sound_archive_file.h"
#include "sound_archive_layout.h"
#include "upgrade_plan.h"
#include "windows_folder.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char CHECK_HELP[] =
    "usage: upgrade-kit check [--folder WINDOWSFOLDER] [--codepage N] [--recordings DIR] IMAGE|EXE GAMEDIR\n"
    "Says whether an upgrade would install into the installation GAMEDIR (a copy of it will do),\n"
    "without writing anything. The upgrade is the payload image IMAGE, or the built program EXE\n"
    "with its own payload and recordings (checked as inspect checks them). It tells:\n"
    "  for each sound archive, whether it would take its recordings (missing, a folder, malformed,\n"
    "    identifier already present), and whether it, its folder or its temporary name (sounds.mr~:\n"
    "    anything but a plain file there) stands in the way;\n"
    "  the records of the payload that would fail, grouped by why (their folder and the folder\n"
    "    above it both missing, a folder of their name, a path over 259 characters, a read-only\n"
    "    file or folder);\n"
    "  names that two entries of one folder match in different cases (Windows sees one name, and\n"
    "    which the program would get can't be told; apply refuses them);\n"
    "  free space below what the run needs (the largest archive's new copy, and the payload's growth).\n"
    "Names are matched without regard to case, as on Windows. A file or folder counts as read-only\n"
    "when its owner may not write it, as the player would meet it, even when check runs as root.\n"
    "What check can't know: a file held open by a running game or another program (close the game\n"
    "first), permissions given to users other than the owner, and space taken by others meanwhile.\n"
    "  --folder      the installation folder as the program will be given it, for the length of\n"
    "                paths (by default GAMEDIR as Wine shows it: C:\\... inside a prefix's drive_c,\n"
    "                Z:\\... elsewhere)\n"
    "  --codepage    the ANSI code page the program runs in, whose bytes the length counts (1252)\n"
    "  --recordings  with IMAGE, the folder of the six recordings the program carries (by default\n"
    "                recordings of the game's own sizes stand in); EXE carries its own\n"
    "Exit codes: 0 the whole upgrade would succeed, 1 some step would fail or an input is bad, 2 a\n"
    "wrong command line.\n";

// Free bytes are taken from this variable instead of the file system when it is set: the tests'
// way to a disk that is nearly full.
const char FREE_BYTES_VARIABLE[] = "UPGRADE_KIT_FREE_BYTES";

struct CheckArguments {
    std::string image;
    std::string gameDir;
    std::string windowsFolder;   // "" until worked out
    std::string recordingsDir;   // "" for stand-ins or the program's own
    unsigned codePage = DEFAULT_CODE_PAGE;
    std::size_t folderBytes = 0; // the folder's length in the code page
};

bool ParseCheckArguments(int argc, char** argv, CheckArguments* arguments, std::string* error)
{
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        bool valued = argument == "--folder" || argument == "--recordings" || argument == "--codepage";
        if (valued && i + 1 == argc) {
            *error = argument + " needs a value";
            return false;
        }
        if (argument == "--folder")
            arguments->windowsFolder = argv[++i];
        else if (argument == "--recordings")
            arguments->recordingsDir = argv[++i];
        else if (argument == "--codepage" && !ParseCodePage(argv[++i], &arguments->codePage))
            *error = std::string("--codepage takes a code page's number, not '") + argv[i] + "'";
        else if (argument == "--codepage")
            continue;
        else if (argument.size() > 1 && argument[0] == '-')
            *error = "unknown option " + argument;
        else
            positional.push_back(argument);
        if (!error->empty())
            return false;
    }
    if (positional.size() != 2) {
        *error = "expected IMAGE (or EXE) and GAMEDIR";
        return false;
    }
    arguments->image = positional[0];
    arguments->gameDir = positional[1];
    return true;
}

// The host path of a relative name (backslashes between components) under dir, found as Windows
// finds it, without regard to case, as the program's writes find it. False when a component is
// missing.
bool FindHostPath(const fs::path& dir, const std::string& name, fs::path* found)
{
    std::string native;
    std::error_code code;
    if (name.empty()) {
        *found = dir;
        return true;
    }
    if (!NativePathUnder(dir.string(), name.c_str(), &native) || !fs::exists(native, code))
        return false;
    *found = native;
    return true;
}

bool IsFolderThere(const fs::path& dir, const std::string& name)
{
    fs::path found;
    std::error_code code;
    return FindHostPath(dir, name, &found) && fs::is_directory(found, code);
}

// The recordings of the plan's rows, from a folder or as stand-ins of the shipped sizes.
bool LoadRecordings(const std::string& dir, std::vector<std::vector<unsigned char>>* recordings,
                    std::string* error)
{
    for (std::size_t i = 0; i < UpgradePlanSteps; ++i) {
        const RecordingShape* shape = FindRecordingShape(UpgradePlan[i].resourceId);
        std::vector<unsigned char> bytes;
        if (dir.empty()) {
            bytes.assign(shape != nullptr ? shape->shippedBytes : 0, 0);
        } else {
            std::string path = dir + "/" + std::to_string(UpgradePlan[i].resourceId) + ".wav";
            std::string warning;
            if (!ReadWholeFile(path, &bytes, error) || !CheckRecording(path, bytes, shape, error, &warning))
                return false;
        }
        recordings->push_back(bytes);
    }
    return true;
}

std::string HexId(std::uint32_t entryId)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%lX", static_cast<unsigned long>(entryId));
    return text;
}

// Whether the owner of what is at path may not write it: what Wine shows a player as read-only
// (and root, which may write anyway, would not meet).
bool IsReadOnly(const fs::path& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 && (status.st_mode & S_IWUSR) == 0;
}

std::uint64_t SizeOf(const fs::path& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) ? static_cast<std::uint64_t>(status.st_size) : 0;
}

// The space the run takes on its way: the archives' new copies, written beside the old ones
// before they go, and what the archives and the payload files grow by.
struct SpaceNeed {
    std::uint64_t peak = 0;
    std::uint64_t grown = 0;
};

// What stands in the way of the archive at host (archivePath as the plan names it); "" when
// nothing does. The program opens an archive for writing whether or not it takes anything (takes);
// only one that takes something is written anew beside the old one.
std::string ArchiveObstacle(const CheckArguments& arguments, const char* archivePath, const fs::path& host, bool takes)
{
    if (IsReadOnly(host))
        return "the archive is read-only (its owner may not write it)";
    if (!takes)
        return "";
    std::string folder = PayloadFolderOf(archivePath);
    if (IsReadOnly(host.parent_path()))
        return "its folder " + folder + " is read-only, and the new archive is written there first";
    char temporary[PAYLOAD_NAME_BYTES];
    if (!TemporaryPathOf(archivePath, temporary, sizeof temporary))
        return "";
    std::string found;
    struct stat status;
    if (NativePathUnder(arguments.gameDir, temporary, &found) && lstat(found.c_str(), &status) == 0 &&
        !S_ISREG(status.st_mode))
        return std::string(temporary) + " is in the way: the new archive is written at that name first, and only a " +
               "plain file there is taken over";
    return "";
}

// Applies the plan's rows for one archive (rows first .. last-1, which name it) to a copy in
// memory, as the program would, and prints the verdict. True when every row would succeed.
bool CheckArchive(const CheckArguments& arguments, std::size_t first, std::size_t last,
                  const std::vector<std::vector<unsigned char>>& recordings, SpaceNeed* space)
{
    const char* archivePath = UpgradePlan[first].archivePath;
    if (arguments.folderBytes + std::strlen(archivePath) > PAYLOAD_PATH_MAX_LENGTH) {
        std::printf("%s: would fail: its path is longer than 259 characters\n", archivePath);
        return false;
    }
    fs::path host;
    std::vector<unsigned char> archive;
    std::string error;
    std::error_code code;
    if (!FindHostPath(arguments.gameDir, archivePath, &host)) {
        std::printf("%s: would fail: the archive is missing\n", archivePath);
        return false;
    }
    if (fs::is_directory(host, code)) {
        std::printf("%s: would fail: a folder, not an archive, stands at that name\n", archivePath);
        return false;
    }
    if (!ReadWholeFile(host.string(), &archive, &error)) {
        std::printf("%s: would fail: %s\n", archivePath, ShowName(error).c_str());
        return false;
    }
    std::uint64_t oldBytes = archive.size();
    std::string added, present;
    for (std::size_t row = first; row < last; ++row) {
        const std::vector<unsigned char>& bytes = recordings[row];
        SoundAppendResult result = AppendSoundEntryInBytes(&archive, UpgradePlan[row].entryId, bytes.data(), bytes.size());
        std::string& list = result == SoundAppendResult::AlreadyPresent ? present : added;
        if (result != SoundAppendResult::Appended && result != SoundAppendResult::AlreadyPresent) {
            std::printf("%s: would fail at %s (recording %u): malformed: %s\n", archivePath,
                        HexId(UpgradePlan[row].entryId).c_str(), UpgradePlan[row].resourceId,
                        DescribeSoundAppendResult(result));
            return false;
        }
        list += (list.empty() ? "" : ", ") + HexId(UpgradePlan[row].entryId);
    }
    std::string obstacle = ArchiveObstacle(arguments, archivePath, host, !added.empty());
    if (!obstacle.empty()) {
        std::printf("%s: would fail: %s\n", archivePath, obstacle.c_str());
        return false;
    }
    if (!added.empty()) {
        space->peak = std::max(space->peak, space->grown + archive.size());
        space->grown += archive.size() - oldBytes;
    }
    std::printf("%s: would take its recordings (added: %s; already present: %s)\n", archivePath,
                added.empty() ? "none" : added.c_str(), present.empty() ? "none" : present.c_str());
    return true;
}

bool CheckArchives(const CheckArguments& arguments, const std::vector<std::vector<unsigned char>>& recordings,
                   SpaceNeed* space)
{
    bool fine = true;
    for (std::size_t first = 0; first < UpgradePlanSteps;) {
        std::size_t last = first + 1;
        while (last < UpgradePlanSteps && std::strcmp(UpgradePlan[last].archivePath, UpgradePlan[first].archivePath) == 0)
            ++last;
        fine = CheckArchive(arguments, first, last, recordings, space) && fine;
        first = last;
    }
    return fine;
}

// Why the extractor would fail on a record: the cause, shared by every record that meets it, and
// what is particular to this one. An empty cause when it would write it.
struct RecordFault {
    std::string cause;
    std::string detail;
};

// made holds the folders (case-folded) that earlier records make; *growth gains what the file adds.
RecordFault FindRecordFault(const CheckArguments& arguments, const PayloadRecord& record, std::set<std::string>* made,
                            std::uint64_t* growth)
{
    std::string name = record.name;
    std::size_t pathLength = arguments.folderBytes + name.size();
    if (pathLength > PAYLOAD_PATH_MAX_LENGTH)
        return {"its path in " + arguments.windowsFolder + " is over 259 characters", std::to_string(pathLength)};
    fs::path host;
    std::error_code code;
    if (FindHostPath(arguments.gameDir, name, &host)) {
        if (fs::is_directory(host, code))
            return {"a folder of that name is in the installation", ""};
        if (IsReadOnly(host))
            return {"the file there is read-only (its owner may not write it)", ""};
        std::uint64_t existing = SizeOf(host);
        *growth += record.size > existing ? record.size - existing : 0;
        return {};
    }
    *growth += record.size;
    std::string folder = PayloadFolderOf(name);
    fs::path folderHost;
    if (folder.empty() || made->count(FoldPayloadNameCase(folder)) != 0)
        return {};
    if (FindHostPath(arguments.gameDir, folder, &folderHost)) {
        if (!fs::is_directory(folderHost, code))
            return {"its folder is a file in the installation", folder};
        if (IsReadOnly(folderHost))
            return {"its folder is read-only (its owner may not write it), and the file is new there", folder};
        return {};
    }
    std::string parent = PayloadFolderOf(folder);
    bool parentMade = !parent.empty() && made->count(FoldPayloadNameCase(parent)) != 0;
    if (!parent.empty() && !parentMade && !IsFolderThere(arguments.gameDir, parent))
        return {"its folder is missing, and so is the folder above it (the program makes only the file's own "
                "folder)", folder + ", above it " + parent};
    fs::path parentHost = arguments.gameDir;
    if (!parentMade && (parent.empty() || FindHostPath(arguments.gameDir, parent, &parentHost)) && IsReadOnly(parentHost))
        return {"its folder is missing, and the folder above it, where the program would make it, is read-only",
                folder};
    made->insert(FoldPayloadNameCase(folder));
    return {};
}

bool CheckPayload(const CheckArguments& arguments, const std::vector<PayloadRecord>& records, std::uint64_t* growth)
{
    std::set<std::string> made;
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;   // in the order met
    std::size_t failing = 0;
    for (const PayloadRecord& record : records) {
        RecordFault fault = FindRecordFault(arguments, record, &made, growth);
        if (fault.cause.empty())
            continue;
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == fault.cause; });
        if (group == groups.end())
            group = groups.insert(groups.end(), {fault.cause, {}});
        group->second.push_back(ShowName(record.name) + (fault.detail.empty() ? "" : " (" + fault.detail + ")"));
        ++failing;
    }
    if (failing == 0) {
        std::printf("payload: all %zu files would be written (folders the upgrade makes: %zu)\n", records.size(),
                    made.size());
        return true;
    }
    std::printf("payload: %zu of %zu files would fail; the program stops at the first\n", failing, records.size());
    for (const auto& group : groups) {
        std::printf("  would fail: %s:\n", group.first.c_str());
        for (const std::string& line : group.second)
            std::printf("    %s\n", line.c_str());
    }
    return false;
}

// Names of the run (the archives, their temporary names, the payload's files) that two entries
// match in different cases, none exactly.
bool CheckNamesAreOneEach(const CheckArguments& arguments, const std::vector<PayloadRecord>& records)
{
    std::set<std::string> told;
    for (const std::string& name : NamesOfTheRun(records)) {
        NameAmbiguity ambiguity;
        if (!FindNameAmbiguity(arguments.gameDir, name.c_str(), &ambiguity))
            continue;
        std::string variants = DescribeVariants(ambiguity);
        if (told.insert(variants).second)
            std::printf("ambiguous: %s: names that differ only in case, which Windows takes for one (%s); which the "
                        "program would get can't be told\n", variants.c_str(), ShowName(name).c_str());
    }
    return told.empty();
}

bool FreeBytes(const std::string& folder, std::uint64_t* bytes)
{
    if (const char* given = std::getenv(FREE_BYTES_VARIABLE)) {
        *bytes = std::strtoull(given, nullptr, 10);
        return true;
    }
    struct statvfs status;
    if (statvfs(folder.c_str(), &status) != 0)
        return false;
    *bytes = static_cast<std::uint64_t>(status.f_bavail) * status.f_frsize;
    return true;
}

bool CheckFreeSpace(const CheckArguments& arguments, const SpaceNeed& space, std::uint64_t payloadGrowth)
{
    std::uint64_t need = std::max(space.peak, space.grown + payloadGrowth);
    std::uint64_t free = 0;
    if (!FreeBytes(arguments.gameDir, &free)) {
        std::printf("free space: unknown\n");
        return true;
    }
    bool enough = free >= need;
    std::printf("free space: %" PRIu64 " bytes, %s: the run needs %" PRIu64 " (the largest new archive beside the "
                "old one: %" PRIu64 "; the archives' and the payload's growth: %" PRIu64 ")\n",
                free, enough ? "enough" : "would fail", need, space.peak, space.grown + payloadGrowth);
    return enough;
}

// The upgrade as a built program carries it, checked as extract checks it (a damaged program
// would refuse to run): its payload and its recordings.
bool LoadFromProgram(const CheckArguments& arguments, ProgramContents* program, std::vector<PayloadRecord>* records,
                     std::vector<std::vector<unsigned char>>* recordings, std::string* error)
{
    const char* path = arguments.image.c_str();
    if (!LoadProgram(path, program, error) || !CheckProgramWhole(path, *program, records, error))
        return false;
    for (std::size_t i = 0; i < UpgradePlanSteps; ++i) {
        const PeResource& recording = program->recordings[i].resource;
        recordings->emplace_back(recording.data, recording.data + recording.size);
    }
    return true;
}

bool StartsAsProgram(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    char start[2] = {0, 0};
    bool program = std::fread(start, 1, 2, file) == 2 && start[0] == 'M' && start[1] == 'Z';
    std::fclose(file);
    return program;
}

}  // namespace

int RunCheck(int argc, char** argv)
{
    if (IsHelpRequest(argc, argv)) {
        std::fputs(CHECK_HELP, stdout);
        return EXIT_DONE;
    }
    CheckArguments arguments;
    std::string error;
    if (!ParseCheckArguments(argc, argv, &arguments, &error))
        return FailUsage("check", error);

    // An image may begin with a name like "MZ.txt": what is no program is tried as an image.
    ProgramContents program;
    std::vector<unsigned char> image;
    std::vector<PayloadRecord> records;
    std::vector<std::vector<unsigned char>> recordings;
    std::string programError;
    bool fromProgram = StartsAsProgram(arguments.image) &&
                       LoadFromProgram(arguments, &program, &records, &recordings, &programError);
    if (fromProgram && !arguments.recordingsDir.empty())
        return FailUsage("check", "--recordings is for an image: a program carries its own recordings");
    if (!fromProgram) {
        recordings.clear();
        if (!ReadPayloadImage(arguments.image, &image, &records, &error))
            return FailCommand("check", programError.empty() ? error : programError);
    }
    std::error_code code;
    if (!fs::is_directory(arguments.gameDir, code))
        return FailCommand("check", arguments.gameDir + ": no such folder");
    arguments.windowsFolder = arguments.windowsFolder.empty() ? WindowsFolderOf(arguments.gameDir)
                                                              : EndWithBackslash(arguments.windowsFolder);
    std::string folderBytes;
    if (!EncodeInCodePage(arguments.windowsFolder, arguments.codePage, &folderBytes, &error))
        return FailCommand("check", error);
    arguments.folderBytes = folderBytes.size();
    if (!fromProgram && !LoadRecordings(arguments.recordingsDir, &recordings, &error))
        return FailCommand("check", error);

    std::printf("checking %s against %s (as %s)\n", arguments.image.c_str(), arguments.gameDir.c_str(),
                arguments.windowsFolder.c_str());
    SpaceNeed space;
    std::uint64_t payloadGrowth = 0;
    bool archivesFine = CheckArchives(arguments, recordings, &space);
    bool payloadFine = CheckPayload(arguments, records, &payloadGrowth);
    bool namesFine = CheckNamesAreOneEach(arguments, records);
    bool spaceFine = CheckFreeSpace(arguments, space, payloadGrowth);
    bool fine = archivesFine && payloadFine && namesFine && spaceFine;
    std::printf("%s\n", fine ? "the upgrade would succeed" : "the upgrade would fail");
    return fine ? EXIT_DONE : EXIT_FAILED;
}
