// upgrade-kit check: says, without writing anything, whether an upgrade would install into a copy
// of an installation, by the program's own rules (installation_check.h): its arguments, the
// upgrade taken from a payload image or a built program, and the report of the look.
#include "commands.h"
#include "installation_check.h"
#include "kit_files.h"
#include "payload_record.h"
#include "payload_rules.h"
#include "program_file.h"
#include "recording_check.h"
#include "report_words.h"
#include "upgrade_plan.h"
#include "windows_folder.h"

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The JSON keys described here are the ones PrintReport builds, and the exit codes follow the
// value it returns, so a change to either has to be made here as well.
const char CHECK_HELP[] =
    "usage: upgrade-kit check [--folder WINDOWSFOLDER] [--codepage N] [--recordings DIR] [--json] IMAGE|EXE GAMEDIR\n"
    "Says whether an upgrade would install into the installation GAMEDIR (a copy of it will do),\n"
    "without writing anything. The upgrade is the payload image IMAGE, or the built program EXE\n"
    "with its own payload and recordings (checked as inspect checks them: a damaged program, which\n"
    "would refuse to run, is refused). It tells, by the very look the program takes before its\n"
    "first change, in the program's words, each obstacle once:\n"
    "  for each sound archive, whether it would take its recordings (which are added and which are\n"
    "    there already), or what stops it: missing, not a file, malformed, read-only (even when it\n"
    "    takes nothing: the program opens it for writing), its folder read-only, its temporary name\n"
    "    (sounds.mr~) taken by what Windows can't remove, a link that leads out of the installation;\n"
    "  the payload's files that would fail, grouped by what stops them (a folder is named once, with\n"
    "    the number of its files): their folder and the folder above it both missing, a folder or a\n"
    "    link at their name, a path over 259 characters, a read-only file or folder;\n"
    "  what only the tool can tell: an archive missing while its new copy (sounds.mr~) is there,\n"
    "    left by a run cut short on FAT (rename it); names that two entries of one folder match in\n"
    "    different cases (Windows sees one name, and which the program would get can't be told;\n"
    "    apply refuses them); folders made case-sensitive (from WSL, on Windows 10 1803 and later,\n"
    "    seen through WSL's system.wsl_case_sensitive attribute), and the names of the run there in\n"
    "    another case: a file is written under the name it has, a folder would fail;\n"
    "  free space against the most the run needs at any point, in whole clusters (the largest\n"
    "    archive's new copy beside the old one, and what the archives and the payload's files add);\n"
    "  and the step where the program would stop, changing nothing, with the message it would show.\n"
    "Names are matched without regard to case, as on Windows. A file or folder counts as read-only\n"
    "when its owner may not write it, as the player would meet it, even when check runs as root.\n"
    "Told as well: every process that holds a file of the run open or mapped (a game running under\n"
    "Wine or Proton, seen through /proc as fuser sees it: pid and command line), which the program\n"
    "meets as a file in use, and a file or folder of the run that another user owns and you may\n"
    "not write (run as its owner, or with sudo). What check can't know: processes of other users\n"
    "when not run as root, and space taken by others meanwhile.\n"
    "  --folder      the installation folder as the program will be given it, for the length of\n"
    "                paths (by default GAMEDIR as Wine shows it: C:\\... inside a prefix's drive_c,\n"
    "                Z:\\... elsewhere)\n"
    "  --codepage    the ANSI code page the program runs in, whose bytes the length counts (1252;\n"
    "                65001 for UTF-8, Windows 10's worldwide language support)\n"
    "  --recordings  with IMAGE, the folder of the six recordings the program carries (by default\n"
    "                recordings of the game's own sizes stand in); EXE carries its own\n"
    "  --json        one JSON object instead of lines: wouldSucceed (true or false), error (why\n"
    "                the check could not be made, \"\" when it was), stopsAt (the step the program\n"
    "                would stop at, \"\" for none), message (the program's message there), lines\n"
    "                (the report's lines, as printed without --json)\n"
    "Exit codes: 0 the whole upgrade would succeed, 1 some step would fail or an input is bad, 2 a\n"
    "wrong command line.\n";

// The installation (its windowsFolder "" until worked out), and the upgrade to check against it.
struct CheckArguments : CheckedInstallation {
    // Path of the payload image or of the built program; RunCheck finds out which by trying it.
    std::string image;
    std::string recordingsDir;   // "" for stand-ins or the program's own
    unsigned codePage = DEFAULT_CODE_PAGE;
    bool json = false;
};

// Options and the two operands may come in any order; a repeated option keeps its last value.
// *error must be empty on entry, because the loop takes any text in it as a failure of the current
// argument.
bool ParseCheckArguments(int argc, char** argv, CheckArguments* arguments, std::string* error)
{
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        bool valued = argument == "--folder" || argument == "--recordings" || argument == "--codepage";
        // Checked before any branch moves on to the value, so that argv[++i] below can't run past
        // the last argument. The value itself is taken as it stands: "--folder --json" makes
        // "--json" the folder.
        if (valued && i + 1 == argc) {
            *error = argument + " needs a value";
            return false;
        }
        if (argument == "--json")
            arguments->json = true;
        else if (argument == "--folder")
            arguments->windowsFolder = argv[++i];
        else if (argument == "--recordings")
            arguments->recordingsDir = argv[++i];
        else if (argument == "--codepage") {
            // By the time the message is built, i already points at the value, so argv[i] is the
            // rejected text and not the option's name.
            if (!ParseCodePage(argv[++i], &arguments->codePage))
                *error = std::string("--codepage takes a code page's number, not '") + argv[i] + "'";
        } else if (argument.size() > 1 && argument[0] == '-') {
            *error = "unknown option " + argument;
        } else {
            // A lone "-" lands here too, since the option test above asks for more than one
            // character.
            positional.push_back(argument);
        }
        // One test after the chain serves both a bad code page and an unknown option, and stops at
        // the first error.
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

// The recordings of the plan's rows, from a folder or as stand-ins of the shipped sizes.
bool LoadRecordings(const std::string& dir, std::vector<std::vector<unsigned char>>* recordings,
                    std::string* error)
{
    // One recording is appended for each step, in the plan's order, so position i in the result
    // belongs to UpgradePlan[i]. LoadFromProgram keeps the same order.
    for (std::size_t i = 0; i < UpgradePlanSteps; ++i) {
        const RecordingShape* shape = FindRecordingShape(UpgradePlan[i].resourceId);
        std::vector<unsigned char> bytes;
        if (dir.empty()) {
            bytes.assign(shape != nullptr ? shape->shippedBytes : 0, 0);
        } else {
            // Files are named after the resource number: with dir "rec", a resourceId of 101 is
            // read from "rec/101.wav".
            std::string path = dir + "/" + std::to_string(UpgradePlan[i].resourceId) + ".wav";
            // CheckRecording needs somewhere to put a warning, but it isn't shown here; what fails
            // the check is a recording that can't be read or is refused.
            std::string warning;
            if (!ReadWholeFile(path, &bytes, error) || !CheckRecording(path, bytes, shape, error, &warning))
                return false;
        }
        recordings->push_back(bytes);
    }
    return true;
}

// The upgrade as a built program carries it, checked as extract checks it (a damaged program
// would refuse to run): its payload and its recordings.
bool LoadFromProgram(const CheckArguments& arguments, ProgramContents* program, std::vector<PayloadRecord>* records,
                     std::vector<std::vector<unsigned char>>* recordings, std::string* error)
{
    const char* path = arguments.image.c_str();
    // The program is loaded first, then checked as a whole. CheckProgramWhole also hands back the
    // payload's records, which RunCheck needs for its later looks.
    if (!LoadProgram(path, program, error))
        return false;
    // DamagedCopy rewords the reason that CheckProgramWhole left in *error, so the text is
    // replaced and not added to.
    if (!CheckProgramWhole(path, *program, records, error)) {
        *error = DamagedCopy(*error);
        return false;
    }
    // The recordings are copied out, but the payload is not: RunCheck reads it through
    // program->payload, so the ProgramContents must live as long as the look at the run.
    for (std::size_t i = 0; i < UpgradePlanSteps; ++i) {
        const PeResource& recording = program->recordings[i].resource;
        recordings->emplace_back(recording.data, recording.data + recording.size);
    }
    return true;
}

// A failure before the look, as a line on standard error, and with --json as an object too.
int FailCheck(const CheckArguments& arguments, const std::string& error)
{
    // The object has just two keys here, as no look was taken: a reader of the JSON must test
    // error before expecting stopsAt, message or lines. The line on standard error and the exit
    // code are the same with or without --json.
    if (arguments.json)
        std::printf("%s\n", nlohmann::json({{"wouldSucceed", false}, {"error", error}}).dump(2).c_str());
    return FailCommand("check", error);
}

// The report as lines on standard output, or as one JSON object of them (the schema is in the man
// page and the README).
bool PrintReport(const CheckArguments& arguments, const std::vector<PayloadRecord>& records, const CheckReport& report)
{
    // Returns PrintCheckReport's verdict, which becomes the exit code. With --json the same
    // function writes into memory, so the lines in the object can't differ from the plain report.
    if (!arguments.json)
        return PrintCheckReport(arguments, records, report, stdout);
    char* text = nullptr;
    std::size_t length = 0;
    FILE* buffer = open_memstream(&text, &length);
    // If the memory stream can't be opened, nothing is printed to it and the verdict is false,
    // never a success that was not worked out.
    bool fine = buffer != nullptr && PrintCheckReport(arguments, records, report, buffer);
    // open_memstream guarantees text and length to be up to date only after a flush or a close, so
    // the stream must be closed before they are read.
    if (buffer != nullptr)
        std::fclose(buffer);
    nlohmann::json lines = nlohmann::json::array();
    // The buffer belongs to the caller once the stream is closed, so it is copied into a string
    // and then released with free.
    std::string all = text != nullptr ? std::string(text, length) : std::string();
    std::free(text);
    // Splits at newlines without leaving an empty last element: "a\nb\n" has size 4, gives "a" and
    // "b", and ends with at equal to 4. Blank lines inside the report are kept as empty strings.
    for (std::size_t at = 0, end; at < all.size(); at = end + 1) {
        end = all.find('\n', at);
        // A last line without a newline runs to the end of the text; at then becomes size + 1 and
        // the loop ends.
        if (end == std::string::npos)
            end = all.size();
        lines.push_back(all.substr(at, end - at));
    }
    // An empty target means that the program would not stop at a step, and then message is left
    // empty as well.
    std::string target = CheckStopTarget(report);
    // The folder and the target are joined with nothing between them, so any separator has to be
    // part of one of the two.
    nlohmann::json json = {{"wouldSucceed", fine}, {"error", ""}, {"stopsAt", target},
                           {"message", target.empty() ? "" : std::string(WRITE_ERROR) + " : " + arguments.windowsFolder + target},
                           {"lines", lines}};
    std::printf("%s\n", json.dump(2).c_str());
    return fine;
}

}  // namespace

// Works in a fixed order: find the upgrade, check the game folder, settle the Windows folder and
// its length, load the recordings, then look and report. Each stage uses what the earlier ones
// filled in.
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
    // Holds the payload when the upgrade comes from an image. The look is given a pointer into it,
    // so it has to stay unchanged until the report is done.
    std::vector<unsigned char> image;
    std::vector<PayloadRecord> records;
    std::vector<std::vector<unsigned char>> recordings;
    // Kept apart from error so that the reason the file failed as a program survives the second
    // attempt, as an image.
    std::string programError;
    // LoadFromProgram runs only for a file that begins like a program. If it fails, that isn't
    // final yet: the file is still tried as an image below.
    bool fromProgram = StartsAsProgram(arguments.image.c_str()) &&
                       LoadFromProgram(arguments, &program, &records, &recordings, &programError);
    // This can't be settled while parsing the arguments, since the same operand may be an image,
    // for which --recordings is valid.
    if (fromProgram && !arguments.recordingsDir.empty())
        return FailUsage("check", "--recordings is for an image: a program carries its own recordings");
    if (!fromProgram) {
        // LoadRecordings appends to this list, so it has to start empty for the positions to match
        // the plan's steps.
        recordings.clear();
        // When both attempts fail, the program's error is preferred: for a damaged program it says
        // more than the complaint that it is no payload image.
        if (!ReadPayloadImage(arguments.image, &image, &records, &error))
            return FailCheck(arguments, programError.empty() ? error : programError);
    }
    if (std::string problem = NotAFolder(arguments.gameDir); !problem.empty())
        return FailCheck(arguments, arguments.gameDir + ": " + problem);
    // Settled before the encoding, the heading line and the look, all of which use the final
    // folder.
    arguments.windowsFolder = ProgramFolderOf(arguments.windowsFolder, arguments.gameDir);
    std::string folderBytes;
    // The length limit on paths counts bytes in the program's code page, not characters: an "é" in
    // the folder's name takes one byte in 1252 and two in 65001. A folder that can't be encoded
    // ends the check.
    if (!EncodeInCodePage(arguments.windowsFolder, arguments.codePage, &folderBytes, &error))
        return FailCheck(arguments, error);
    arguments.folderBytes = folderBytes.size();
    // Left until now for an image, so a bad game folder or code page is reported before any
    // recording is read. A program has already supplied its own.
    if (!fromProgram && !LoadRecordings(arguments.recordingsDir, &recordings, &error))
        return FailCheck(arguments, error);

    // Left out with --json, where standard output must hold a single object and nothing before it.
    if (!arguments.json)
        std::printf("checking %s against %s (as %s)\n", ShowName(arguments.image).c_str(),
                    ShowName(arguments.gameDir).c_str(), ShowName(arguments.windowsFolder).c_str());
    CheckReport report;
    std::vector<std::uint64_t> recordingBytes;
    for (const std::vector<unsigned char>& recording : recordings)
        recordingBytes.push_back(recording.size());
    // Points into program or image, whichever supplied the upgrade; neither may be changed or go
    // away before the look is over.
    const unsigned char* bytes = fromProgram ? program.payload.resource.data : image.data();
    std::uint64_t size = fromProgram ? program.payload.resource.size : image.size();
    // The look by the program's own rules comes first. The calls after it add to the same report
    // what only the tool can tell, such as ambiguous names or processes holding a file open, and
    // so all must run before PrintReport.
    LookAtTheRun(arguments, UpgradeOfTheRun(recordingBytes, bytes, size), &report);
    AddCutShortReplaces(arguments, &report);
    AddAmbiguousNames(arguments, records, &report);
    AddCaseSensitiveFolders(arguments, records, &report);
    AddHolders(arguments, records, &report);
    AddForeignOwner(arguments, records, &report);
    // The verdict decides the exit code in both output forms, so a script can rely on it without
    // reading the report.
    return PrintReport(arguments, records, report) ? EXIT_DONE : EXIT_FAILED;
}
