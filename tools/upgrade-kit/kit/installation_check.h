// What upgrade-kit check tells of an installation, writing nothing: the findings of the shared
// rules (installation_rules.h), the very look the program takes before its first change, grouped
// as a player reads them (each sound archive, the payload's files by what stops them, the free
// space), and what only the tool can tell, added to the same report by passes of its own: the
// leftover of a replace cut short on FAT, names that two entries match in different cases, and
// folders made case-sensitive. The verdict is the report's: the rules' obstacles and the passes'.
#pragma once
#include "payload_record.h"
#include "run_look.h"

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// The installation: its native folder, and the folder the program would be given (its text, and
// its length in bytes of the code page, which the 259-character rule counts).
struct CheckedInstallation {
    std::string gameDir;
    std::string windowsFolder;
    std::size_t folderBytes = 0;
};

// The payload files that one finding stops, in the order met.
struct StoppedFiles {
    Finding finding;
    std::vector<std::string> names;
};

struct CheckReport {
    Finding first;                            // where the program stops (None: nowhere)
    std::vector<Finding> findings;            // every obstacle of the rules, in the run's order
    std::vector<StoppedFiles> stopped;        // the payload's files, by the finding that stops them
    RunMeasures measures;
    std::unique_ptr<bool[]> alreadyPresent;   // per step of the plan
    std::vector<std::string> archiveNotes;    // per step of the plan: what a pass adds to its line
    std::vector<std::string> passLines;       // the passes' own lines, in order
    bool passesFine = true;                   // whether the passes found nothing in the way
    bool passStops = false;                   // whether a pass found what stops the program (a file in use)
    std::string passStop;                     // then the first name of the run where it stops
};

// The program's look at the run, every obstacle kept.
void LookAtTheRun(const CheckedInstallation& installation, const RunUpgrade& upgrade, CheckReport* report);

// An archive missing while its new copy stands at its temporary name: on FAT a run cut short
// between the replace's removal of the archive and its rename of the copy leaves this.
void AddCutShortReplaces(const CheckedInstallation& installation, CheckReport* report);

// Names of the run that two entries match in different cases, none exactly.
void AddAmbiguousNames(const CheckedInstallation& installation, const std::vector<PayloadRecord>& records,
                       CheckReport* report);

// Folders of the run made case-sensitive (from WSL), and the names of the run that stand there in
// another case: a file is written under its name there, a folder would fail.
void AddCaseSensitiveFolders(const CheckedInstallation& installation, const std::vector<PayloadRecord>& records,
                             CheckReport* report);

// Processes that hold files of the run open or mapped (a game running under Wine, say): the
// program meets them as files in use and stops there.
void AddHolders(const CheckedInstallation& installation, const std::vector<PayloadRecord>& records,
                CheckReport* report);

// A folder or file of the run that this user may not write because another user owns it.
void AddForeignOwner(const CheckedInstallation& installation, const std::vector<PayloadRecord>& records,
                     CheckReport* report);

// Prints the report: each archive, the payload, the passes' lines, the free space, where the
// program would stop, on out. True when the whole upgrade would succeed.
bool PrintCheckReport(const CheckedInstallation& installation, const std::vector<PayloadRecord>& records,
                      const CheckReport& report, FILE* out);

// Where the program's look would stop the run ("" for nowhere): the target its message names.
std::string CheckStopTarget(const CheckReport& report);
