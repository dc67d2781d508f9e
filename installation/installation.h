// The program's look at the installation before its run: the facts of the rules of an
// installation (installation_rules.h) gathered with Win32 calls, under the run's installation
// folder.
#pragma once
#include "installation_rules.h"
#include "run_context_win32.h"

#include <cstddef>

// Looks at everything the run will meet (the plan's archives, the payload's files and folders,
// their paths' lengths, the links on their way, free space) before anything is changed, with the
// plan's recordings and the payload image payloadId taken from the run's module. True when
// nothing stands in the way; otherwise target (targetBytes) holds the target of the step that
// would fail first, as that step's failure names it: the archive's path, or the payload's type
// name. The run's keepAnswering, where not null, is called for each name looked at. What the look saw holds until
// EndTheRun: every folder on the run's way is held open, so that none can be renamed, removed or
// replaced by a link, and the writes go only into folders that lie where the look saw them.
// After a refusal nothing is held.
bool LookBeforeTheRun(const RunContext& run, unsigned payloadId, char* target, std::size_t targetBytes);

// The same look at a run the caller assembled (PlanUpgradeRun): the archives' paths and the
// payload's names under run's installation folder. The obstacle met first in finding.
bool LookAtTheRun(const RunContext& context, const UpgradeRun& run, Finding* finding);

// Before the look: the installation folder installFolder (MAX_PATH bytes) as the run will use it,
// in resolved (MAX_PATH bytes): its path after every link on its way (a player's own junction to
// the game), resolved once, so that the run reaches nothing through a link; where that path
// can't be had in the code page's characters, the folder as given. Then, where Windows has it,
// links that others than administrators made stop being followed by this process.
void SettleInstallationFolder(const char* installFolder, char* resolved);

// After the run's last write: lets go of what the look held.
void EndTheRun();
