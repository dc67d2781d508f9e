// upgrade-kit apply: the upgrade itself on an installation in a native folder (the game's folder
// inside a Wine prefix, say), from a built program's own resources and through the program's
// own code: the recordings into their sound archives, then the payload files, stopping at the
// first failure, with the outcome in the program's words.
#include "commands.h"
#include "native_path.h"
#include "payload_record.h"
#include "payload_write.h"
#include "program_file.h"
#include "sound_archive_file.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const char APPLY_HELP[] =
    "usage: upgrade-kit apply EXE GAMEDIR\n"
    "Upgrades the installation in GAMEDIR as the built program EXE would, without running it: the\n"
    "six recordings are added to sounds\\German\\voices.mrf and sounds\\sounds.mrf, then every\n"
    "payload file is written, in the program's order and by its rules, stopping at the first\n"
    "failure. Names below GAMEDIR are matched without regard to case, as Windows matches them.\n"
    "The installation folder, as the program's messages and its 259-character limit on paths see\n"
    "it, is GAMEDIR as given with a backslash for its last separator (GAMEDIR/ gives GAMEDIR\\).\n"
    "Prints a line per file changed, then the program's message: success, or the first failure\n"
    "and its target. Exits 0 on success and 1 on failure; a program that is damaged (a part\n"
    "missing, malformed or not as the checksum the build stored for it says, which the program\n"
    "itself refuses too), or whose payload names a file outside GAMEDIR, is refused before\n"
    "anything is written.\n";

const char UPGRADE_DONE[] = "Varnhold Upgrade successfully installed!";
const char WRITE_ERROR[] = "An error occured while writing files!";

// The folder as the program would hold it, ending in the Windows separator that the targets'
// names follow directly. A backslash of GAMEDIR's own could not be told from one of a name.
bool MakeInstallFolder(const char* gameDir, std::string* folder, std::string* error)
{
    std::string dir = gameDir;
    if (dir.empty() || dir.find('\\') != std::string::npos) {
        *error = "'" + dir + "': " + (dir.empty() ? "an empty folder name" : "a folder name holding a backslash");
        return false;
    }
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    *folder = dir + "\\";
    return true;
}

// The walk of the payload up to its first malformed record (where the program stops too): a
// name that could leave the installation folder refuses the whole run before it starts.
bool CheckPayloadStaysInside(const char* path, const ProgramResource& payload, std::string* error)
{
    if (payload.status != PeStatus::Ok)
        return true;
    const PeResource& image = payload.resource;
    for (std::uint64_t offset = 0; offset < image.size;) {
        PayloadRecord record;
        if (ReadPayloadRecord(image.data, image.size, offset, &record) != PayloadRecordStatus::Ok)
            return true;
        if (PayloadNameLeavesFolder(record.name)) {
            *error = std::string(path) + ": " + PayloadLabel() + ": the record at offset " + std::to_string(offset) +
                     " (" + record.name + ") names a file outside the installation folder";
            return false;
        }
        offset = record.next;
    }
    return true;
}

// The sound steps as rows of the archives' run: the program's paths, the archive's as Windows
// would find it here; a path over 259 characters or a recording the program lacks stays null.
void PrepareRows(const ProgramContents& program, const std::string& folder, std::vector<std::string>* paths,
                 std::vector<SoundAppendRow>* rows)
{
    paths->assign(UpgradePlanSteps, std::string());
    for (std::size_t i = 0; i < UpgradePlanSteps; ++i) {
        const SoundStep& step = UpgradePlan[i];
        const ProgramResource& recording = program.recordings[i];
        std::string target = folder + step.archivePath;
        bool fits = target.size() <= PAYLOAD_PATH_MAX_LENGTH && NativePathOf(target.c_str(), &(*paths)[i]);
        SoundAppendRow row = {fits ? (*paths)[i].c_str() : nullptr, step.entryId,
                              recording.status == PeStatus::Ok ? recording.resource.data : nullptr,
                              recording.status == PeStatus::Ok ? recording.resource.size : 0};
        rows->push_back(row);
    }
}

struct FileStamp {
    bool exists;
    struct stat status;
};

FileStamp StampOf(const char* path)
{
    FileStamp stamp = {false, {}};
    stamp.exists = path != nullptr && stat(path, &stamp.status) == 0;
    return stamp;
}

// An archive is changed only by moving a new file over it: another file, or another length.
bool StampChanged(const FileStamp& before, const FileStamp& after)
{
    if (before.exists != after.exists)
        return true;
    return before.exists && (before.status.st_ino != after.status.st_ino || before.status.st_dev != after.status.st_dev ||
                             before.status.st_size != after.status.st_size);
}

// Runs the sound steps; returns the number that succeeded, printing each archive changed.
std::size_t RunSoundSteps(const std::vector<SoundAppendRow>& rows, SoundAppendResult* outcome)
{
    std::vector<FileStamp> before;
    for (const SoundAppendRow& row : rows)
        before.push_back(StampOf(row.archivePath));
    std::size_t done = AppendSoundRows(rows.data(), rows.size(), outcome);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        bool repeated = i > 0 && rows[i - 1].archivePath != nullptr && rows[i].archivePath != nullptr &&
                        std::strcmp(rows[i - 1].archivePath, rows[i].archivePath) == 0;
        if (!repeated && StampChanged(before[i], StampOf(rows[i].archivePath)))
            std::printf("changed %s\n", rows[i].archivePath);
    }
    return done;
}

void PrintWrittenFiles(const PeResource& image, const std::string& folder, const PayloadWriteProgress& progress)
{
    std::uint64_t offset = 0;
    for (std::uint64_t i = 0; i < progress.recordsWritten; ++i) {
        PayloadRecord record;
        ReadPayloadRecord(image.data, image.size, offset, &record);
        std::string native;
        NativePathOf((folder + record.name).c_str(), &native);
        std::printf("wrote %s (%" PRIu32 " bytes)\n", native.c_str(), record.size);
        offset = record.next;
    }
    PayloadRecord failed;
    if (progress.failedFileOpened && ReadPayloadRecord(image.data, image.size, offset, &failed) == PayloadRecordStatus::Ok) {
        std::string native;
        NativePathOf((folder + failed.name).c_str(), &native);
        std::printf("left partly written: %s\n", native.c_str());
    }
}

// The payload step, as the program's extractor runs it: an image that is not positive in size
// as a signed 32-bit number is written as nothing at all.
bool RunPayloadStep(const ProgramResource& payload, const std::string& folder, std::string* reason)
{
    if (payload.status != PeStatus::Ok) {
        *reason = "the program holds no payload image";
        return false;
    }
    const PeResource& image = payload.resource;
    if (static_cast<std::int32_t>(image.size) <= 0)
        return true;
    PayloadWriteProgress progress;
    int written = WritePayloadRecords(image.data, image.size, folder.c_str(), &progress);
    PrintWrittenFiles(image, folder, progress);
    if (!written)
        *reason = "the payload file at offset " + std::to_string(progress.failedOffset) + " could not be written";
    return written != 0;
}

}  // namespace

int RunApply(int argc, char** argv)
{
    if (IsHelpRequest(argc, argv)) {
        std::fputs(APPLY_HELP, stdout);
        return EXIT_DONE;
    }
    if (argc != 3) {
        return FailUsage("apply", "expected EXE GAMEDIR");
    }

    ProgramContents program;
    std::string folder, error;
    if (!LoadProgram(argv[1], &program, &error) || FindResourceDamage(argv[1], program, &error) ||
        !CheckPayloadStaysInside(argv[1], program.payload, &error) || FindIntegrityDamage(argv[1], program, &error) ||
        !MakeInstallFolder(argv[2], &folder, &error))
        return FailCommand("apply", error);

    std::vector<std::string> paths;
    std::vector<SoundAppendRow> rows;
    PrepareRows(program, folder, &paths, &rows);
    SoundAppendResult outcome = SoundAppendResult::Appended;
    std::size_t done = RunSoundSteps(rows, &outcome);
    std::string target, reason;
    if (done < rows.size()) {
        target = UpgradePlan[done].archivePath;
        reason = DescribeSoundAppendResult(outcome);
    } else if (!RunPayloadStep(program.payload, folder, &reason)) {
        target = PAYLOAD_TYPE_NAME;
    }
    if (target.empty()) {
        std::printf("%s\n", UPGRADE_DONE);
        return EXIT_DONE;
    }
    std::printf("%s : %s%s\n", WRITE_ERROR, folder.c_str(), target.c_str());
    return FailCommand("apply", folder + target + ": " + reason);
}
