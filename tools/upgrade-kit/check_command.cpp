// upgrade-kit check: says, without writing anything, whether an upgrade carrying a payload image
// would install into a copy of an installation, by the program's own rules: the plan's rows
// applied to the two sound archives in memory, then the payload's records walked as the extractor
// walks them, which makes a file's own folder when it is missing and no folder above it.
#include "commands.h"
#include "kit_files.h"
#include "native_path.h"
#include "payload_record.h"
#include "payload_rules.h"
#include "recording_check.h"
#include "sound_archive_layout.h"
#include "upgrade_plan.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char CHECK_HELP[] =
    "usage: upgrade-kit check [--folder WINDOWSFOLDER] [--recordings DIR] IMAGE GAMEDIR\n"
    "Says whether an upgrade carrying the payload image IMAGE would install into the installation\n"
    "GAMEDIR (a copy of it will do), without writing anything: for each sound archive, whether it\n"
    "would take its recordings (missing, malformed, identifier already present); for each record\n"
    "of the image that would fail, why (its folder and the folder above it both missing, a name\n"
    "that is a folder there, a path over 259 characters). Names are matched without regard to\n"
    "case, as on Windows.\n"
    "  --folder      the installation folder as the program will be given it, for the length of\n"
    "                paths (by default GAMEDIR as Wine shows it: C:\\... inside a prefix's drive_c,\n"
    "                Z:\\... elsewhere)\n"
    "  --recordings  the folder of the six recordings the program carries (by default recordings\n"
    "                of the game's own sizes stand in)\n"
    "Exit codes: 0 the whole upgrade would succeed, 1 some step would fail or an input is bad, 2 a\n"
    "wrong command line.\n";

struct CheckArguments {
    std::string image;
    std::string gameDir;
    std::string windowsFolder;   // "" until worked out
    std::string recordingsDir;   // "" for stand-ins
};

bool ParseCheckArguments(int argc, char** argv, CheckArguments* arguments, std::string* error)
{
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        bool valued = argument == "--folder" || argument == "--recordings";
        if (valued && i + 1 == argc) {
            *error = argument + " needs a value";
            return false;
        }
        if (argument == "--folder")
            arguments->windowsFolder = argv[++i];
        else if (argument == "--recordings")
            arguments->recordingsDir = argv[++i];
        else if (argument.size() > 1 && argument[0] == '-')
            *error = "unknown option " + argument;
        else
            positional.push_back(argument);
        if (!error->empty())
            return false;
    }
    if (positional.size() != 2) {
        *error = "expected IMAGE and GAMEDIR";
        return false;
    }
    arguments->image = positional[0];
    arguments->gameDir = positional[1];
    return true;
}

// The folder as a program under Wine sees it, with the backslash the folder prompt would add.
std::string WindowsFolderOf(const std::string& gameDir)
{
    std::error_code code;
    std::string path = fs::absolute(gameDir, code).lexically_normal().string();
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    std::size_t drive = path.find("/drive_c/");
    std::string folder = drive != std::string::npos ? "C:\\" + path.substr(drive + 9) : "Z:" + path;
    std::replace(folder.begin(), folder.end(), '/', '\\');
    return folder.back() == '\\' ? folder : folder + "\\";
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

// Applies the plan's rows for one archive (rows first .. last-1, which name it) to a copy in
// memory, as the program would, and prints the verdict. True when every row would succeed.
bool CheckArchive(const CheckArguments& arguments, std::size_t first, std::size_t last,
                  const std::vector<std::vector<unsigned char>>& recordings)
{
    const char* archivePath = UpgradePlan[first].archivePath;
    if (arguments.windowsFolder.size() + std::strlen(archivePath) > PAYLOAD_PATH_MAX_LENGTH) {
        std::printf("%s: would fail: its path is longer than 259 characters\n", archivePath);
        return false;
    }
    fs::path host;
    std::vector<unsigned char> archive;
    std::string error;
    std::error_code code;
    if (!FindHostPath(arguments.gameDir, archivePath, &host) || fs::is_directory(host, code)) {
        std::printf("%s: would fail: the archive is missing\n", archivePath);
        return false;
    }
    if (!ReadWholeFile(host.string(), &archive, &error)) {
        std::printf("%s: would fail: %s\n", archivePath, error.c_str());
        return false;
    }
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
    std::printf("%s: would take its recordings (added: %s; already present: %s)\n", archivePath,
                added.empty() ? "none" : added.c_str(), present.empty() ? "none" : present.c_str());
    return true;
}

bool CheckArchives(const CheckArguments& arguments, const std::vector<std::vector<unsigned char>>& recordings)
{
    bool fine = true;
    for (std::size_t first = 0; first < UpgradePlanSteps;) {
        std::size_t last = first + 1;
        while (last < UpgradePlanSteps && std::strcmp(UpgradePlan[last].archivePath, UpgradePlan[first].archivePath) == 0)
            ++last;
        fine = CheckArchive(arguments, first, last, recordings) && fine;
        first = last;
    }
    return fine;
}

// Why the extractor would fail on this record, "" when it would write it. made holds the folders
// (case-folded) that earlier records make.
std::string RecordFault(const CheckArguments& arguments, const std::string& name, std::set<std::string>* made)
{
    std::size_t pathLength = arguments.windowsFolder.size() + name.size();
    if (pathLength > PAYLOAD_PATH_MAX_LENGTH)
        return "its path in " + arguments.windowsFolder + " has " + std::to_string(pathLength) +
               " characters, over 259";
    if (IsFolderThere(arguments.gameDir, name))
        return "a folder of that name is in the installation";
    std::string folder = PayloadFolderOf(name);
    if (folder.empty() || made->count(FoldPayloadNameCase(folder)) != 0 || IsFolderThere(arguments.gameDir, folder))
        return "";
    fs::path host;
    if (FindHostPath(arguments.gameDir, folder, &host))
        return "its folder " + folder + " is a file in the installation";
    std::string parent = PayloadFolderOf(folder);
    if (!parent.empty() && made->count(FoldPayloadNameCase(parent)) == 0 && !IsFolderThere(arguments.gameDir, parent))
        return "its folder " + folder + " is missing, and so is the folder above it, " + parent +
               " (the program makes only the file's own folder)";
    made->insert(FoldPayloadNameCase(folder));
    return "";
}

bool CheckPayload(const CheckArguments& arguments, const std::vector<PayloadRecord>& records)
{
    std::set<std::string> made;
    std::size_t failing = 0;
    for (const PayloadRecord& record : records) {
        std::string fault = RecordFault(arguments, record.name, &made);
        if (fault.empty())
            continue;
        std::printf("  would fail: %s: %s\n", record.name, fault.c_str());
        ++failing;
    }
    if (failing > 0) {
        std::printf("payload: %zu of %zu files would fail; the program stops at the first\n", failing, records.size());
        return false;
    }
    std::printf("payload: all %zu files would be written (folders the upgrade makes: %zu)\n", records.size(), made.size());
    return true;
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

    std::vector<unsigned char> image;
    std::vector<PayloadRecord> records;
    if (!ReadPayloadImage(arguments.image, &image, &records, &error))
        return FailCommand("check", error);
    std::error_code code;
    if (!fs::is_directory(arguments.gameDir, code))
        return FailCommand("check", arguments.gameDir + ": no such folder");
    if (arguments.windowsFolder.empty())
        arguments.windowsFolder = WindowsFolderOf(arguments.gameDir);
    else if (arguments.windowsFolder.back() != '\\')
        arguments.windowsFolder += '\\';
    std::vector<std::vector<unsigned char>> recordings;
    if (!LoadRecordings(arguments.recordingsDir, &recordings, &error))
        return FailCommand("check", error);

    std::printf("checking %s against %s (as %s)\n", arguments.image.c_str(), arguments.gameDir.c_str(),
                arguments.windowsFolder.c_str());
    bool archivesFine = CheckArchives(arguments, recordings);
    bool payloadFine = CheckPayload(arguments, records);
    bool fine = archivesFine && payloadFine;
    std::printf("%s\n", fine ? "the upgrade would succeed" : "the upgrade would fail");
    return fine ? EXIT_DONE : EXIT_FAILED;
}
