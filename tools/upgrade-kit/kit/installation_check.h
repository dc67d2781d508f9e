// What upgrade-kit check looks at in an installation, step by step as the program would meet it,
// writing nothing: the plan's rows applied to the two sound archives in memory, the payload's
// records walked as the extractor walks them (it makes a file's own folder when it is missing, and
// no folder above it), and what neither walk shows: read-only files and folders, something at an
// archive's temporary name, names Windows would take for one, too little free space. Each step
// prints its verdict and returns whether the run would get past it.
#pragma once
#include "payload_record.h"
#include "run_look.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The installation: its native folder, and the folder the program would be given (its text, and
// its length in bytes of the code page, which the 259-character rule counts).
struct CheckedInstallation {
    std::string gameDir;
    std::string windowsFolder;
    std::size_t folderBytes = 0;
};

// The space the run takes on its way: the archives' new copies, written beside the old ones
// before they go, and what the archives and the payload files grow by.
struct SpaceNeed {
    std::uint64_t peak = 0;
    std::uint64_t grown = 0;
};

// The plan's rows, with one recording each, on the archives; *space gains what they take.
bool CheckArchives(const CheckedInstallation& installation, const std::vector<std::vector<unsigned char>>& recordings,
                   SpaceNeed* space);

// The payload's records, the ones that would fail grouped under their cause; *growth gains what
// the files add.
bool CheckPayload(const CheckedInstallation& installation, const std::vector<PayloadRecord>& records,
                  std::uint64_t* growth);

// Names of the run that two entries match in different cases, none exactly.
bool CheckNamesAreOneEach(const CheckedInstallation& installation, const std::vector<PayloadRecord>& records);

// Folders of the run made case-sensitive (from WSL), and the names of the run that stand there in
// another case: a file is written under its name there, a folder would fail.
bool CheckCaseSensitiveFolders(const CheckedInstallation& installation, const std::vector<PayloadRecord>& records);

// Free space against what the run needs. UPGRADE_KIT_FREE_BYTES, when set, stands for the file
// system's figure (the tests' way to a disk that is nearly full).
bool CheckFreeSpace(const CheckedInstallation& installation, const SpaceNeed& space, std::uint64_t payloadGrowth);

// The program's own look before its first change (run_look.h): the step where it would stop,
// with the message it would show, and every obstacle it sees on the way, each link that leads out
// of the installation folder among them.
bool CheckProgramsLook(const CheckedInstallation& installation, const RunUpgrade& upgrade);
