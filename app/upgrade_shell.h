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

// While the sequence's steps run on their thread, from BeginUpgradeProgress to EndUpgradeProgress,
// the window's thread only answers: it paints (a tick, a key or a close request changes nothing of
// the run) and refuses to end the session. A run that has lasted about a second shows a bar under
// the text, filled by the bytes written of the run's total.
void BeginUpgradeProgress(HWND window);
// The window's message loop until the steps' thread has ended; a session's end waits in it for
// the thread to stop.
void AnswerUntilStepsEnd(HANDLE steps);
// On the steps' thread: done of total bytes written so far, for the bar.
void ShowUpgradeProgress(std::uint64_t done, std::uint64_t total);
// On the steps' thread, between two payload files (the one before whole, the next not opened)
// and between two steps: whether the run may go on (false once the session has ended).
bool UpgradeMayGoOn();
// The bar, where shown, as the run left it; the session may end again; the result box's stage.
void EndUpgradeProgress();
// Whether the session ended while the program ran (WM_ENDSESSION with TRUE).
bool UpgradeSessionEnded();
// The window destroyed and the program's message loop ended.
void CloseUpgradeWindow(HWND window);
