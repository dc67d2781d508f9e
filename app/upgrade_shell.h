// State and operations of the upgrade shell that the other subsystems share.
#pragma once
#include <windows.h>

#include <cstdint>

// Every message box of the program carries this caption.
#define MESSAGE_CAPTION "VH patch"

// Texts loaded from the string table go into buffers of this size.
const int TEXT_BUFFER_BYTES = 260;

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
