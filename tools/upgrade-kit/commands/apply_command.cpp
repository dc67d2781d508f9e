// upgrade-kit apply: the upgrade itself on an installation in a native folder (the game's folder
// inside a Wine prefix, say), from a built program's own resources and through the program's
// own code: the recordings into their sound archives, then the payload files, stopping at the
// first failure, with the outcome in the program's words.
#include "commands.h"
#include "folder_walk_posix.h"
#include "kit_files.h"
#include "native_path.h"
#include "payload_record.h"
#include "payload_rules.h"
#include "payload_target_posix.h"
#include "payload_write.h"
#include "program_file.h"
#include "report_words.h"
#include "run_look.h"
#include "run_holders.h"
#include "run_names.h"
#include "run_owners.h"
#include "sound_archive_file.h"
#include "windows_folder.h"

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const char APPLY_HELP[] =
    "usage: upgrade-kit apply [--folder WINDOWSFOLDER] [--codepage N] [--quiet] [--json] EXE GAMEDIR\n"
    "Upgrades the installation in GAMEDIR as the built program EXE would, without running it: the\n"
    "six recordings are added to sounds\\German\\voices.mrf and sounds\\sounds.mrf, then every\n"
    "payload file is written, in the program's order and by its rules, stopping at the first\n"
    "failure. Names below GAMEDIR are matched without regard to case, as Windows matches them.\n"
    "The installation folder is the one the program would be given: C:\\... for a GAMEDIR inside a\n"
    "prefix's drive_c, Z:\\... for any other, or WINDOWSFOLDER; the program's messages show it, and\n"
    "its 259-character limit on paths counts it in bytes of the ANSI code page (1252, or N).\n"
    "Prints a line per file changed, then the program's message: success, or the first failure\n"
    "and its target, with the file and the system's reason on standard error; after a success, the\n"
    "totals: files written, their bytes, folders made, and each archive's entries added and already\n"
    "there. --quiet (-q) prints only the program's message. --json prints one JSON object instead:\n"
    "succeeded (true or false), message (the program's, \"\" when it never ran), error (the failure,\n"
    "\"\" on success), filesWritten, bytesWritten, foldersMade, and archives (each archive's path,\n"
    "added and alreadyThere). Exits 0 on success, 1 on failure and 2 for a wrong command line.\n"
    "Refused before anything is written: a damaged program (a part missing,\n"
    "malformed, or not as the checksum the build stored for it says, which the program itself\n"
    "refuses too), a payload image that upgrade-kit list would refuse, a path of the run over the\n"
    "limit, a name of the run that two entries of one folder match in different cases\n"
    "(Windows would see one name), a file of the run that a process holds open or mapped (each\n"
    "named, with its pid and command line), a file or folder of the run that another user owns\n"
    "and you may not write, and whatever the program's own look before its first change\n"
    "stops at (a folder on the way leading out of GAMEDIR, too little free space or too few free\n"
    "files on any volume the run writes on, a malformed archive, a payload folder that can't be\n"
    "made), with the program's message for that step. GAMEDIR is opened once, and its own name\n"
    "is not followed if it is a symbolic link (give the folder it leads to).\n"
    "Options may stand anywhere.\n";

const char UPGRADE_DONE[] = "Varnhold Upgrade successfully installed!";

// Where the lines of files changed go: standard output, or nowhere with --quiet or --json.
FILE* ChangeLines = stdout;

__attribute__((format(printf, 1, 2))) void PrintChange(const char* format, ...)
{
    if (ChangeLines == nullptr)
        return;
    va_list values;
    va_start(values, format);
    std::vfprintf(ChangeLines, format, values);
    va_end(values);
}

// What the run did, for its totals line and its JSON.
struct ApplyTotals {
    std::uint64_t filesWritten = 0;
    std::uint64_t bytesWritten = 0;
    std::size_t foldersMade = 0;
    bool looked = false;                                     // whether the look ran (its measures below)
    std::unique_ptr<bool[]> alreadyPresent{new bool[UPGRADE_PLAN_MAX_STEPS]()};
    std::size_t soundStepsDone = 0;
};

struct ApplyArguments {
    std::string program;
    std::string gameDir;
    std::string windowsFolder;   // as given; "" to work it out from GAMEDIR
    unsigned codePage = DEFAULT_CODE_PAGE;
    bool quiet = false;   // no line per file changed, no totals
    bool json = false;    // one JSON object on standard output instead of lines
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
        else if (argument == "--quiet" || argument == "-q")
            arguments->quiet = true;
        else if (argument == "--json")
            arguments->json = true;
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
            PrintChange("changed %s\n", AsGiven(ShowName(rows[i].archivePath)).c_str());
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
                       const PayloadWriteProgress& progress, ApplyTotals* totals)
{
    for (std::uint64_t i = 0; i < progress.recordsWritten && i < records.size(); ++i) {
        PrintChange("wrote %s (%" PRIu32 " bytes)\n",
                    AsGiven(ShowName(NativePayloadTarget(folder, records[i].name))).c_str(), records[i].size);
        ++totals->filesWritten;
        totals->bytesWritten += records[i].size;
    }
    if (progress.failedFileOpened && progress.recordsWritten < records.size())
        PrintChange("left partly written: %s\n",
                    AsGiven(ShowName(NativePayloadTarget(folder, records[progress.recordsWritten].name))).c_str());
}

// The payload step, as the program's extractor runs it: an image that is not positive in size
// as a signed 32-bit number is written as nothing at all. On failure *failure names the file and
// the system's reason.
bool RunPayloadStep(const ProgramResource& payload, const std::vector<PayloadRecord>& records,
                    const InstallFolder& folder, ApplyTotals* totals, std::string* failure)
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
    PrintWrittenFiles(records, folder, progress, totals);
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

// What the program on Windows meets as a file in use, and what the rules would call read-only
// though its owner may write it, each told in the player's words before the rules' look: *target
// is the step that the program would fail at.
bool CheckHoldersAndOwners(const std::string& gameDir, const std::vector<std::string>& names, std::string* target,
                           std::string* error)
{
    std::vector<RunHolder> holders = FindRunHolders(gameDir, names);
    if (!holders.empty()) {
        std::string list;
        for (const RunHolder& holder : holders)
            list += (list.empty() ? "" : "; ") + DescribeHolder(holder);
        *target = RunStepTargetOfName(FirstHeldName(holders, names));
        *error = "in use: " + list + ": close it (quit the game) first; nothing was changed";
        return false;
    }
    ForeignOwner owner = FindForeignOwner(gameDir, names);
    if (owner.found) {
        *target = RunStepTargetOfName(owner.name);
        *error = DescribeForeignOwner(gameDir, owner) + "; nothing was changed";
        return false;
    }
    return true;
}

// The whole run looked at before its first change, by the program's own rules: at the first
// obstacle *target is the step that the program would fail at, and nothing is changed.
bool LookBeforeChanging(const ProgramContents& program, const std::string& gameDir, const InstallFolder& folder,
                        ApplyTotals* totals, std::string* target, std::string* error)
{
    std::vector<std::uint64_t> recordingBytes;
    for (std::size_t i = 0; i < UpgradePlanSteps; ++i) {
        const ProgramResource& recording = program.recordings[i];
        recordingBytes.push_back(recording.status == PeStatus::Ok ? recording.resource.size : 0);
    }
    bool carried = program.payload.status == PeStatus::Ok;
    RunUpgrade upgrade = UpgradeOfTheRun(recordingBytes, carried ? program.payload.resource.data : nullptr,
                                         carried ? program.payload.resource.size : 0);
    RunMeasures measures;
    measures.alreadyPresent = totals->alreadyPresent.get();
    Finding finding = LookAtRun(gameDir, folder.bytes.size(), upgrade, NativeRunner::Apply, nullptr, nullptr, &measures);
    totals->looked = true;
    totals->foldersMade = measures.foldersMade;
    if (finding.obstacle == Obstacle::None)
        return true;
    *target = StepTargetOf(finding);
    *error = AsGiven(DescribeFinding(gameDir, finding)) + "; nothing was changed";
    return false;
}

// Each archive once, with the entries the run added to it and those already there.
struct ArchiveTotals {
    const char* path;
    std::size_t added = 0;
    std::size_t present = 0;
};

std::vector<ArchiveTotals> ArchivesOfTheRun(const ApplyTotals& totals)
{
    std::vector<ArchiveTotals> archives;
    for (std::size_t i = 0; i < totals.soundStepsDone && i < UpgradePlanSteps; ++i) {
        if (archives.empty() || std::strcmp(archives.back().path, UpgradePlan[i].archivePath) != 0)
            archives.push_back({UpgradePlan[i].archivePath});
        ++(totals.alreadyPresent[i] ? archives.back().present : archives.back().added);
    }
    return archives;
}

// "112 files written, 22,630,400 bytes (21.6 MiB), 1 folder made; sounds\German\voices.mrf: 1
// entry added, 0 already there; ..."
void PrintTotals(const ApplyTotals& totals)
{
    std::string line = std::to_string(totals.filesWritten) + (totals.filesWritten == 1 ? " file" : " files") +
                       " written, " + BytesWithUnit(totals.bytesWritten) + ", " + std::to_string(totals.foldersMade) +
                       (totals.foldersMade == 1 ? " folder" : " folders") + " made";
    for (const ArchiveTotals& archive : ArchivesOfTheRun(totals))
        line += "; " + ShowName(archive.path) + ": " + std::to_string(archive.added) +
                (archive.added == 1 ? " entry" : " entries") + " added, " + std::to_string(archive.present) +
                " already there";
    std::printf("%s\n", line.c_str());
}

// The outcome as one JSON object (the schema is in the man page and the README).
void PrintApplyJson(const ApplyTotals& totals, bool succeeded, const std::string& message, const std::string& error)
{
    nlohmann::json json = {{"succeeded", succeeded}, {"message", message}, {"error", error},
                           {"filesWritten", totals.filesWritten}, {"bytesWritten", totals.bytesWritten},
                           {"foldersMade", succeeded ? totals.foldersMade : 0}, {"archives", nlohmann::json::array()}};
    for (const ArchiveTotals& archive : ArchivesOfTheRun(totals))
        json["archives"].push_back({{"path", archive.path}, {"added", archive.added}, {"alreadyThere", archive.present}});
    std::printf("%s\n", json.dump(2).c_str());
}

// The end of a run: the program's message (and totals, or JSON), the failure on standard error.
int FinishApply(const ApplyArguments& arguments, const ApplyTotals& totals, const std::string& message,
                const std::string& error)
{
    bool succeeded = error.empty();
    if (arguments.json) {
        PrintApplyJson(totals, succeeded, message, error);
    } else {
        std::printf("%s\n", message.c_str());
        if (succeeded && !arguments.quiet)
            PrintTotals(totals);
    }
    return succeeded ? EXIT_DONE : FailCommand("apply", error);
}

// GAMEDIR could not be held: nothing is written. Where the program's own look stops first (a
// missing installation, say) its message is the one given, as for any run it stops.
int FailUnheld(const ApplyArguments& arguments, const InstallFolder& folder, const ProgramContents& program,
               const std::vector<std::string>& names, int reason, ApplyTotals* totals)
{
    std::string error, lookedTarget;
    if (!CheckPathLengths(arguments, folder, names, &error))
        return FinishApply(arguments, *totals, "", error);
    if (reason != ELOOP && !LookBeforeChanging(program, arguments.gameDir, folder, totals, &lookedTarget, &error))
        return FinishApply(arguments, *totals, std::string(WRITE_ERROR) + " : " + folder.shown + lookedTarget, error);
    std::string why = reason == ELOOP ? std::string("a symbolic link, which the upgrade doesn't follow: give the "
                                                    "folder it leads to")
                                      : std::strerror(reason);
    return FinishApply(arguments, *totals, "", ShowName(arguments.gameDir) + ": " + why + "; nothing was changed");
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
    if (arguments.quiet || arguments.json)
        ChangeLines = nullptr;
    ApplyTotals totals;
    if (std::string problem = NotAFolder(arguments.gameDir); !problem.empty())
        return FinishApply(arguments, totals, "", ShowName(arguments.gameDir) + ": " + problem);

    ProgramContents program;
    std::vector<PayloadRecord> records;
    InstallFolder folder;
    folder.shown = ProgramFolderOf(arguments.windowsFolder, arguments.gameDir);
    if (!LoadProgram(path, &program, &error))
        return FinishApply(arguments, totals, "", error);
    if (FindResourceDamage(path, program, &error) || !CheckProgramPayload(path, program, &records, &error) ||
        FindIntegrityDamage(path, program, &error))
        return FinishApply(arguments, totals, "", DamagedCopy(error));
    if (!EncodeInCodePage(folder.shown, arguments.codePage, &folder.bytes, &error))
        return FinishApply(arguments, totals, "", error);
    std::vector<std::string> names = NamesOfTheRun(records);
    // GAMEDIR is opened once, here, and every look and write of the run reaches it through that
    // handle: a folder on its way swapped for a link later changes nothing.
    Held.given = arguments.gameDir;
    if (!HoldWalkRoot(arguments.gameDir, &Held.reached)) {
        int reason = errno;
        Held.reached = arguments.gameDir;
        return FailUnheld(arguments, folder, program, names, reason, &totals);
    }
    const std::string& gameDir = Held.reached;
    if (!CheckPathLengths(arguments, folder, names, &error) || !CheckNamesAreOneEach(gameDir, names, &error))
        return FinishApply(arguments, totals, "", error);
    MapPayloadFolder(folder.bytes, gameDir);
    std::string lookedTarget;
    if (!CheckHoldersAndOwners(gameDir, names, &lookedTarget, &error) ||
        !LookBeforeChanging(program, gameDir, folder, &totals, &lookedTarget, &error))
        return FinishApply(arguments, totals, std::string(WRITE_ERROR) + " : " + folder.shown + lookedTarget, error);

    std::vector<std::string> paths;
    std::vector<SoundAppendRow> rows;
    PrepareRows(program, gameDir, &paths, &rows);
    SoundAppendResult outcome = SoundAppendResult::Appended;
    int soundReason = 0;
    std::size_t done = RunSoundSteps(rows, &outcome, &soundReason);
    totals.soundStepsDone = done;
    std::string target, failure;
    if (done < rows.size()) {
        target = UpgradePlan[done].archivePath;
        failure = AsGiven(ShowName(paths[done])) + ": " + SoundStepReason(outcome, soundReason);
    } else if (!RunPayloadStep(program.payload, records, folder, &totals, &failure)) {
        target = PAYLOAD_TYPE_NAME;
    }
    if (target.empty())
        return FinishApply(arguments, totals, UPGRADE_DONE, "");
    return FinishApply(arguments, totals, std::string(WRITE_ERROR) + " : " + folder.shown + target,
                       failure.empty() ? "the run failed" : failure);
}
