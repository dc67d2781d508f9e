// The program's look at the installation before its run: the facts of the rules of an
// installation (installation_rules.h) gathered with Win32 calls, under `InstallFolder`.
#pragma once
#include <cstddef>

// Looks at everything the run will meet (the plan's archives, the payload's files and folders,
// their paths' lengths, the links on their way, free space) before anything is changed. True when
// nothing stands in the way; otherwise target (targetBytes) holds the target of the step that
// would fail first, as that step's failure names it: the archive's path, or the payload's type
// name. First, where Windows has it, links that others than administrators made stop being
// followed by this process. keepAnswering, where not null, is called for each name looked at, so
// that the caller's window can go on answering through a long look.
bool LookBeforeTheRun(char* target, std::size_t targetBytes, void (*keepAnswering)());
