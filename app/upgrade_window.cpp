// The program's entry point and its one window: the start-up questions, the "Please wait..."
// window and the timer that starts the upgrade once the window is shown, and the window's turns
// and progress bar while the upgrade runs.
#include "upgrade_shell.h"
#include "dll_search.h"
#include "upgrade_integrity.h"
#include "../folder/folder.h"
#include "../res/resource.h"

namespace {

const UINT_PTR UPGRADE_TIMER_ID = 1;
const UINT UPGRADE_TIMER_MS = 50;
const int WINDOW_WIDTH = 400;
const int WINDOW_HEIGHT = 150;

// While the upgrade runs, the system gets a turn this often: well inside the 5 s after which
// Windows calls a window that has not asked for a message hung.
const DWORD UPGRADE_TURN_MS = 30;
// A run that lasts longer than this shows its progress bar; a shorter one shows nothing new.
const DWORD PROGRESS_SHOWN_AFTER_MS = 1000;
// One turn takes no more messages than this, so that a flood of them can't hold the run.
const int MESSAGES_PER_TURN = 64;
// The bar, in pixels of the client area: inset from its sides, below the text, and its height.
const int PROGRESS_MARGIN = 24;
const int PROGRESS_GAP = 12;
const int PROGRESS_HEIGHT = 16;
// The fill is kept in these parts of the whole, so that 64-bit byte counts never overflow.
const std::uint64_t PROGRESS_PARTS = 10000;

const char AUTO_SEARCH_QUESTION[] = "Automatically search for installation folder?";
const char WAIT_TEXT[] = "Please wait...";

char WindowTitle[TEXT_BUFFER_BYTES];
char WindowClassName[TEXT_BUFFER_BYTES];
int UpgradeReady;
int UpgradeStarted;
UINT QueryCancelAutoPlayId;

// The run in progress: set by BeginUpgradeProgress, cleared by EndUpgradeProgress.
int UpgradeRunning;
HWND RunWindow;
DWORD RunStartedAt;
DWORD LastTurnAt;
int ProgressShown;
std::uint64_t ProgressFilled;  // in PROGRESS_PARTS
std::uint64_t ProgressPainted;
RECT ProgressRect;             // where the last paint put the bar

bool AskYesNo(HWND owner, const char* question)
{
    return MessageBoxA(owner, question, MESSAGE_CAPTION, MB_YESNO) == IDYES;
}

// A program whose resources are not as the build made them installs nothing: one box, and the end.
bool CheckProgramIntact(HWND owner)
{
    if (CarriedResourcesIntact(NULL))
        return true;
    char text[TEXT_BUFFER_BYTES];
    LoadStringA(AppInstance, IDS_PROGRAM_DAMAGED, text, sizeof text);
    MessageBoxA(owner, text, MESSAGE_CAPTION, MB_OK | MB_ICONERROR);
    return false;
}

bool ConfirmUpgrade(HWND owner)
{
    char text[TEXT_BUFFER_BYTES];
    LoadStringA(AppInstance, IDS_CONFIRM_UPGRADE, text, sizeof text);
    return AskYesNo(owner, text);
}

// The centre of the screen; the halving is an arithmetic shift, so a screen narrower than the
// window gives a negative position rounded down.
HWND CreateUpgradeWindow(HINSTANCE instance)
{
    int x = (GetSystemMetrics(SM_CXSCREEN) - WINDOW_WIDTH) >> 1;
    int y = (GetSystemMetrics(SM_CYSCREEN) - WINDOW_HEIGHT) >> 1;
    return CreateWindowExA(0, WindowClassName, WindowTitle, WS_DLGFRAME, x, y,
                           WINDOW_WIDTH, WINDOW_HEIGHT, NULL, NULL, instance, NULL);
}

// Settles InstallFolder from the uninstall entry or the prompt; false once the prompt has
// refused the answer.
bool SettleInstallFolder(HWND window)
{
    InstallFolder[0] = '\0';
    if (AskYesNo(window, AUTO_SEARCH_QUESTION))
        FindInstallFolder(InstallFolder);
    else
        InstallFolder[0] = '\0';
    if (InstallFolder[0] != '\0')
        return true;
    return PromptInstallFolder(window, AppInstance, InstallFolder);
}

// A frame in the text's colour, filled from the left in the selection colour, the rest in the
// window's background; plain GDI, so that the program imports nothing new.
void DrawProgressBar(HDC dc, const RECT& client, int textHeight)
{
    RECT bar = {PROGRESS_MARGIN, textHeight + PROGRESS_GAP, client.right - PROGRESS_MARGIN,
                textHeight + PROGRESS_GAP + PROGRESS_HEIGHT};
    if (bar.right - bar.left < 3)
        return;
    ProgressRect = bar;
    FrameRect(dc, &bar, GetSysColorBrush(COLOR_WINDOWTEXT));
    InflateRect(&bar, -1, -1);
    RECT filled = bar;
    filled.right = bar.left + static_cast<LONG>((bar.right - bar.left) * ProgressFilled / PROGRESS_PARTS);
    RECT rest = bar;
    rest.left = filled.right;
    FillRect(dc, &filled, GetSysColorBrush(COLOR_HIGHLIGHT));
    FillRect(dc, &rest, GetSysColorBrush(COLOR_SCROLLBAR));
    ProgressPainted = ProgressFilled;
}

void OnPaint(HWND window)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    int previousMode = SetBkMode(dc, TRANSPARENT);
    int textHeight = DrawTextA(dc, WAIT_TEXT, sizeof WAIT_TEXT - 1, &client, DT_CENTER);
    SetBkMode(dc, previousMode);
    if (ProgressShown)
        DrawProgressBar(dc, client, textHeight);
    EndPaint(window, &paint);
}

// Ticks arrive from the start-up questions' modal loops too; they do nothing until the window is
// shown, and only the first one after that starts the upgrade.
void OnTimer(HWND window, WPARAM timerId)
{
    // While the steps run, a tick taken in one of the run's turns does nothing.
    if (timerId != UPGRADE_TIMER_ID || !UpgradeReady || UpgradeRunning)
        return;
    InvalidateRect(window, NULL, TRUE);
    UpdateWindow(window);
    if (UpgradeStarted)
        return;
    UpgradeStarted = 1;
    RunUpgradeSequence(window);
}

// Escape ends the program, except while the steps run: then a key changes nothing.
void OnKeyDown(WPARAM key)
{
    if (key == VK_ESCAPE && !UpgradeRunning)
        PostQuitMessage(0);
}

// The system's turn in the run: what is waiting is taken and dispatched, which paints the window
// and answers what other programs ask of it. The run's own end posts the quit message; one taken
// here is dropped, as it would close the result box at once.
void GiveSystemATurn()
{
    MSG message;
    for (int taken = 0; taken < MESSAGES_PER_TURN && PeekMessageA(&message, NULL, 0, 0, PM_REMOVE); ++taken) {
        if (message.message == WM_QUIT)
            continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

// The bar appears once the run has lasted long enough, painted whole with the window; after that
// only the bar is painted again, and only when its fill has grown.
void RefreshProgressBar(DWORD now)
{
    if (!ProgressShown && now - RunStartedAt >= PROGRESS_SHOWN_AFTER_MS) {
        ProgressShown = 1;
        InvalidateRect(RunWindow, NULL, TRUE);
    } else if (ProgressShown && ProgressFilled != ProgressPainted) {
        InvalidateRect(RunWindow, &ProgressRect, FALSE);
    }
    UpdateWindow(RunWindow);
}

bool IsQueryCancelAutoPlay(UINT message)
{
    if (QueryCancelAutoPlayId == 0)
        QueryCancelAutoPlayId = RegisterWindowMessageA("QueryCancelAutoPlay");
    return message != 0 && message == QueryCancelAutoPlayId;
}

}  // namespace

LRESULT CALLBACK UpgradeWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_DESTROY:
        KillTimer(window, UPGRADE_TIMER_ID);
        PostQuitMessage(0);
        return 0;
    case WM_PAINT:
        OnPaint(window);
        return 0;
    case WM_KEYDOWN:
        OnKeyDown(wParam);
        return 0;
    case WM_TIMER:
        OnTimer(window, wParam);
        return 0;
    case WM_CLOSE:
        // Closing the window in the middle of the run would stop it between two files.
        if (UpgradeRunning)
            return 0;
        break;
    case WM_SETCURSOR:
        // The wait cursor that the run set stays while it runs.
        if (UpgradeRunning)
            return TRUE;
        break;
    }
    // The shell asks this of the foreground window when media is inserted: cancel AutoPlay.
    if (IsQueryCancelAutoPlay(message))
        return TRUE;
    return DefWindowProcA(window, message, wParam, lParam);
}

void BeginUpgradeProgress(HWND window)
{
    RunWindow = window;
    RunStartedAt = GetTickCount();
    LastTurnAt = RunStartedAt;
    UpgradeRunning = 1;
}

void ShowUpgradeProgress(std::uint64_t done, std::uint64_t total)
{
    if (total > 0)
        ProgressFilled = (done < total ? done : total) * PROGRESS_PARTS / total;
    KeepUpgradeWindowAnswering();
}

void KeepUpgradeWindowAnswering()
{
    if (!UpgradeRunning)
        return;
    DWORD now = GetTickCount();
    if (now - LastTurnAt < UPGRADE_TURN_MS)
        return;
    LastTurnAt = now;
    RefreshProgressBar(now);
    GiveSystemATurn();
}

void EndUpgradeProgress()
{
    if (!UpgradeRunning)
        return;
    if (ProgressShown)
        RefreshProgressBar(GetTickCount());
    UpgradeRunning = 0;
}

void RegisterUpgradeWindowClass(HINSTANCE instance)
{
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = UpgradeWndProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_UPGRADE));
    windowClass.hCursor = LoadCursorA(NULL, IDC_ARROW);
    // A system colour index plus one: the background of scroll-bar tracks.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_SCROLLBAR + 1);
    windowClass.lpszClassName = WindowClassName;
    // A failed registration shows up as a failed window creation.
    RegisterClassExA(&windowClass);
}

int PrepareUpgrade(HINSTANCE instance, int showCommand)
{
    AppInstance = instance;
    HWND window = CreateUpgradeWindow(instance);
    if (!window)
        return 0;
    if (!SetTimer(window, UPGRADE_TIMER_ID, UPGRADE_TIMER_MS, NULL)) {
        DestroyWindow(window);
        return 0;
    }
    if (!CheckProgramIntact(window)) {
        DestroyWindow(window);
        return 0;
    }
    if (!ConfirmUpgrade(window))
        return 0;
    if (!SettleInstallFolder(window)) {
        DestroyWindow(window);
        return 0;
    }
    ShowWindow(window, showCommand);
    UpdateWindow(window);
    UpgradeReady = 1;
    return 1;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand)
{
    // Before anything else can load a DLL by name.
    LimitDllSearchToSystem32();
    LoadStringA(instance, IDS_WINDOW_TITLE, WindowTitle, sizeof WindowTitle);
    LoadStringA(instance, IDS_WINDOW_CLASS, WindowClassName, sizeof WindowClassName);
    RegisterUpgradeWindowClass(instance);
    if (!PrepareUpgrade(instance, showCommand))
        return 0;

    MSG message;
    BOOL got;
    while ((got = GetMessageA(&message, NULL, 0, 0)) != 0 && got != -1) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    // The quit message carries the exit code; a broken loop still ends with 0.
    return got == 0 ? static_cast<int>(message.wParam) : 0;
}
