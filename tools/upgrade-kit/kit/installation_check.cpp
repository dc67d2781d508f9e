// What upgrade-kit check looks at in an installation, as the program would meet it: see
// installation_check.h.
#include "installation_check.h"

#include "kit_files.h"
#include "native_path.h"
#include "payload_rules.h"
#include "run_look.h"
#include "run_names.h"
#include "sound_archive_file.h"
#include "sound_archive_layout.h"
#include "upgrade_plan.h"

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
#include <sys/xattr.h>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Free bytes are taken from this variable instead of the file system when it is set: the tests'
// way to a disk that is nearly full.
const char FREE_BYTES_VARIABLE[] = "UPGRADE_KIT_FREE_BYTES";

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

// What stands in the way of the archive at host (archivePath as the plan names it); "" when
// nothing does. The program opens an archive for writing whether or not it takes anything (takes);
// only one that takes something is written anew beside the old one.
std::string ArchiveObstacle(const CheckedInstallation& installation, const char* archivePath, const fs::path& host,
                            bool takes)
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
    if (!NativePathUnder(installation.gameDir, temporary, &found) || lstat(found.c_str(), &status) != 0)
        return "";
    if (!S_ISREG(status.st_mode))
        return std::string(temporary) + " is in the way: the new archive is written at that name first, and only a " +
               "plain file there is taken over";
    // Windows removes no read-only file, and the program does not make one writable: a hard link's
    // file is shared with names outside the installation.
    if ((status.st_mode & S_IWUSR) == 0)
        return std::string(temporary) + " is in the way: a read-only file (its owner may not write it), which the " +
               "program can't remove to write the new archive there";
    return "";
}

// Applies the plan's rows for one archive (rows first .. last-1, which name it) to a copy in
// memory, as the program would, and prints the verdict. True when every row would succeed.
bool CheckArchive(const CheckedInstallation& installation, std::size_t first, std::size_t last,
                  const std::vector<std::vector<unsigned char>>& recordings, SpaceNeed* space)
{
    const char* archivePath = UpgradePlan[first].archivePath;
    if (installation.folderBytes + std::strlen(archivePath) > PAYLOAD_PATH_MAX_LENGTH) {
        std::printf("%s: would fail: its path is longer than 259 characters\n", archivePath);
        return false;
    }
    fs::path host;
    std::vector<unsigned char> archive;
    std::string error;
    std::error_code code;
    if (!FindHostPath(installation.gameDir, archivePath, &host)) {
        char temporary[PAYLOAD_NAME_BYTES];
        fs::path copy;
        // On FAT a run cut short between the replace's removal of the archive and its rename of
        // the new copy leaves this; the program keeps the copy and fails at the archive.
        if (TemporaryPathOf(archivePath, temporary, sizeof temporary) &&
            FindHostPath(installation.gameDir, temporary, &copy) && fs::is_regular_file(copy, code))
            std::printf("%s: would fail: the archive is missing, and its new copy %s is there (a run cut short "
                        "between the removal of the archive and the rename of the copy, as on FAT): check it "
                        "with upgrade-kit archive list and rename it to the archive's name\n",
                        archivePath, temporary);
        else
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
    std::string obstacle = ArchiveObstacle(installation, archivePath, host, !added.empty());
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

// Why the extractor would fail on a record: the cause, shared by every record that meets it, and
// what is particular to this one. An empty cause when it would write it.
struct RecordFault {
    std::string cause;
    std::string detail;
    // For a folder missing above the file's own: the topmost missing one.
    std::string missingFolder = std::string();
};

// The topmost of the folders missing from folder upwards (none made by an earlier record).
std::string TopmostMissingFolder(const CheckedInstallation& installation, const std::set<std::string>& made,
                                 std::string folder)
{
    for (std::string up = PayloadFolderOf(folder); !up.empty(); up = PayloadFolderOf(up)) {
        if (made.count(FoldPayloadNameCase(up)) != 0 || IsFolderThere(installation.gameDir, up))
            break;
        folder = up;
    }
    return folder;
}

// 1613 as "1,613".
std::string WithThousands(std::size_t number)
{
    std::string digits = std::to_string(number);
    for (std::size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits;
}

// made holds the folders (case-folded) that earlier records make; *growth gains what the file adds.
RecordFault FindRecordFault(const CheckedInstallation& installation, const PayloadRecord& record,
                            std::set<std::string>* made, std::uint64_t* growth)
{
    std::string name = record.name;
    std::size_t pathLength = installation.folderBytes + name.size();
    if (pathLength > PAYLOAD_PATH_MAX_LENGTH)
        return {"its path in " + installation.windowsFolder + " is over 259 characters", std::to_string(pathLength)};
    fs::path host;
    std::error_code code;
    if (FindHostPath(installation.gameDir, name, &host)) {
        if (fs::is_directory(host, code))
            return {"a folder of that name is in the installation", ""};
        // Wine shows such a link as the file it leads to, so the program can't remove it alone.
        if (fs::is_symlink(fs::symlink_status(host, code)))
            return {"a symbolic link stands there, which the program under Wine refuses to write through", ""};
        if (!fs::is_regular_file(fs::symlink_status(host, code)))
            return {"no regular file stands there (a FIFO, a device or a socket), which the program can't write", ""};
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
    if (FindHostPath(installation.gameDir, folder, &folderHost)) {
        if (!fs::is_directory(folderHost, code))
            return {"its folder is a file in the installation", folder};
        if (IsReadOnly(folderHost))
            return {"its folder is read-only (its owner may not write it), and the file is new there", folder};
        return {};
    }
    std::string parent = PayloadFolderOf(folder);
    bool parentMade = !parent.empty() && made->count(FoldPayloadNameCase(parent)) != 0;
    if (!parent.empty() && !parentMade && !IsFolderThere(installation.gameDir, parent))
        return {"its folder is missing, and so is the folder above it (the program makes only the file's own "
                "folder)", folder + ", above it " + parent, TopmostMissingFolder(installation, *made, parent)};
    fs::path parentHost = installation.gameDir;
    if (!parentMade && (parent.empty() || FindHostPath(installation.gameDir, parent, &parentHost)) &&
        IsReadOnly(parentHost))
        return {"its folder is missing, and the folder above it, where the program would make it, is read-only",
                folder};
    made->insert(FoldPayloadNameCase(folder));
    return {};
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

}  // namespace

bool CheckArchives(const CheckedInstallation& installation, const std::vector<std::vector<unsigned char>>& recordings,
                   SpaceNeed* space)
{
    bool fine = true;
    for (std::size_t first = 0; first < UpgradePlanSteps;) {
        std::size_t last = first + 1;
        while (last < UpgradePlanSteps && std::strcmp(UpgradePlan[last].archivePath, UpgradePlan[first].archivePath) == 0)
            ++last;
        fine = CheckArchive(installation, first, last, recordings, space) && fine;
        first = last;
    }
    return fine;
}

bool CheckPayload(const CheckedInstallation& installation, const std::vector<PayloadRecord>& records,
                  std::uint64_t* growth)
{
    std::set<std::string> made;
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;   // in the order met
    std::vector<std::pair<std::string, std::size_t>> missingFolders;        // files under each, in the order met
    std::size_t failing = 0, underMissing = 0;
    for (const PayloadRecord& record : records) {
        RecordFault fault = FindRecordFault(installation, record, &made, growth);
        if (fault.cause.empty())
            continue;
        ++failing;
        // A missing folder is named once, with the number of files under it, not file by file.
        if (!fault.missingFolder.empty()) {
            auto missing = std::find_if(missingFolders.begin(), missingFolders.end(),
                                        [&](const auto& m) { return m.first == fault.missingFolder; });
            if (missing == missingFolders.end())
                missing = missingFolders.insert(missingFolders.end(), {fault.missingFolder, 0});
            ++missing->second;
            ++underMissing;
            continue;
        }
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == fault.cause; });
        if (group == groups.end())
            group = groups.insert(groups.end(), {fault.cause, {}});
        group->second.push_back(ShowName(record.name) + (fault.detail.empty() ? "" : " (" + fault.detail + ")"));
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
    if (!missingFolders.empty()) {
        bool one = missingFolders.size() == 1;
        std::printf("  would fail: %s folder%s missing, %s file%s under %s (the program makes only a file's own "
                    "folder, not the folders above it):\n", WithThousands(missingFolders.size()).c_str(),
                    one ? "" : "s", WithThousands(underMissing).c_str(), underMissing == 1 ? "" : "s",
                    one ? "it" : "them");
        for (const auto& missing : missingFolders)
            std::printf("    %s (%s file%s)\n", ShowName(missing.first).c_str(), WithThousands(missing.second).c_str(),
                        missing.second == 1 ? "" : "s");
        std::printf("  To fix it: check that this is the installation the upgrade is for (the game's installer "
                    "makes %s), or let the payload make %s: a file directly in each, packed before the files "
                    "below it, makes it when the folder above it is there.\n", one ? "that folder" : "these folders",
                    one ? "it" : "them");
    }
    return false;
}

// Names of the run (the archives, their temporary names, the payload's files) that two entries
// match in different cases, none exactly.
bool CheckNamesAreOneEach(const CheckedInstallation& installation, const std::vector<PayloadRecord>& records)
{
    std::set<std::string> told;
    for (const std::string& name : NamesOfTheRun(records)) {
        NameAmbiguity ambiguity;
        if (!FindNameAmbiguity(installation.gameDir, name.c_str(), &ambiguity))
            continue;
        std::string variants = DescribeVariants(ambiguity);
        if (told.insert(variants).second)
            std::printf("ambiguous: %s: names that differ only in case, which Windows takes for one (%s); which the "
                        "program would get can't be told\n", variants.c_str(), ShowName(name).c_str());
    }
    return told.empty();
}

namespace {

// WSL shows a folder made case-sensitive (Windows 10 1803 and later) with this extended attribute
// set to "1". CASE_SENSITIVE_VARIABLE, when set, names instead the folders that count as such
// (names as the payload spells them, ';' between; "." for the installation's own): the tests' way
// to one.
const char CASE_SENSITIVE_ATTRIBUTE[] = "system.wsl_case_sensitive";
const char CASE_SENSITIVE_VARIABLE[] = "UPGRADE_KIT_CASE_SENSITIVE";

bool IsCaseSensitiveFolder(const fs::path& host, const std::string& name)
{
    if (const char* given = std::getenv(CASE_SENSITIVE_VARIABLE)) {
        std::string list = std::string(";") + given + ";";
        std::string shown = name.empty() ? "." : name;
        for (std::size_t at = 0; (at = list.find(';', at)) != std::string::npos && at + 1 < list.size(); ++at) {
            std::size_t end = list.find(';', at + 1);
            if (SameNameIgnoringCase(list.substr(at + 1, end - at - 1).c_str(), shown.c_str()))
                return true;
        }
        return false;
    }
    char value[4] = {};
    return getxattr(host.c_str(), CASE_SENSITIVE_ATTRIBUTE, value, sizeof value - 1) > 0 && value[0] == '1';
}

std::string LastNameOf(const std::string& name)
{
    std::size_t slash = name.rfind('\\');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

// The folders of the run that are case-sensitive, and the names of the run there that stand in
// another case: a file is written under the name it has (the program finds it as any folder
// would), a folder fails (the program makes no second folder of one name).
bool CheckCaseSensitiveFolders(const CheckedInstallation& installation, const std::vector<PayloadRecord>& records)
{
    std::set<std::string> folders = {""};
    std::set<std::string> names;
    for (const std::string& name : NamesOfTheRun(records)) {
        names.insert(name);
        for (std::string folder = PayloadFolderOf(name); !folder.empty(); folder = PayloadFolderOf(folder)) {
            folders.insert(folder);
            names.insert(folder);
        }
    }
    bool fine = true;
    std::set<std::string> told;
    for (const std::string& folder : folders) {
        fs::path host;
        std::error_code code;
        if (!FindHostPath(installation.gameDir, folder, &host) || !fs::is_directory(host, code) ||
            !IsCaseSensitiveFolder(host, folder) || !told.insert(FoldPayloadNameCase(folder)).second)
            continue;
        std::printf("case-sensitive: %s: a folder made case-sensitive (as WSL makes them), where names of "
                    "another case are other names\n", folder.empty() ? "the installation folder" : ShowName(folder).c_str());
        for (const std::string& name : names) {
            fs::path found;
            if (FoldPayloadNameCase(PayloadFolderOf(name)) != FoldPayloadNameCase(folder) ||
                !FindHostPath(installation.gameDir, name, &found) || found.filename().string() == LastNameOf(name))
                continue;
            if (fs::is_directory(found, code)) {
                std::printf("  would fail: %s: the folder stands there as %s, and the program makes no second "
                            "folder of one name\n", ShowName(name).c_str(), ShowName(found.filename().string()).c_str());
                fine = false;
            } else {
                std::printf("  %s: written as %s, the name the file has there\n", ShowName(name).c_str(),
                            ShowName(found.filename().string()).c_str());
            }
        }
    }
    return fine;
}

bool CheckFreeSpace(const CheckedInstallation& installation, const SpaceNeed& space, std::uint64_t payloadGrowth)
{
    std::uint64_t need = std::max(space.peak, space.grown + payloadGrowth);
    std::uint64_t free = 0;
    if (!FreeBytes(installation.gameDir, &free)) {
        std::printf("free space: unknown\n");
        return true;
    }
    bool enough = free >= need;
    std::printf("free space: %" PRIu64 " bytes, %s: the run needs %" PRIu64 " (the largest new archive beside the "
                "old one: %" PRIu64 "; the archives' and the payload's growth: %" PRIu64 ")\n",
                free, enough ? "enough" : "would fail", need, space.peak, space.grown + payloadGrowth);
    return enough;
}

namespace {

// The obstacles as the look reports them, in the run's order.
struct LookReport {
    const std::string* gameDir;
    std::vector<std::string> lines;
};

void NoteFinding(void* context, const Finding& finding)
{
    LookReport* report = static_cast<LookReport*>(context);
    report->lines.push_back(DescribeFinding(*report->gameDir, finding));
}

// The program's failure message, as its sequence composes it.

}  // namespace

bool CheckProgramsLook(const CheckedInstallation& installation, const RunUpgrade& upgrade)
{
    LookReport report = {&installation.gameDir, {}};
    Finding first = LookAtRun(installation.gameDir, installation.folderBytes, upgrade, NativeRunner::ProgramUnderWine,
                              NoteFinding, &report);
    if (first.obstacle == Obstacle::None) {
        std::printf("the program's look before its first change: nothing in the way\n");
        return true;
    }
    std::string target = StepTargetOf(first);
    std::printf("the program's look before its first change: it would stop at %s, changing nothing, with \"%s : "
                "%s%s\"\n", ShowName(target).c_str(), WRITE_ERROR, installation.windowsFolder.c_str(), target.c_str());
    for (const std::string& line : report.lines)
        std::printf("  %s\n", line.c_str());
    return false;
}
