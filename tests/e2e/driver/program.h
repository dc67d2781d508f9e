// The end-to-end driver's view of the program under test: its process, its windows as another
// process sees them, the messages that can be sent or posted to them, and the uninstall entry.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

// Starts the program (a Windows path), again once an earlier start has ended; false with a reason
// when it cannot be started.
bool StartProgram(const std::string& path, std::string* why);
bool ProgramStarted();
// True once the program has ended; exitCode then holds its exit code.
bool ProgramEnded(DWORD* exitCode);
// Waits up to limitMs for the program to end; true with its exit code once it has.
bool WaitForProgramEnd(DWORD limitMs, DWORD* exitCode);
// Ends a program that is still running (after a failed scenario).
void StopProgram();
// The peak working set of the running program; false with a reason when it can't be read.
bool ProgramPeakMemory(SIZE_T* bytes, std::string* why);
// Ends the program at once, as a crash or a power cut would, and waits until it has gone; false
// when it was not running or did not go.
bool KillProgram();

// The program's top-level windows, owned ones (dialogs, message boxes) among them, hidden too.
std::vector<HWND> ProgramWindows();
std::vector<HWND> ChildWindows(HWND parent);

std::string ClassOf(HWND window);
// The text as the window itself answers WM_GETTEXT, which also works for another process's
// controls; "<no answer>" when it does not answer in time.
std::string TextOf(HWND window);
int ControlIdOf(HWND window);
// The control of a dialog with this identifier and class, or NULL.
HWND FindControl(HWND dialog, int id, const char* className);
// The window that has the keyboard focus on the thread that owns window, or NULL.
HWND FocusOnThreadOf(HWND window);

// A message sent and answered; false when the window did not answer in time.
bool SendAndAnswer(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* answer);
bool Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// WM_KEYDOWN (or WM_SYSKEYDOWN with Alt held) as the keyboard would post it.
bool PostKeyDown(HWND window, UINT key, bool withAlt);

// One line per window of the program, dialogs with their controls, for failure reports.
std::string DescribeProgramWindows();

// Tells Wine, for the programs started from now on, that no window manager runs on the screen.
bool WithoutWindowManager(std::string* why);

// The game's uninstall entry in HKEY_LOCAL_MACHINE of this Wine prefix.
bool SetUninstallString(const std::string& value, std::string* why);
bool RemoveUninstallEntry(std::string* why);
// True on 64-bit Windows when the entry stands in the registry's 32-bit view and not in the
// 64-bit one.
bool UninstallEntryIn32BitViewOnly(std::string* why);
