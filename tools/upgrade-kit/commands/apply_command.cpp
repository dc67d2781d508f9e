// upgrade-kit apply: the upgrade itself on an installation in a native folder (the game's folder
// inside a Wine prefix, say), from a built program's own resources and through the program's
// own code: the recordings into their sound archives, then the payload files, stopping at the
// first failure, with the outcome in the program's words.
#include "commands.h"
#include "folder_walk_posix.h"
#include "native_path.h"
#include "payload_record.h"
#include "payload_rules.h"
#include "payload_target_posix.h"
#include "payload_write.h"
#include "program_file.h"
#include "run_look.h"
#include "run_names.h"
#include "sound_archive_file.h"
#include "windows_folder.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const char APPLY_HELP[] =
    "usage: upgrade-kit apply [--folder WINDOWSFOLDER] [--codepage N] EXE GAMEDIR\n"
    "Upgrades the installation in GAMEDIR as the built program EXE would, without running it: the\n"
    "six recordings are added to sounds\\German\\voices.mrf and sounds\\sounds.mrf, then every\n"
    "payload file is written, in the program's order and by its rules, stopping at the first\n"
    "failure. Names below GAMEDIR are matched without regard to case, as Windows matches them.\n"
    "The installation folder is the one the program would be given: C:\\... for a GAMEDIR inside a\n"
    "prefix's drive_c, Z:\\... for any other, or WINDOWSFOLDER; the program's messages show it, and\n"
    "its 259-character limit on paths counts it in bytes of the ANSI code page (1252, or N).\n"
    "Prints a line per file changed, then the program's message: success, or the first failure\n"
    "and its target, with the file and the system's reason on standard error. Exits 0 on success\n"
    "and 1 on failure. Refused before anything is written: a damaged program (a part missing,\n"
    "malformed, or not as the checksum the build stored for it says, which the program itself\n"
    "refuses too), a payload image that upgrade-kit list would refuse, a path of the run over the\n"
    "limit, a name of the run that two entries of one folder match in different cases\n"
    "(Windows would see one name), and whatever the program's own look before its first change\n"
    "stops at (a folder on the way leading out of GAMEDIR, too little free space or too few free\n"
    "files on any volume the run writes on, a malformed archive, a payload folder that can't be\n"
    "made), with the program's message for that step. GAMEDIR is opened once, and its own name\n"
    "is not followed if it is a symbolic link (give the folder it leads to).\n"
    "Options may stand anywhere.\n";

const char UPGRADE_DONE[] = "Varnhold Upgrade successfully installed!";

struct ApplyArguments {
    std::string program;
    std::string gameDir;
    std::string windowsFolder;   // as given; "" to work it out from GAMEDIR
    unsigned codePage = DEFAULT_CODE_PAGE;
};

bool ParseApplyArguments(int argc, char** argv, ApplyArguments* arguments, std::string* error)
{
    std::vector<std::string> positional;
    for (int i = 1; i < argc && error->empty(); ++i) {
        std::string argument = argv[i];
        bool valued = argument == "--folder" || argument == "--codepage";
        if (valued && i + 1 == argc)
            *error = argument + " needs a value";
        else if (argument == "--folder")
            arguments->windowsFolder = argv[++i];
        else if (argument == "--codepage") {
            if (!ParseCodePage(argv[++i], &arguments->codePage))
                *error = std::string("--codepage takes a code page's number, not '") + argv[i] + "'";
        } else if (argument.size() > 1 && argument[0] == '-') {
            *error = "unknown option " + argument;
        } else {
            positional.push_back(argument);
        }
    }
    if (error->empty() && positional.size() != 2)
        *error = "expected EXE GAMEDIR";
    if (error->empty() && positional[1].empty())
        *error = "an empty GAMEDIR";
    if (!error->empty())
        return false;
    arguments->program = positional[0];
    arguments->gameDir = positional[1];
    return true;
}

// The installation folder as the program holds it: its text, and its bytes in the code page.
struct InstallFolder {
    std::string shown;
    std::string bytes;
};

// GAMEDIR as the run reaches it (the held folder's own name, folder_walk_posix.h) and as it was
// given, for the messages, which name what the user gave.
struct HeldFolder {
    std::string reached;
    std::string given;
};

HeldFolder Held;

std::string WithSlash(const std::string& folder)
{
    return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

// A shown text with the held folder's name put back as GAMEDIR was given.
std::string AsGiven(std::string text)
{
    std::string reached = WithSlash(Held.reached), given = ShowName(WithSlash(Held.given));
    if (reached.empty() || reached == given)
        return text;
    for (std::size_t at = text.find(reached); at != std::string::npos; at = text.find(reached, at + given.size()))
        text.replace(at, reached.size(), given);
    return text;
}

std::string NativeTarget(const std::string& gameDir, const char* name)
{
    std::string native;
    NativePathUnder(gameDir, name, &native);
    return native;
}

// Every path of the run (the archives, then the payload files) against the program's limit, all
// before anything is written: a run that would stop on one stops before it starts.
bool CheckPathLengths(const ApplyArguments& arguments, const InstallFolder& folder,
                      const std::vector<std::string>& names, std::string* error)
{
    for (const std::string& name : names) {
        std::size_t length = folder.bytes.size() + name.size();
        if (length <= PAYLOAD_PATH_MAX_LENGTH)
            continue;
        *error = AsGiven(ShowName(NativeTarget(Held.reached, name.c_str()))) + ": its path as the program sees it, " +
                 folder.shown + ShowName(name) + ", has " + std::to_string(length) + " characters in code page " +
                 std::to_string(arguments.codePage) + ", over 259; nothing was written";
        return false;
    }
    return true;
}

// A name of the run that two entries match in different cases, none exactly: which one Windows
// takes is not to be predicted, so nothing is written.
bool CheckNamesAreOneEach(const std::string& gameDir, const std::vector<std::string>& names, std::string* error)
{
    std::vector<RunNameAmbiguity> ambiguous = FindAmbiguousNames(gameDir, names);
    if (ambiguous.empty())
        return true;
    *error = AsGiven(DescribeAmbiguity(ambiguous.front())) + "; which of them the program would get can't be told, so nothing "
             "was written";
    return false;
}

// The sound steps as rows of the archives' run: the archive found as Windows would find it
// here; a recording the program lacks stays null.
void PrepareRows(const ProgramContents& program, const std::string& gameDir, std::vector<std::string>* paths,
                 std::vector<SoundAppendRow>* rows)
{
    paths->assign(UpgradePlanSteps, std::string());
    for (std::size_t i = 0; i < UpgradePlanSteps; ++i) {
        const SoundStep& step = UpgradePlan[i];
        const ProgramResource& recording = program.recordings[i];
        (*paths)[i] = NativeTarget(gameDir, step.archivePath);
        SoundAppendRow row = {(*paths)[i].c_str(), step.entryId,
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

// Runs the sound steps; returns the number that succeeded, printing each archive changed, with
// errno as the steps left it in *reason.
std::size_t RunSoundSteps(const std::vector<SoundAppendRow>& rows, SoundAppendResult* outcome, int* reason)
{
    std::vector<FileStamp> before;
    for (const SoundAppendRow& row : rows)
        before.push_back(StampOf(row.archivePath));
    errno = 0;
    std::size_t done = AppendSoundRows(rows.data(), rows.size(), outcome);
    *reason = errno;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        bool repeated = i > 0 && rows[i - 1].archivePath != nullptr && rows[i].archivePath != nullptr &&
                        std::strcmp(rows[i - 1].archivePath, rows[i].archivePath) == 0;
        if (!repeated && StampChanged(before[i], StampOf(rows[i].archivePath)))
            std::printf("changed %s\n", AsGiven(ShowName(rows[i].archivePath)).c_str());
    }
    return done;
}

std::string NativePayloadTarget(const InstallFolder& folder, const char* name)
{
    std::string native;
    NativePayloadPath((folder.bytes + name).c_str(), &native);
    return native;
}

void PrintWrittenFiles(const std::vector<PayloadRecord>& records, const InstallFolder& folder,
                       const PayloadWriteProgress& progress)
{
    for (std::uint64_t i = 0; i < progress.recordsWritten && i < records.size(); ++i)
        std::printf("wrote %s (%" PRIu32 " bytes)\n", AsGiven(ShowName(NativePayloadTarget(folder, records[i].name))).c_str(),
                    records[i].size);
    if (progress.failedFileOpened && progress.recordsWritten < records.size())
        std::printf("left partly written: %s\n",
                    AsGiven(ShowName(NativePayloadTarget(folder, records[progress.recordsWritten].name))).c_str());
}

// The payload step, as the program's extractor runs it: an image that is not positive in size
// as a signed 32-bit number is written as nothing at all. On failure *failure names the file and
// the system's reason.
bool RunPayloadStep(const ProgramResource& payload, const std::vector<PayloadRecord>& records,
                    const InstallFolder& folder, std::string* failure)
{
    if (payload.status != PeStatus::Ok) {
        *failure = "the program holds no payload image";
        return false;
    }
    const PeResource& image = payload.resource;
    if (!PayloadImageIsWritten(image.size))
        return true;
    PayloadWriteProgress progress;
    errno = 0;
    int written = WritePayloadRecords(image.data, image.size, folder.bytes.c_str(), &progress);
    int reason = progress.failedFileOpened ? errno : LastPayloadTargetError();
    PrintWrittenFiles(records, folder, progress);
    if (!written && progress.recordsWritten < records.size()) {
        const char* name = records[progress.recordsWritten].name;
        *failure = AsGiven(ShowName(NativePayloadTarget(folder, name))) + " (the payload file " + ShowName(name) + "): " +
                   (reason != 0 ? std::strerror(reason) : "could not be written");
    }
    return written != 0;
}

// The system's reason after a failed archive step, for the steps that meet the file system.
std::string SoundStepReason(SoundAppendResult outcome, int reason)
{
    std::string text = DescribeSoundAppendResult(outcome);
    bool system = outcome == SoundAppendResult::OpenFailed || outcome == SoundAppendResult::ReadFailed ||
                  outcome == SoundAppendResult::TemporaryFileFailed || outcome == SoundAppendResult::WriteFailed ||
                  outcome == SoundAppendResult::ReplaceFailed;
    return system && reason != 0 ? text + " (" + std::strerror(reason) + ")" : text;
}

// The whole run looked at before its first change, by the program's own rules: at the first
// obstacle *target is the step that the program would fail at, and nothing is changed.
bool LookBeforeChanging(const ProgramContents& program, const std::string& gameDir, const InstallFolder& folder,
                        std::string* target, std::string* error)
{
    std::vector<std::uint64_t> recordingBytes;
    for (std::size_t i = 0; i < UpgradePlanSteps; ++i) {
        const ProgramResource& recording = program.recordings[i];
        recordingBytes.push_back(recording.status == PeStatus::Ok ? recording.resource.size : 0);
    }
    bool carried = program.payload.status == PeStatus::Ok;
    RunUpgrade upgrade = UpgradeOfTheRun(recordingBytes, carried ? program.payload.resource.data : nullptr,
                                         carried ? program.payload.resource.size : 0);
    Finding finding = LookAtRun(gameDir, folder.bytes.size(), upgrade, NativeRunner::Apply);
    if (finding.obstacle == Obstacle::None)
        return true;
    *target = StepTargetOf(finding);
    *error = AsGiven(DescribeFinding(gameDir, finding)) + "; nothing was changed";
    return false;
}

// GAMEDIR could not be held: nothing is written. Where the program's own look stops first (a
// missing installation, say) its message is the one given, as for any run it stops.
int FailUnheld(const ApplyArguments& arguments, const InstallFolder& folder, const ProgramContents& program,
               const std::vector<std::string>& names, int reason)
{
    std::string error, lookedTarget;
    if (!CheckPathLengths(arguments, folder, names, &error))
        return FailCommand("apply", error);
    if (reason != ELOOP && !LookBeforeChanging(program, arguments.gameDir, folder, &lookedTarget, &error)) {
        std::printf("%s : %s%s\n", WRITE_ERROR, folder.shown.c_str(), lookedTarget.c_str());
        return FailCommand("apply", error);
    }
    std::string why = reason == ELOOP ? std::string("a symbolic link, which the upgrade doesn't follow: give the "
                                                    "folder it leads to")
                                      : std::strerror(reason);
    return FailCommand("apply", ShowName(arguments.gameDir) + ": " + why + "; nothing was changed");
}

}  // namespace

int RunApply(int argc, char** argv)
{
    if (IsHelpRequest(argc, argv)) {
        std::fputs(APPLY_HELP, stdout);
        return EXIT_DONE;
    }
    ApplyArguments arguments;
    std::string error;
    if (!ParseApplyArguments(argc, argv, &arguments, &error))
        return FailUsage("apply", error);
    const char* path = arguments.program.c_str();

    ProgramContents program;
    std::vector<PayloadRecord> records;
    InstallFolder folder;
    folder.shown = ProgramFolderOf(arguments.windowsFolder, arguments.gameDir);
    if (!LoadProgram(path, &program, &error) || FindResourceDamage(path, program, &error) ||
        !CheckProgramPayload(path, program, &records, &error) || FindIntegrityDamage(path, program, &error) ||
        !EncodeInCodePage(folder.shown, arguments.codePage, &folder.bytes, &error))
        return FailCommand("apply", error);
    std::vector<std::string> names = NamesOfTheRun(records);
    // GAMEDIR is opened once, here, and every look and write of the run reaches it through that
    // handle: a folder on its way swapped for a link later changes nothing.
    Held.given = arguments.gameDir;
    if (!HoldWalkRoot(arguments.gameDir, &Held.reached)) {
        int reason = errno;
        Held.reached = arguments.gameDir;
        return FailUnheld(arguments, folder, program, names, reason);
    }
    const std::string& gameDir = Held.reached;
    if (!CheckPathLengths(arguments, folder, names, &error) || !CheckNamesAreOneEach(gameDir, names, &error))
        return FailCommand("apply", error);
    MapPayloadFolder(folder.bytes, gameDir);
    std::string lookedTarget;
    if (!LookBeforeChanging(program, gameDir, folder, &lookedTarget, &error)) {
        std::printf("%s : %s%s\n", WRITE_ERROR, folder.shown.c_str(), lookedTarget.c_str());
        return FailCommand("apply", error);
    }

    std::vector<std::string> paths;
    std::vector<SoundAppendRow> rows;
    PrepareRows(program, gameDir, &paths, &rows);
    SoundAppendResult outcome = SoundAppendResult::Appended;
    int soundReason = 0;
    std::size_t done = RunSoundSteps(rows, &outcome, &soundReason);
    std::string target, failure;
    if (done < rows.size()) {
        target = UpgradePlan[done].archivePath;
        failure = AsGiven(ShowName(paths[done])) + ": " + SoundStepReason(outcome, soundReason);
    } else if (!RunPayloadStep(program.payload, records, folder, &failure)) {
        target = PAYLOAD_TYPE_NAME;
    }
    if (target.empty()) {
        std::printf("%s\n", UPGRADE_DONE);
        return EXIT_DONE;
    }
    std::printf("%s : %s%s\n", WRITE_ERROR, folder.shown.c_str(), target.c_str());
    return FailCommand("apply", failure);
}
