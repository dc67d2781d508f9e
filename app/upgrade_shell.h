// The program's own state and the operations its window and its sequence share. The steps below
// it are handed what they need of it (run_context_win32.h) and include nothing of it.
#pragma once
#include "run_context_win32.h"

#include <windows.h>

#include <cstdint>

// The installation folder: empty until start-up settles it, then only read.
extern char InstallFolder[MAX_PATH];

// The program's own module, for strings, the icon and the folder prompt.
extern HINSTANCE AppInstance;

// Runs the whole upgrade once and reports it; returns after destroying window.
void RunUpgradeSequence(HWND window);

// While the sequence's steps run, from BeginUpgradeProgress to EndUpgradeProgress, the window is
// kept answering: the system gets a turn every few tens of milliseconds, in which the window only
// paints (a tick, a key or a close request changes nothing of the run). A run that has lasted
// about a second shows a bar under the text, filled by the bytes written of the run's total.
void BeginUpgradeProgress(HWND window);
// done of total bytes written so far; gives the system its turn when one is due.
void ShowUpgradeProgress(std::uint64_t done, std::uint64_t total);
// Gives the system its turn when one is due, the progress as it stands.
void KeepUpgradeWindowAnswering();
// The bar, where shown, as the run left it; the window is the shell's again.
void EndUpgradeProgress();
