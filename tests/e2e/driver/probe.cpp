// Probing the main window from another process: see probe.h.
#include "probe.h"
#include "program.h"
#include "timing.h"

#include <cstdio>
#include <vector>

namespace {

const char WINDOW_CLASS[] = "PATCHINSTALL";
const UINT PROBE_LIMIT_MS = 1000;

// One instance is shared by the probing thread and its starter. No lock guards report: while the
// thread runs only the thread writes it, and StopProbing reads it after the thread has ended.
struct Probing {
    DWORD intervalMs;
    volatile LONG stop;
    HANDLE thread;
    ProbeReport report;
};

Probing Run;

// Looked up afresh for each probe, so NULL simply means that the window is not there yet or is
// already gone. Window class names ignore case, hence lstrcmpiA.
HWND MainWindow()
{
    for (HWND window : ProgramWindows()) {
        char name[64] = "";
        GetClassNameA(window, name, sizeof name);
        if (lstrcmpiA(name, WINDOW_CLASS) == 0)
            return window;
    }
    return NULL;
}

// One probe. unansweredSince holds the moment the first of a run of unanswered probes was sent.
void ProbeOnce(HWND main, LARGE_INTEGER* unansweredSince, bool* unanswered)
{
    LARGE_INTEGER sentAt = Now();
    DWORD_PTR result = 0;
    // Zero comes back both when the limit runs out and when the system already regards the window
    // as hung, so an unanswered probe may return well before 1 s.
    bool answered = SendMessageTimeoutA(main, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, PROBE_LIMIT_MS, &result) != 0;
    LARGE_INTEGER doneAt = Now();
    // A window that went while the probe waited is the program's end, not a missed answer.
    if (!IsWindow(main))
        return;
    ++Run.report.probes;
    // Counted apart from the answer: one probe can add to both hung and unanswered, or to either
    // alone.
    if (IsHungAppWindow(main))
        ++Run.report.hung;
    if (!answered) {
        ++Run.report.unanswered;
        if (!*unanswered)
            *unansweredSince = sentAt;
        *unanswered = true;
        return;
    }
    // After a run of misses the wait counts from the first of them. Probes sent at 10.0 s and
    // 11.25 s go unanswered and one sent at 12.5 s is answered at 12.6 s: the wait is 2.6 s, not
    // 0.1 s.
    double waited = SecondsBetween(*unanswered ? *unansweredSince : sentAt, doneAt);
    if (waited > Run.report.longestUnanswered)
        Run.report.longestUnanswered = waited;
    *unanswered = false;
}

DWORD WINAPI ProbeMainWindow(LPVOID)
{
    LARGE_INTEGER unansweredSince = {};
    bool unanswered = false;
    while (!Run.stop) {
        HWND main = MainWindow();
        if (main != NULL)
            ProbeOnce(main, &unansweredSince, &unanswered);
        // The pause follows the probe, so the time between two probes is the interval plus the
        // time the answer took. A stop request is noticed only after this sleep.
        Sleep(Run.intervalMs);
    }
    // A run of unanswered probes that lasted to the end counts to the end.
    if (unanswered) {
        double waited = SecondsBetween(unansweredSince, Now());
        if (waited > Run.report.longestUnanswered)
            Run.report.longestUnanswered = waited;
    }
    return 0;
}

bool SameColour(const unsigned char* pixel, COLORREF colour)
{
    // A 32-bit DIB holds blue, green, red, unused.
    return pixel[0] == GetBValue(colour) && pixel[1] == GetGValue(colour) && pixel[2] == GetRValue(colour);
}

}  // namespace

bool StartProbing(DWORD intervalMs)
{
    // Everything the thread reads or adds to is set before CreateThread, as it may run at once.
    Run.intervalMs = intervalMs;
    Run.stop = 0;
    Run.report = ProbeReport{0, 0, 0, 0.0};
    Run.thread = CreateThread(NULL, 0, ProbeMainWindow, NULL, 0, NULL);
    return Run.thread != NULL;
}

ProbeReport StopProbing()
{
    if (Run.thread != NULL) {
        InterlockedExchange(&Run.stop, 1);
        // The wait lasts at most about one probe and one interval. Only after it is the report
        // final.
        WaitForSingleObject(Run.thread, INFINITE);
        CloseHandle(Run.thread);
        Run.thread = NULL;
    }
    return Run.report;
}

std::string DescribeProbeReport(const ProbeReport& report)
{
    char text[160];
    std::snprintf(text, sizeof text, "%d probes, %d unanswered, %d hung; longest unanswered %.3f s",
                  report.probes, report.unanswered, report.hung, report.longestUnanswered);
    return text;
}

// The client area copied from the screen into a DIB of the driver's own.
BarSeen ReadProgressBar(HWND main, HWND covering, std::string* why)
{
    RECT client;
    POINT origin = {0, 0};
    // The client rectangle starts at (0, 0), so right and bottom are its width and height; origin
    // becomes its top left corner on the screen.
    if (!GetClientRect(main, &client) || !ClientToScreen(main, &origin) || client.right <= 0 || client.bottom <= 0) {
        *why = "the main window's client area can't be had";
        return BarSeen::Unreadable;
    }
    // Left empty when nothing covers the window: PtInRect then holds for no point, and no pixel is
    // skipped.
    RECT cover = {0, 0, 0, 0};
    if (covering != NULL)
        GetWindowRect(covering, &cover);
    int width = client.right, height = client.bottom;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC screen = GetDC(NULL);
    HDC memory = CreateCompatibleDC(screen);
    void* bits = NULL;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, NULL, 0);
    bool copied = false;
    if (bitmap != NULL) {
        HGDIOBJ previous = SelectObject(memory, bitmap);
        copied = BitBlt(memory, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY) != 0;
        // GDI may batch its calls, so the copy must be finished before the bits are read directly
        // through the pointer.
        GdiFlush();
        SelectObject(memory, previous);
    }
    BarSeen seen = BarSeen::Unreadable;
    if (copied) {
        COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
        const unsigned char* pixels = static_cast<const unsigned char*>(bits);
        // Start values that any matching pixel replaces; right still at -1 means that none was
        // found. For a width of 700, Full needs left at most 140 and right at least 600.
        int left = width, right = -1;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Screen coordinates, to match what GetWindowRect gave for the covering window.
                POINT at = {origin.x + x, origin.y + y};
                if (PtInRect(&cover, at) || !SameColour(pixels + 4 * (y * width + x), highlight))
                    continue;
                left = x < left ? x : left;
                right = x > right ? x : right;
            }
        }
        // The bar stands inset from the client area's sides by a fraction of its width.
        if (right < 0)
            seen = BarSeen::None;
        else if (left <= width / 5 && right >= width - width / 7)
            seen = BarSeen::Full;
        else
            seen = BarSeen::Part;
        char text[96];
        std::snprintf(text, sizeof text, "selection colour from x %d to %d of %d", left, right, width);
        *why = right < 0 ? "no pixel in the selection colour" : text;
    } else {
        *why = "the screen could not be read";
    }
    if (bitmap != NULL)
        DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(NULL, screen);
    return seen;
}
