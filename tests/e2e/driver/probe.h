// The main window's answers as a watcher in another process sees them while the program runs:
// WM_NULL sent with SMTO_ABORTIFHUNG and a limit of 1 s at a steady interval, and the system
// asked whether it calls the window hung; and the progress bar the window paints, read from the
// screen.
#pragma once
#include <windows.h>

#include <string>

struct ProbeReport {
    int probes;                  // probes of the main window, from its creation to its end
    int unanswered;              // of them, not answered within the limit (or refused as hung)
    int hung;                    // of them, the window called hung by IsHungAppWindow
    double longestUnanswered;    // seconds: the longest a probe waited for its answer, a run of
                                 // unanswered probes counted to the next answer
};

// Starts probing the program's main window every intervalMs, from a thread of its own, until
// StopProbing; false when the thread can't be started.
bool StartProbing(DWORD intervalMs);
ProbeReport StopProbing();
std::string DescribeProbeReport(const ProbeReport& report);

// What the main window's client area shows in the system's selection colour, outside window
// covering (the open box, or NULL), read from the screen: nothing, a bar from its left part to
// its right end, or a part of one.
enum class BarSeen { None, Full, Part, Unreadable };
BarSeen ReadProgressBar(HWND main, HWND covering, std::string* why);
