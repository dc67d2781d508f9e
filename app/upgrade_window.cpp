// The program's entry point and its one window: the start-up questions, the "Please wait..."
// window and the timer that starts the upgrade once the window is shown.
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

const char AUTO_SEARCH_QUESTION[] = "Automatically search for installation folder?";
const char WAIT_TEXT[] = "Please wait...";

char WindowTitle[TEXT_BUFFER_BYTES];
char WindowClassName[TEXT_BUFFER_BYTES];
int UpgradeReady;
int UpgradeStarted;
UINT QueryCancelAutoPlayId;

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
    return PromptInstallFolder(window);
}

void OnPaint(HWND window)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    int previousMode = SetBkMode(dc, TRANSPARENT);
    DrawTextA(dc, WAIT_TEXT, sizeof WAIT_TEXT - 1, &client, DT_CENTER);
    SetBkMode(dc, previousMode);
    EndPaint(window, &paint);
}

// Ticks arrive from the start-up questions' modal loops too; they do nothing until the window is
// shown, and only the first one after that starts the upgrade.
void OnTimer(HWND window, WPARAM timerId)
{
    if (timerId != UPGRADE_TIMER_ID || !UpgradeReady)
        return;
    InvalidateRect(window, NULL, TRUE);
    UpdateWindow(window);
    if (UpgradeStarted)
        return;
    UpgradeStarted = 1;
    RunUpgradeSequence(window);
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
        if (wParam == VK_ESCAPE)
            PostQuitMessage(0);
        return 0;
    case WM_TIMER:
        OnTimer(window, wParam);
        return 0;
    }
    // The shell asks this of the foreground window when media is inserted: cancel AutoPlay.
    if (IsQueryCancelAutoPlay(message))
        return TRUE;
    return DefWindowProcA(window, message, wParam, lParam);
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
