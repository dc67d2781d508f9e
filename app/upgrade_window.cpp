// The program's entry point and its one window: the check of the program itself, the start-up
// questions, the "Please wait..." window and the timer that starts the upgrade once the window is
// shown, and, while the upgrade's steps run on a thread of their own, the window's loop, progress
// bar and refusal to end the session.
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

// While the steps run, the window's loop wakes at least this often to paint the bar, and at once
// for any message.
const DWORD UPGRADE_TURN_MS = 30;
// A run that lasts longer than this shows its progress bar; a shorter one shows nothing new.
const DWORD PROGRESS_SHOWN_AFTER_MS = 1000;
// One turn takes no more messages than this, so that a flood of them can't hold the bar or the
// end of the steps.
const int MESSAGES_PER_TURN = 64;
// The bar, in pixels of the client area: inset from its sides, below the text, and its height.
const int PROGRESS_MARGIN = 24;
const int PROGRESS_GAP = 12;
const int PROGRESS_HEIGHT = 16;
// The fill is kept in these parts of the whole, so that 64-bit byte counts never overflow.
const std::uint64_t PROGRESS_PARTS = 10000;

const char AUTO_SEARCH_QUESTION[] = "Automatically search for installation folder?";
const char WAIT_TEXT[] = "Please wait...";
// A copy that finds itself damaged reads none of its resources: its string table may be what is
// damaged, or the directory that leads to it. Its one box and its hidden window take these; the
// class name is the one the intact string table holds.
const char PROGRAM_DAMAGED_TEXT[] = "VarnholdUpgrade.exe is damaged and has changed nothing. Please download it again.";
const char DAMAGED_WINDOW_CLASS[] = "PATCHINSTALL";
// What the system shows for the window while it refuses to end the session.
const wchar_t SESSION_BLOCK_REASON[] = L"Upgrading Varnhold. Please wait.";

// The window's life, in order. Questions: hidden, the start-up questions over it. Waiting: shown,
// until the timer's next tick starts the run. Running: the steps. Outcome: the result box, the
// one stage in which a close request, Escape or a quit message ends the program. Ended: the
// window is gone and the message loop ends.
enum class WindowStage { Questions, Waiting, Running, Outcome, Ended };

char WindowTitle[TEXT_BUFFER_BYTES];
char WindowClassName[TEXT_BUFFER_BYTES];
WindowStage Stage = WindowStage::Questions;
// The session ended (WM_ENDSESSION with TRUE): the system may end the process at any moment from
// now on, so the steps stop at the next point between two files. Set by the window's thread, read
// by the steps' thread.
volatile LONG SessionEnded;
UINT QueryCancelAutoPlayId;

// The run in progress, on the window's thread: set by BeginUpgradeProgress, cleared by
// EndUpgradeProgress.
int UpgradeRunning;
// The thread that runs the steps, while the window waits for it (null otherwise).
HANDLE StepsThread;
HWND RunWindow;
DWORD RunStartedAt;
int ProgressShown;
// The fill as the steps' thread last told it, in PROGRESS_PARTS; the window's thread copies it to
// ProgressFilled when it paints.
volatile LONG ProgressTold;
std::uint64_t ProgressFilled;  // in PROGRESS_PARTS
std::uint64_t ProgressPainted;
RECT ProgressRect;             // where the last paint put the bar

bool AskYesNo(HWND owner, const char* question)
{
    return MessageBoxA(owner, question, MESSAGE_CAPTION, MB_YESNO) == IDYES;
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
// shown, and only the first one after that starts the upgrade. While the steps run, a tick taken in
// the window's loop does nothing. A tick that another program sends only paints: the run
// begins with the window's own timer, never inside a message whose sender waits for its answer.
void OnTimer(HWND window, WPARAM timerId)
{
    if (timerId != UPGRADE_TIMER_ID || Stage == WindowStage::Questions || Stage == WindowStage::Running)
        return;
    InvalidateRect(window, NULL, TRUE);
    UpdateWindow(window);
    if (Stage != WindowStage::Waiting || InSendMessage())
        return;
    // A session that ended before the run began ends the program with nothing done.
    if (UpgradeSessionEnded()) {
        CloseUpgradeWindow(window);
        return;
    }
    Stage = WindowStage::Running;
    RunUpgradeSequence(window);
}

// Escape ends the program while the result box is open; before it, a key changes nothing.
void OnKeyDown(WPARAM key)
{
    if (key == VK_ESCAPE && Stage == WindowStage::Outcome)
        PostQuitMessage(0);
}

// From the window's appearance to the result box, the commands that would close it or enter a
// modal loop of the system's (moving, sizing, the window menu) change nothing: the run's loop
// would go on inside such a loop and leave the program in it.
bool IsCommandRefused(WPARAM command)
{
    if (Stage != WindowStage::Waiting && Stage != WindowStage::Running)
        return false;
    switch (command & 0xFFF0) {
    case SC_CLOSE:
    case SC_MOVE:
    case SC_SIZE:
    case SC_KEYMENU:
    case SC_MOUSEMENU:
        return true;
    }
    return false;
}

// The session may end only when no step is in the middle of the installation; while one runs the
// window refuses (the system shows why). Where it ends all the same, the steps stop between two
// files.
LRESULT OnQueryEndSession()
{
    return UpgradeRunning ? FALSE : TRUE;
}

// The system may end the process as soon as this returns: while the steps run, it returns only
// once their thread has stopped, the file in flight written whole.
void OnEndSession(WPARAM ending)
{
    if (!ending)
        return;
    InterlockedExchange(&SessionEnded, 1);
    if (StepsThread != NULL)
        WaitForSingleObject(StepsThread, INFINITE);
}

// A function of USER32 that this Windows may lack (Vista brought these), null then. Through
// void*, as GetProcAddress's result is cast to the function's type.
void* User32Function(const char* name)
{
    HMODULE user32 = GetModuleHandleA("user32.dll");
    return user32 != NULL ? reinterpret_cast<void*>(GetProcAddress(user32, name)) : NULL;
}

void BlockSessionEnd(HWND window)
{
    typedef BOOL(WINAPI * CreateReason)(HWND, LPCWSTR);
    CreateReason create = reinterpret_cast<CreateReason>(User32Function("ShutdownBlockReasonCreate"));
    if (create != NULL)
        create(window, SESSION_BLOCK_REASON);
}

void UnblockSessionEnd(HWND window)
{
    typedef BOOL(WINAPI * DestroyReason)(HWND);
    DestroyReason destroy = reinterpret_cast<DestroyReason>(User32Function("ShutdownBlockReasonDestroy"));
    if (destroy != NULL)
        destroy(window);
}

// The window's turn in the run: what is waiting is taken and dispatched, which paints the window
// and answers what other programs ask of it. A quit message taken here is dropped: the window's
// life, not a message from outside, ends the program.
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

// A quit message posted from outside in the run's last turns would close the result box at once.
void DropWaitingQuitMessages()
{
    MSG message;
    while (PeekMessageA(&message, NULL, WM_QUIT, WM_QUIT, PM_REMOVE | PM_NOYIELD)) {
    }
}


// The bar appears once the run has lasted long enough, painted whole with the window; after that
// only the bar is painted again, and only when its fill has grown.
void RefreshProgressBar(DWORD now)
{
    ProgressFilled = static_cast<std::uint64_t>(InterlockedCompareExchange(&ProgressTold, 0, 0));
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
        // Only the result box's stage ends with the window destroyed by a close request; a
        // WM_DESTROY sent from outside before that changes nothing.
        if (Stage == WindowStage::Outcome) {
            Stage = WindowStage::Ended;
            PostQuitMessage(0);
        }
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
        // Until the result box, closing the window would end the program with the run not begun
        // or stopped between two files.
        if (Stage != WindowStage::Outcome)
            return 0;
        break;
    case WM_SYSCOMMAND:
        if (IsCommandRefused(wParam))
            return 0;
        break;
    case WM_QUERYENDSESSION:
        return OnQueryEndSession();
    case WM_ENDSESSION:
        OnEndSession(wParam);
        return 0;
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
    UpgradeRunning = 1;
    BlockSessionEnd(window);
}

// The window's loop while the steps' thread runs: it wakes for every message and at least every
// turn to paint the bar, and ends once the thread has ended. A failed wait (the handle can't be
// waited on with messages) still returns only once the steps have ended.
void AnswerUntilStepsEnd(HANDLE steps)
{
    StepsThread = steps;
    for (;;) {
        DWORD woke = MsgWaitForMultipleObjectsEx(1, &steps, UPGRADE_TURN_MS, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woke == WAIT_OBJECT_0)
            break;
        if (woke == WAIT_FAILED) {
            WaitForSingleObject(steps, INFINITE);
            break;
        }
        RefreshProgressBar(GetTickCount());
        GiveSystemATurn();
    }
    StepsThread = NULL;
}

// On the steps' thread, or on the payload's writers' at once: only the fill is told, the window's
// thread paints it. It only grows: a writer may tell a little less than another told just before.
void ShowUpgradeProgress(std::uint64_t done, std::uint64_t total)
{
    if (total == 0)
        return;
    LONG parts = static_cast<LONG>((done < total ? done : total) * PROGRESS_PARTS / total);
    LONG told = InterlockedCompareExchange(&ProgressTold, 0, 0);
    while (told < parts) {
        LONG was = InterlockedCompareExchange(&ProgressTold, parts, told);
        if (was == told)
            break;
        told = was;
    }
}

// On the steps' thread.
bool UpgradeMayGoOn()
{
    return InterlockedCompareExchange(&SessionEnded, 0, 0) == 0;
}

void EndUpgradeProgress()
{
    if (!UpgradeRunning)
        return;
    if (ProgressShown)
        RefreshProgressBar(GetTickCount());
    UpgradeRunning = 0;
    UnblockSessionEnd(RunWindow);
    DropWaitingQuitMessages();
    Stage = WindowStage::Outcome;
}

bool UpgradeSessionEnded()
{
    return InterlockedCompareExchange(&SessionEnded, 0, 0) != 0;
}

void CloseUpgradeWindow(HWND window)
{
    Stage = WindowStage::Ended;
    DestroyWindow(window);
}

// The window's class, under WindowClassName, with icon (null: none of the program's).
void RegisterUpgradeWindowClass(HINSTANCE instance, HICON icon)
{
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = UpgradeWndProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = icon;
    windowClass.hCursor = LoadCursorA(NULL, IDC_ARROW);
    // A system colour index plus one: the background of scroll-bar tracks.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_SCROLLBAR + 1);
    windowClass.lpszClassName = WindowClassName;
    // A failed registration shows up as a failed window creation.
    RegisterClassExA(&windowClass);
}

// A copy that finds itself damaged installs nothing: one box over its hidden window, and the end.
// Nothing of its resources is read.
void ShowProgramDamaged(HINSTANCE instance)
{
    static_assert(sizeof DAMAGED_WINDOW_CLASS <= sizeof WindowClassName, "the class name fits");
    CopyMemory(WindowClassName, DAMAGED_WINDOW_CLASS, sizeof DAMAGED_WINDOW_CLASS);
    RegisterUpgradeWindowClass(instance, NULL);
    HWND window = CreateUpgradeWindow(instance);
    MessageBoxA(window, PROGRAM_DAMAGED_TEXT, MESSAGE_CAPTION, MB_OK | MB_ICONERROR);
    if (window)
        DestroyWindow(window);
}

int PrepareUpgrade(HINSTANCE instance, int showCommand)
{
    HWND window = CreateUpgradeWindow(instance);
    if (!window)
        return 0;
    if (!SetTimer(window, UPGRADE_TIMER_ID, UPGRADE_TIMER_MS, NULL)) {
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
    Stage = WindowStage::Waiting;
    return 1;
}

// The program ends with 0 whatever happens: the window's life, not a quit message, ends the loop,
// and a quit message posted from outside (which would carry its own code) is dropped.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand)
{
    // Before anything else can load a DLL by name.
    LimitDllSearchToSystem32();
    AppInstance = instance;
    // The program file is checked whole before the loader is asked for any of its resources.
    if (!CarriedResourcesIntact(NULL)) {
        ShowProgramDamaged(instance);
        return 0;
    }
    LoadStringA(instance, IDS_WINDOW_TITLE, WindowTitle, sizeof WindowTitle);
    LoadStringA(instance, IDS_WINDOW_CLASS, WindowClassName, sizeof WindowClassName);
    RegisterUpgradeWindowClass(instance, LoadIconA(instance, MAKEINTRESOURCEA(IDI_UPGRADE)));
    if (!PrepareUpgrade(instance, showCommand))
        return 0;

    MSG message;
    while (Stage != WindowStage::Ended) {
        BOOL got = GetMessageA(&message, NULL, 0, 0);
        if (got == -1)
            break;
        if (got == 0)
            continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}
