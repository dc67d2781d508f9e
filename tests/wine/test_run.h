// The run context a Windows test hands the program's steps: an installation folder of the test's
// own, the test program's own resources, and no window to keep answering.
#pragma once
#include "run_context_win32.h"

// The test's installation folder, which the steps run with TestRun write under.
inline char TestFolder[MAX_PATH];
inline const RunContext TestRun = {TestFolder, NULL, NULL, NULL, NULL};
