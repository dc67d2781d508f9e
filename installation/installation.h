// The program's look at the installation before its run: the facts of the rules of an
// installation (installation_rules.h) gathered with Win32 calls, under the run's installation
// folder.
#pragma once
#include "run_context_win32.h"

#include <cstddef>

// Looks at everything the run will meet (the plan's archives, the payload's files and folders,
// their paths' lengths, the links on their way, free space) before anything is changed, with the
// plan's recordings and the payload image payloadId taken from the run's module. True when
// nothing stands in the way; otherwise target (targetBytes) holds the target of the step that
// would fail first, as that step's failure names it: the archive's path, or the payload's type
// name. First, where Windows has it, links that others than administrators made stop being
// followed by this process. The run's keepAnswering, where not null, is called for each name
// looked at, so that the program's window can go on answering through a long look.
bool LookBeforeTheRun(const RunContext& run, unsigned payloadId, char* target, std::size_t targetBytes);
