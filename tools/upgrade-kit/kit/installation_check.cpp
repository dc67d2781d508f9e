// What upgrade-kit check tells of an installation: see installation_check.h.
#include "installation_check.h"

#include "kit_files.h"
#include "native_path.h"
#include "payload_rules.h"
#include "report_words.h"
#include "run_holders.h"
#include "run_names.h"
#include "run_owners.h"
#include "sound_archive_file.h"
#include "upgrade_plan.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <sys/xattr.h>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Where the report goes: standard output, or the buffer of check --json.
FILE* ReportOut = stdout;

// The print helpers take no stream of their own: what they say goes to ReportOut, which
// PrintCheckReport sets before it calls them. The attribute makes the compiler check arguments
// against the format, so names and other run-time text must go in as %s arguments, never as the
// format itself.
__attribute__((format(printf, 1, 2))) void Say(const char* format, ...)
{
    va_list values;
    va_start(values, format);
    std::vfprintf(ReportOut, format, values);
    va_end(values);
}

// The host path of a relative name (backslashes between components) under dir, found as Windows
// finds it, without regard to case, as the program's writes find it. False when a component is
// missing.
bool FindHostPath(const fs::path& dir, const std::string& name, fs::path* found)
{
    std::string native;
    std::error_code code;
    // The empty name stands for dir itself, and it is returned without a look at the disk.
    // AddCaseSensitiveFolders passes "" for the installation folder and checks for a directory
    // afterwards.
    if (name.empty()) {
        *found = dir;
        return true;
    }
    // With the error_code form a path that can't be examined counts as missing instead of
    // throwing.
    if (!NativePathUnder(dir.string(), name.c_str(), &native) || !fs::exists(native, code))
        return false;
    *found = native;
    return true;
}

std::string HexId(std::uint32_t entryId)
{
    // Sixteen bytes hold the longest result: "0x", eight digits of a 32-bit id and the closing
    // zero. 300 gives "0x12C".
    char text[16];
    std::snprintf(text, sizeof text, "0x%lX", static_cast<unsigned long>(entryId));
    return text;
}

// 1613 as "1,613".
std::string WithThousands(std::size_t number)
{
    std::string digits = std::to_string(number);
    // Commas go in from the right, so the positions still to be visited don't shift. 1234567 has
    // seven digits: one goes in at 4 ("1234,567"), the next at 1 ("1,234,567"), and at 1 the loop
    // ends. Three digits or fewer stay as they are.
    for (std::size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits;
}

std::string Files(std::size_t count)
{
    return WithThousands(count) + (count == 1 ? " file" : " files");
}

// The callback LookAtTheRun hands to the shared rules; context is the CheckReport given with it.
// Findings are appended as they come, so the vector keeps the order in which they were met.
void NoteFinding(void* context, const Finding& finding)
{
    static_cast<CheckReport*>(context)->findings.push_back(finding);
}

// The second callback, called with a payload file's name and the finding that stops it. Files go
// into one group when both the obstacle and the name it was met at agree, so forty files under one
// missing folder become one group of forty names. Groups stay in the order first met, which
// PrintPayload relies on for its headings.
void NoteStoppedFile(void* context, const char* name, const Finding& finding)
{
    std::vector<StoppedFiles>& stopped = static_cast<CheckReport*>(context)->stopped;
    auto same = std::find_if(stopped.begin(), stopped.end(), [&](const StoppedFiles& s) {
        return s.finding.obstacle == finding.obstacle && std::strcmp(s.finding.name, finding.name) == 0;
    });
    // insert returns an iterator to the new group, so the push_back below works for a new group
    // and a known one alike, even if the vector was reallocated.
    if (same == stopped.end())
        same = stopped.insert(stopped.end(), StoppedFiles{finding, {}});
    same->names.push_back(name);
}

// Steps below UpgradePlanSteps are rows of UpgradePlan, and the rest belong to the payload.
// Whatever indexes UpgradePlan or archiveNotes by a finding's step must rule out payload steps
// first.
bool IsPayloadStep(const Finding& finding)
{
    return finding.step >= UpgradePlanSteps;
}

// The words of a finding on its archive's line: the obstacle, after the name it was met at when
// that is not the archive's own.
std::string ArchiveFindingText(const CheckedInstallation& installation, const CheckReport& report,
                               const Finding& finding)
{
    // The step must be a row of the plan. PrintArchives ensures it by passing only findings
    // between its first and last rows.
    const SoundStep& step = UpgradePlan[finding.step];
    // Only a malformed archive is told with the entry and recording of its step; for other
    // obstacles the text follows "would fail" directly.
    std::string at = finding.obstacle == Obstacle::ArchiveMalformed
                         ? " at " + HexId(step.entryId) + " (recording " + std::to_string(step.resourceId) + ")"
                         : "";
    std::string text = std::strcmp(finding.name, step.archivePath) == 0 ? DescribeObstacle(finding.obstacle)
                                                                         : DescribeFinding(installation.gameDir, finding);
    // The note is empty unless AddCutShortReplaces filled it for this step.
    return at + ": " + text + report.archiveNotes[finding.step];
}

void PrintArchives(const CheckedInstallation& installation, const CheckReport& report)
{
    // Each turn takes one run of neighbouring rows with the same archivePath as the half-open
    // range first to last. With rows 0 to 2 for one archive and row 3 for another, the ranges are
    // 0 to 3 and 3 to 4. Rows of one archive must stay adjacent in UpgradePlan, or it would be
    // printed more than once.
    for (std::size_t first = 0; first < UpgradePlanSteps;) {
        const char* archivePath = UpgradePlan[first].archivePath;
        std::size_t last = first + 1;
        while (last < UpgradePlanSteps && std::strcmp(UpgradePlan[last].archivePath, archivePath) == 0)
            ++last;
        bool failed = false;
        for (const Finding& finding : report.findings) {
            // Lack of space is left to PrintFreeSpace, so an archive whose only finding is
            // NotEnoughSpace still gets the line about its recordings.
            if (finding.step < first || finding.step >= last || finding.obstacle == Obstacle::NotEnoughSpace)
                continue;
            Say("%s: would fail%s\n", archivePath, ArchiveFindingText(installation, report, finding).c_str());
            failed = true;
        }
        if (!failed) {
            // With no finding of its own, the archive's rows are split by alreadyPresent into the
            // ids the run would add and those the archive has.
            std::string added, present;
            for (std::size_t row = first; row < last; ++row) {
                std::string& list = report.alreadyPresent[row] ? present : added;
                list += (list.empty() ? "" : ", ") + HexId(UpgradePlan[row].entryId);
            }
            Say("%s: would take its recordings (added: %s; already present: %s)\n", archivePath,
                        added.empty() ? "none" : added.c_str(), present.empty() ? "none" : present.c_str());
        }
        first = last;
    }
}

// One line under an obstacle: the file it stops, or the folder (or link) with the files under it.
std::string StoppedLine(const CheckedInstallation& installation, const StoppedFiles& stopped)
{
    const Finding& finding = stopped.finding;
    std::string line = ShowName(finding.name);
    // The count is left out only when the single file stopped is the very name in the finding. A
    // folder or link gets it even for one file, as in "(1 file)", since the name alone wouldn't
    // tell that a file below it is meant.
    if (stopped.names.size() != 1 || stopped.names.front() != finding.name)
        line += " (" + Files(stopped.names.size()) + ")";
    // The number shown is the folder's length and the name's added together, in bytes: 70 and 200
    // give "(270)".
    if (finding.obstacle == Obstacle::PathTooLong)
        line += " (" + std::to_string(installation.folderBytes + std::strlen(finding.name)) + ")";
    if (finding.obstacle == Obstacle::LeadsOut) {
        // An empty answer means there is no target to show, and the line then ends without one.
        std::string resolved = ResolvedNativeFolder(installation.gameDir, finding.name);
        if (!resolved.empty())
            line += ", to " + ShowName(resolved);
    }
    return line;
}

void PrintPayload(const CheckedInstallation& installation, const std::vector<PayloadRecord>& records,
                  const CheckReport& report)
{
    // Counts files, not groups: a group of three names and one of a single name make four.
    std::size_t failing = 0;
    for (const StoppedFiles& stopped : report.stopped)
        failing += stopped.names.size();
    // A malformed record is looked for among the findings, apart from the stopped files, so it can
    // fail the payload even when failing is 0. In that case its line is the only one printed.
    bool malformed = std::any_of(report.findings.begin(), report.findings.end(), [](const Finding& finding) {
        return IsPayloadStep(finding) && finding.obstacle == Obstacle::RecordMalformed;
    });
    if (failing == 0 && !malformed) {
        Say("payload: all %zu files would be written (folders the upgrade makes: %zu)\n", records.size(),
                    report.measures.foldersMade);
        return;
    }
    if (malformed)
        Say("payload: would fail: %s\n", DescribeObstacle(Obstacle::RecordMalformed));
    if (failing == 0)
        return;
    Say("payload: %s of %zu files would fail; the program stops at the first\n", WithThousands(failing).c_str(),
                records.size());
    // Obstacles already given a heading. The outer loop acts on the first group of each obstacle
    // and gathers the others from the whole list: with groups for FoldersMissing, PathTooLong and
    // FoldersMissing again, the first turn covers groups one and three, the second covers group
    // two, and the third is skipped.
    std::vector<Obstacle> told;
    for (const StoppedFiles& group : report.stopped) {
        Obstacle obstacle = group.finding.obstacle;
        if (std::find(told.begin(), told.end(), obstacle) != told.end())
            continue;
        told.push_back(obstacle);
        std::size_t folders = 0, files = 0;
        for (const StoppedFiles& stopped : report.stopped) {
            if (stopped.finding.obstacle == obstacle) {
                // Groups of one obstacle differ in the name it was met at, so for FoldersMissing
                // the number of groups is the number of folders.
                ++folders;
                files += stopped.names.size();
            }
        }
        if (obstacle == Obstacle::FoldersMissing)
            Say("  would fail: %s, for %s in %s folder%s (the program makes only a file's own folder, not "
                        "the folders above it):\n", DescribeObstacle(obstacle), Files(files).c_str(),
                        WithThousands(folders).c_str(), folders == 1 ? "" : "s");
        else
            Say("  would fail: %s:\n", DescribeObstacle(obstacle));
        for (const StoppedFiles& stopped : report.stopped) {
            if (stopped.finding.obstacle == obstacle)
                Say("    %s\n", StoppedLine(installation, stopped).c_str());
        }
        // The advice comes after the folders it speaks of, since its "that folder" or "these
        // folders" points back to that list.
        if (obstacle == Obstacle::FoldersMissing)
            Say("  To fix it: check that this is the installation the upgrade is for (the game's installer "
                        "makes %s), or let the payload make %s: a file directly in each, packed before the files "
                        "below it, makes it when the folder above it is there.\n",
                        folders == 1 ? "that folder" : "these folders", folders == 1 ? "it" : "them");
    }
}

// The rules' measure of what the run needs, against what the volume has.
void PrintFreeSpace(const CheckReport& report)
{
    const VolumeFacts& volume = report.measures.volume;
    // Without the volume's figures there is nothing to compare, so no need is printed either. A
    // NotEnoughSpace finding, if there were one, would still count in the verdict.
    if (!volume.known) {
        Say("free space: unknown\n");
        return;
    }
    // The first such finding in the run's order decides the place named. Its absence is what makes
    // the line say "enough"; free and needed bytes are not compared again here.
    auto shortOf = std::find_if(report.findings.begin(), report.findings.end(),
                                [](const Finding& finding) { return finding.obstacle == Obstacle::NotEnoughSpace; });
    std::uint64_t need = report.measures.neededBytes;
    std::string where;
    if (shortOf != report.findings.end()) {
        // The need at the finding may exceed the measure for the whole run. Taking the larger
        // keeps the line from showing a need below the one that failed.
        need = std::max(need, shortOf->neededBytes);
        where = " at " + (shortOf->name[0] != '\0' ? ShowName(shortOf->name) : std::string("the payload's files"));
    }
    Say("free space: %" PRIu64 " bytes%s, %s%s: the run needs %" PRIu64 " bytes%s in whole clusters of %" PRIu64
        " bytes (the largest new archive beside the old one: %" PRIu64 "; the archives' and the payload's growth: %"
        PRIu64 ")\n", volume.freeBytes, InUnits(volume.freeBytes).c_str(), where.empty() ? "enough" : "would fail",
        where.c_str(), need, InUnits(need).c_str(), volume.clusterBytes, report.measures.archivePeakBytes,
        report.measures.grownBytes);
}

// WSL shows a folder made case-sensitive (Windows 10 1803 and later) with this extended attribute
// set to "1". CASE_SENSITIVE_VARIABLE, when set, names instead the folders that count as such
// (names as the payload spells them, ';' between; "." for the installation's own): the tests' way
// to one.
const char CASE_SENSITIVE_ATTRIBUTE[] = "system.wsl_case_sensitive";
const char CASE_SENSITIVE_VARIABLE[] = "UPGRADE_KIT_CASE_SENSITIVE";

bool IsCaseSensitiveFolder(const fs::path& host, const std::string& name)
{
    // When the variable is set, even to nothing, it alone decides and the attribute is not read.
    if (const char* given = std::getenv(CASE_SENSITIVE_VARIABLE)) {
        // A ';' at both ends lets each name be read as the text between two separators. "Sound;."
        // becomes ";Sound;.;": the turn at 0 compares "Sound", the turn at 6 compares ".", and the
        // last ';' ends the loop because nothing follows it. Empty entries match nothing, since
        // shown is never empty.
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
    // One byte is held back so that value stays zero-terminated. getxattr returns -1 for a missing
    // attribute, a file system without such attributes or a value too long for the buffer, and
    // each of these counts as not case-sensitive.
    return getxattr(host.c_str(), CASE_SENSITIVE_ATTRIBUTE, value, sizeof value - 1) > 0 && value[0] == '1';
}

// The part after the last backslash: "Sound\a.wav" gives "a.wav", and a name without a folder is
// returned whole.
std::string LastNameOf(const std::string& name)
{
    std::size_t slash = name.rfind('\\');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

// Must come before the other passes and before printing: it sizes archiveNotes, which
// AddCutShortReplaces indexes, and allocates alreadyPresent, which PrintArchives reads. Give it a
// fresh report, since findings and stopped files are appended to what is there.
void LookAtTheRun(const CheckedInstallation& installation, const RunUpgrade& upgrade, CheckReport* report)
{
    // The trailing parentheses set every flag to false, so a step the look never reaches reads as
    // not present.
    report->alreadyPresent.reset(new bool[UpgradePlanSteps]());
    report->archiveNotes.assign(UpgradePlanSteps, std::string());
    // measures borrows the array that report owns and, below, the address of report itself. The
    // report must not be moved or destroyed while LookAtRun is working.
    report->measures.alreadyPresent = report->alreadyPresent.get();
    report->measures.fileStopped = NoteStoppedFile;
    report->measures.fileStoppedContext = report;
    report->first = LookAtRun(installation.gameDir, installation.folderBytes, upgrade, NativeRunner::ProgramUnderWine,
                              NoteFinding, report, &report->measures);
}

void AddCutShortReplaces(const CheckedInstallation& installation, CheckReport* report)
{
    for (const Finding& finding : report->findings) {
        // Payload steps have no row in UpgradePlan and no entry in archiveNotes, so they must be
        // passed over before the indexing below.
        if (finding.obstacle != Obstacle::ArchiveMissing || IsPayloadStep(finding))
            continue;
        char temporary[PAYLOAD_NAME_BYTES];
        fs::path copy;
        std::error_code code;
        // The order matters: FindHostPath may use temporary only once TemporaryPathOf has
        // succeeded, and copy is set only when it was found. A folder at that name doesn't count
        // as the copy. The note only adds words, for the missing archive is already a finding that
        // fails the verdict.
        if (TemporaryPathOf(UpgradePlan[finding.step].archivePath, temporary, sizeof temporary) &&
            FindHostPath(installation.gameDir, temporary, &copy) && fs::is_regular_file(copy, code))
            report->archiveNotes[finding.step] =
                std::string(", and its new copy ") + temporary + " is there (a run cut short between the removal of "
                "the archive and the rename of the copy, as on FAT): check it with upgrade-kit archive list and "
                "rename it to the archive's name";
    }
}

void AddAmbiguousNames(const CheckedInstallation& installation, const std::vector<PayloadRecord>& records,
                       CheckReport* report)
{
    // An ambiguity fails the verdict but sets no passStop, because where the program would stop
    // depends on which entry it gets.
    for (const RunNameAmbiguity& ambiguity : FindAmbiguousNames(installation.gameDir, NamesOfTheRun(records))) {
        report->passLines.push_back("ambiguous: " + DescribeAmbiguity(ambiguity) +
                                    "; which the program would get can't be told");
        report->passesFine = false;
    }
}

// The folders of the run that are case-sensitive, and the names of the run there that stand in
// another case: a file is written under the name it has (the program finds it as any folder
// would), a folder fails (the program makes no second folder of one name).
void AddCaseSensitiveFolders(const CheckedInstallation& installation, const std::vector<PayloadRecord>& records,
                             CheckReport* report)
{
    // The empty name is the installation folder itself, looked at even when no name of the run has
    // a folder. Being sets, both lists hold each spelling once and come out sorted, not in the
    // run's order.
    std::set<std::string> folders = {""};
    std::set<std::string> names;
    for (const std::string& name : NamesOfTheRun(records)) {
        names.insert(name);
        // Climbs to the top: "a\b\c.wav" adds "a\b" and then "a". Each folder also goes into
        // names, since a folder can itself stand in its parent under another case.
        for (std::string folder = PayloadFolderOf(name); !folder.empty(); folder = PayloadFolderOf(folder)) {
            folders.insert(folder);
            names.insert(folder);
        }
    }
    std::set<std::string> told;
    for (const std::string& folder : folders) {
        fs::path host;
        std::error_code code;
        // The insertion into told comes last, so only existing case-sensitive folders are entered.
        // Its key is folded, so "Sound" and "sound" in the payload give one report.
        if (!FindHostPath(installation.gameDir, folder, &host) || !fs::is_directory(host, code) ||
            !IsCaseSensitiveFolder(host, folder) || !told.insert(FoldPayloadNameCase(folder)).second)
            continue;
        report->passLines.push_back("case-sensitive: " + (folder.empty() ? std::string("the installation folder") : ShowName(folder)) +
                                    ": a folder made case-sensitive (as WSL makes them), where names of another case are "
                                    "other names");
        for (const std::string& name : names) {
            fs::path found;
            // Keeps names that lie directly in this folder, compared with case folded because the
            // payload may spell the folder in several ways. A name not there yet clashes with
            // nothing, and one found in its exact spelling needs no line: "Sound\a.wav" is told
            // only if the disk has, say, "A.wav".
            if (FoldPayloadNameCase(PayloadFolderOf(name)) != FoldPayloadNameCase(folder) ||
                !FindHostPath(installation.gameDir, name, &found) || found.filename().string() == LastNameOf(name))
                continue;
            if (fs::is_directory(found, code)) {
                report->passLines.push_back("  would fail: " + ShowName(name) + ": the folder stands there as " +
                                            ShowName(found.filename().string()) +
                                            ", and the program makes no second folder of one name");
                report->passesFine = false;
            } else {
                // A file in another case is only information: it is still written, so passesFine
                // is left alone.
                report->passLines.push_back("  " + ShowName(name) + ": written as " +
                                            ShowName(found.filename().string()) + ", the name the file has there");
            }
        }
    }
}

void AddHolders(const CheckedInstallation& installation, const std::vector<PayloadRecord>& records,
                CheckReport* report)
{
    // One list serves both the search and FirstHeldName, which picks from it the name where the
    // run stops.
    std::vector<std::string> names = NamesOfTheRun(records);
    std::vector<RunHolder> holders = FindRunHolders(installation.gameDir, names);
    for (const RunHolder& holder : holders) {
        report->passLines.push_back("in use: " + DescribeHolder(holder) + ": close it (quit the game) first");
        report->passesFine = false;
    }
    // Every holder gets a line, but only one stop is kept. The pass called first sets it, and a
    // later one leaves it alone.
    if (!holders.empty() && !report->passStops) {
        report->passStops = true;
        report->passStop = FirstHeldName(holders, names);
    }
}

void AddForeignOwner(const CheckedInstallation& installation, const std::vector<PayloadRecord>& records,
                     CheckReport* report)
{
    // The search gives one owner at most, so this pass adds a single line and its name is also the
    // stop, unless an earlier pass has set one.
    ForeignOwner owner = FindForeignOwner(installation.gameDir, NamesOfTheRun(records));
    if (!owner.found)
        return;
    report->passLines.push_back("not yours: " + DescribeForeignOwner(installation.gameDir, owner));
    report->passesFine = false;
    if (!report->passStops) {
        report->passStops = true;
        report->passStop = owner.name;
    }
}

bool PrintCheckReport(const CheckedInstallation& installation, const std::vector<PayloadRecord>& records,
                      const CheckReport& report, FILE* out)
{
    // Set before anything is said, since every helper below writes through it. It keeps this value
    // after the return.
    ReportOut = out;
    PrintArchives(installation, report);
    PrintPayload(installation, records, report);
    for (const std::string& line : report.passLines)
        Say("%s\n", line.c_str());
    PrintFreeSpace(report);
    std::string target = CheckStopTarget(report);
    // An empty target covers only the look before the first change. This line can say nothing is
    // in the way while the verdict below is a failure, as with an ambiguous name.
    if (target.empty()) {
        Say("the program's look before its first change: nothing in the way\n");
    } else {
        Say("the program's look before its first change: it would stop at %s, changing nothing, with \"%s : "
                    "%s%s\"\n", ShowName(target).c_str(), WRITE_ERROR, ShowName(installation.windowsFolder).c_str(),
                    target.c_str());
    }
    // Both sources must be clear: a single finding of the rules, lack of space included, or a
    // single failing pass is enough to fail the upgrade.
    bool fine = report.findings.empty() && report.passesFine;
    Say("%s\n", fine ? "the upgrade would succeed" : "the upgrade would fail");
    return fine;
}

std::string CheckStopTarget(const CheckReport& report)
{
    // A stop found by the rules goes before one found by a pass; passStop counts only when the
    // rules' look ran through.
    if (report.first.obstacle != Obstacle::None)
        return StepTargetOf(report.first);
    return report.passStops ? RunStepTargetOfName(report.passStop) : std::string();
}
