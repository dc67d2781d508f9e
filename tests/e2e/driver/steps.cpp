// Runs one scenario's steps against the program: every expectation of a window is a poll with a
// generous limit, every failure says what was expected and which windows the program has, and
// what the upgrade left on disk is checked once the program has ended.
#include "steps.h"
#include "installation.h"
#include "probe.h"
#include "program.h"

#include <algorithm>
#include <cstdio>

namespace {

// Machines may be slow and loaded: a window that has not appeared after this long never will.
const DWORD WAIT_LIMIT_MS = 60000;
const DWORD POLL_MS = 10;
// Long enough for many of the window's 50 ms ticks, even on a loaded machine.
const DWORD TIMER_RUN_MS = 1500;
// Each round lets the dialog take one more message that an earlier one posted in turn (Alt+F4
// posts the close command, which posts IDCANCEL).
const int SETTLE_ROUNDS = 4;

const char MESSAGE_CAPTION[] = "VH patch";
const char WINDOW_CLASS[] = "PATCHINSTALL";
const char WINDOW_TITLE[] = "Varnhold Upgrade";
const int WINDOW_WIDTH = 400;
const int WINDOW_HEIGHT = 150;
// WS_DLGFRAME as created, and what the system adds to every overlapped window; the extended
// style is created 0, and the system adds the raised edge to a window with a dialog frame.
const LONG WINDOW_STYLE = WS_VISIBLE | WS_CLIPSIBLINGS | WS_CAPTION;
const LONG WINDOW_EX_STYLE = WS_EX_WINDOWEDGE;

const char PROMPT_CAPTION[] = "Enter Path";
const char PROMPT_TEXT[] =
    "Could not find Varnhold on your system. Please enter the installation folder for Varnhold";
const int IDC_PATH_EDIT = 1000;
// The controls of a message box: its text, and the icon that it shows only when asked to.
const int MESSAGE_TEXT_ID = 0xFFFF;
const int MESSAGE_ICON_ID = 0x440;

const char* const INSTALL_MARK = "%INSTALL%";

// While it waits for the moment to kill the program, the watch looks at the disk as fast as it
// can, since the program rewrites an archive in tens of milliseconds, and at the program's
// windows only this often.
const DWORD WINDOW_LOOK_MS = 50;

std::string InstallFolder;
bool WindowEverShown;
// When the driver first saw the main window shown: a bound on how long the run can have lasted.
DWORD WindowShownAt;
DWORD LastAnswerTick;
DWORD LastOutcomeMs;

// A poll's verdict: the expected state holds, may still come, or can no longer come.
enum class Poll { Holds, NotYet, Broken };

// The table's texts are UTF-8, as its source file is; the program sets, reads and shows texts in
// its ANSI code page, which is also the driver's. ASCII texts stay as they are.
std::string InProgramCodePage(const char* text)
{
    int wideLength = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, NULL, 0);
    if (wideLength <= 0)
        return text;
    std::vector<wchar_t> wide(static_cast<std::size_t>(wideLength));
    MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), wideLength);
    int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), -1, NULL, 0, NULL, NULL);
    if (length <= 0)
        return text;
    std::vector<char> converted(static_cast<std::size_t>(length));
    WideCharToMultiByte(CP_ACP, 0, wide.data(), -1, converted.data(), length, NULL, NULL);
    return converted.data();
}

std::string Expand(const char* text)
{
    std::string expanded = InProgramCodePage(text);
    std::size_t at;
    while ((at = expanded.find(INSTALL_MARK)) != std::string::npos)
        expanded.replace(at, std::char_traits<char>::length(INSTALL_MARK), InstallFolder);
    return expanded;
}

std::string Quote(const std::string& text)
{
    std::string quoted = "\"";
    for (char c : text)
        quoted += c == '\n' ? std::string("\\n") : std::string(1, c);
    return quoted + "\"";
}

std::string Number(long value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%ld", value);
    return text;
}

std::string Hex(unsigned long value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%08lx", value);
    return text;
}

bool Fail(const std::string& why)
{
    std::printf("FAILED: %s\nWindows of the program:\n%s", why.c_str(),
                DescribeProgramWindows().c_str());
    return false;
}

bool IsClass(HWND window, const char* name)
{
    return lstrcmpiA(ClassOf(window).c_str(), name) == 0;
}

void NoteWindowShown()
{
    for (HWND window : ProgramWindows()) {
        if (IsClass(window, WINDOW_CLASS) && IsWindowVisible(window) && !WindowEverShown) {
            WindowEverShown = true;
            WindowShownAt = GetTickCount();
        }
    }
}

// Polls check until it holds, can no longer hold, or the limit passes; why keeps its last reason.
// A program that ends while a window is awaited will not show it.
template <typename Check>
bool WaitUntil(Check check, std::string* why, bool programMayEnd = false)
{
    DWORD start = GetTickCount();
    for (;;) {
        NoteWindowShown();
        Poll verdict = check(why);
        if (verdict == Poll::Holds)
            return true;
        if (verdict == Poll::Broken)
            return false;
        DWORD exitCode;
        if (!programMayEnd && ProgramEnded(&exitCode)) {
            *why += " (the program has ended, exit code " + Number(static_cast<long>(exitCode)) + ")";
            return false;
        }
        if (GetTickCount() - start > WAIT_LIMIT_MS) {
            *why += " (waited " + Number(WAIT_LIMIT_MS / 1000) + " s)";
            return false;
        }
        Sleep(POLL_MS);
    }
}

// The main window: the program's one top-level window of its class.
HWND FindMainWindow(std::string* why)
{
    HWND found = NULL;
    int count = 0;
    for (HWND window : ProgramWindows()) {
        if (IsClass(window, WINDOW_CLASS)) {
            found = window;
            ++count;
        }
    }
    if (count == 1)
        return found;
    *why = "expected one window of class " + std::string(WINDOW_CLASS) + ", found " + Number(count);
    return NULL;
}

std::vector<HWND> VisibleDialogs()
{
    std::vector<HWND> dialogs;
    for (HWND window : ProgramWindows()) {
        if (IsClass(window, "#32770") && IsWindowVisible(window))
            dialogs.push_back(window);
    }
    return dialogs;
}

// The one dialog or message box that is open; two at once would be a fault of their own.
HWND OpenDialog(std::string* why)
{
    std::vector<HWND> dialogs = VisibleDialogs();
    if (dialogs.size() == 1)
        return dialogs[0];
    *why = "expected exactly one open dialog, found " + Number(static_cast<long>(dialogs.size()));
    return NULL;
}

std::vector<int> VisibleButtons(HWND dialog)
{
    std::vector<int> ids;
    for (HWND child : ChildWindows(dialog)) {
        if (IsClass(child, "Button") && IsWindowVisible(child))
            ids.push_back(ControlIdOf(child));
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

HWND FirstChildOfClass(HWND dialog, const char* className)
{
    for (HWND child : ChildWindows(dialog)) {
        if (IsClass(child, className))
            return child;
    }
    return NULL;
}

std::string DescribeIds(const std::vector<int>& ids)
{
    std::string text = "{";
    for (std::size_t i = 0; i < ids.size(); ++i)
        text += (i ? ", " : "") + Number(ids[i]);
    return text + "}";
}

bool CheckText(const char* what, const std::string& actual, const std::string& expected,
               std::string* why)
{
    if (actual == expected)
        return true;
    *why = std::string(what) + " is " + Quote(actual) + ", expected " + Quote(expected);
    return false;
}

// Every box and the prompt belong to the main window; whether it is shown yet tells which stage
// of the run the program is in.
bool CheckOwnedByMainWindow(HWND dialog, bool windowShown, std::string* why)
{
    HWND main = FindMainWindow(why);
    if (!main)
        return false;
    if (GetWindow(dialog, GW_OWNER) != main) {
        *why = "the dialog is not owned by the main window";
        return false;
    }
    if ((IsWindowVisible(main) != 0) != windowShown) {
        *why = windowShown ? "the main window is hidden, expected it shown"
                           : "the main window is shown, expected it still hidden";
        return false;
    }
    return true;
}

// The icon that a box shows: none, or one (the program's error icon, MB_ICONERROR).
enum class BoxIcon { None, Error };

Poll CheckMessageBox(const std::string& text, const std::vector<int>& buttons, bool windowShown,
                     std::string* why, BoxIcon wanted = BoxIcon::None)
{
    HWND box = OpenDialog(why);
    if (!box)
        return Poll::NotYet;
    if (!CheckText("the caption", TextOf(box), MESSAGE_CAPTION, why))
        return Poll::NotYet;
    HWND textControl = FindControl(box, MESSAGE_TEXT_ID, "Static");
    if (!textControl) {
        *why = "the box has no text control";
        return Poll::NotYet;
    }
    if (!CheckText("the box's text", TextOf(textControl), text, why))
        return Poll::NotYet;
    std::vector<int> shown = VisibleButtons(box);
    if (shown != buttons) {
        *why = "the box's buttons are " + DescribeIds(shown) + ", expected " + DescribeIds(buttons);
        return Poll::NotYet;
    }
    HWND icon = FindControl(box, MESSAGE_ICON_ID, "Static");
    LRESULT iconHandle = 0;
    if (wanted == BoxIcon::None && icon && (!SendAndAnswer(icon, STM_GETICON, 0, 0, &iconHandle) || iconHandle != 0)) {
        *why = "the box shows an icon";
        return Poll::NotYet;
    }
    // Wine loads the system's icons in each process anew, so the handle tells only that the box
    // shows one; which one is the program's MB_ICONERROR.
    if (wanted == BoxIcon::Error && (!icon || !SendAndAnswer(icon, STM_GETICON, 0, 0, &iconHandle) || iconHandle == 0)) {
        *why = "the box shows no icon";
        return Poll::NotYet;
    }
    return CheckOwnedByMainWindow(box, windowShown, why) ? Poll::Holds : Poll::NotYet;
}

Poll CheckPrompt(const std::string& text, std::string* why)
{
    HWND prompt = OpenDialog(why);
    if (!prompt)
        return Poll::NotYet;
    if (!CheckText("the caption", TextOf(prompt), PROMPT_CAPTION, why))
        return Poll::NotYet;
    HWND edit = FindControl(prompt, IDC_PATH_EDIT, "Edit");
    if (!edit) {
        *why = "the prompt has no edit field " + Number(IDC_PATH_EDIT);
        return Poll::NotYet;
    }
    if (!CheckText("the edit field's text", TextOf(edit), text, why))
        return Poll::NotYet;
    std::vector<int> buttons = VisibleButtons(prompt);
    if (buttons != std::vector<int>{IDOK}) {
        *why = "the prompt's buttons are " + DescribeIds(buttons) + ", expected OK alone";
        return Poll::NotYet;
    }
    HWND label = FirstChildOfClass(prompt, "Static");
    if (!label) {
        *why = "the prompt has no text";
        return Poll::NotYet;
    }
    if (!CheckText("the prompt's text", TextOf(label), PROMPT_TEXT, why))
        return Poll::NotYet;
    return CheckOwnedByMainWindow(prompt, false, why) ? Poll::Holds : Poll::NotYet;
}

// Posted input reaches the dialog in order; once a marker posted after it has been taken, so has
// the input. The marker is a change of the edit field's left margin, which the field answers
// when asked; an even number of rounds leaves the margin as it was.
bool SettleDialog(HWND edit, std::string* why)
{
    LRESULT margins = 0;
    if (!SendAndAnswer(edit, EM_GETMARGINS, 0, 0, &margins)) {
        *why = "the edit field does not answer";
        return false;
    }
    int original = LOWORD(margins);
    for (int round = 0; round < SETTLE_ROUNDS; ++round) {
        int marker = round % 2 == 0 ? original + 1 : original;
        if (!Post(edit, EM_SETMARGINS, EC_LEFTMARGIN, MAKELPARAM(marker, 0))) {
            *why = "the prompt's edit field is gone";
            return false;
        }
        bool taken = WaitUntil(
            [&](std::string* reason) {
                LRESULT now = 0;
                if (!IsWindow(edit)) {
                    *reason = "the prompt has closed";
                    return Poll::Broken;
                }
                *reason = "the prompt has not taken its messages";
                return SendAndAnswer(edit, EM_GETMARGINS, 0, 0, &now) && LOWORD(now) == marker
                           ? Poll::Holds
                           : Poll::NotYet;
            },
            why);
        if (!taken)
            return false;
    }
    return true;
}

bool DoExpectPrompt(const std::string& text)
{
    std::string why;
    if (!WaitUntil([&](std::string* reason) { return CheckPrompt(text, reason); }, &why))
        return Fail("expected the folder prompt with " + Quote(text) + ": " + why);
    HWND prompt = OpenDialog(&why);
    HWND edit = prompt ? FindControl(prompt, IDC_PATH_EDIT, "Edit") : NULL;
    if (!edit || !SettleDialog(edit, &why))
        return Fail("expected the folder prompt to stay open: " + why);
    if (CheckPrompt(text, &why) != Poll::Holds)
        return Fail("expected the folder prompt to stay open with " + Quote(text) + ": " + why);
    return true;
}

bool DoExpectBox(const std::string& text, const std::vector<int>& buttons, bool windowShown,
                 BoxIcon icon = BoxIcon::None)
{
    std::string why;
    if (WaitUntil([&](std::string* reason) { return CheckMessageBox(text, buttons, windowShown, reason, icon); },
                  &why)) {
        if (windowShown)
            LastOutcomeMs = GetTickCount() - LastAnswerTick;
        return true;
    }
    return Fail("expected the box " + Quote(text) + " with buttons " + DescribeIds(buttons) + ": " + why);
}

// The template's (0, 0) is where the prompt's client area starts, its frame and caption standing
// above and to the left of it; a centring or absolute style would place it elsewhere.
bool DoExpectPromptOverWindow()
{
    std::string why;
    HWND prompt = OpenDialog(&why);
    HWND main = FindMainWindow(&why);
    if (!prompt || !main)
        return Fail(why);
    POINT windowOrigin = {0, 0};
    ClientToScreen(main, &windowOrigin);
    POINT promptOrigin = {0, 0};
    ClientToScreen(prompt, &promptOrigin);
    if (promptOrigin.x == windowOrigin.x && promptOrigin.y == windowOrigin.y)
        return true;
    return Fail("the prompt's client area starts at (" + Number(promptOrigin.x) + ", " +
                Number(promptOrigin.y) + "), expected the main window's client area at (" +
                Number(windowOrigin.x) + ", " + Number(windowOrigin.y) + ")");
}

bool DoExpectFocusOn(int id)
{
    std::string why;
    bool focused = WaitUntil(
        [&](std::string* reason) {
            HWND dialog = OpenDialog(reason);
            if (!dialog)
                return Poll::NotYet;
            HWND focus = FocusOnThreadOf(dialog);
            if (focus && GetParent(focus) == dialog && ControlIdOf(focus) == id)
                return Poll::Holds;
            *reason = focus ? "the focus is on control " + Number(ControlIdOf(focus)) + " of class " +
                                  ClassOf(focus)
                            : "nothing has the focus";
            return Poll::NotYet;
        },
        &why);
    return focused || Fail("expected the focus on control " + Number(id) + ": " + why);
}

bool DoPress(int id)
{
    std::string why;
    HWND button = NULL;
    bool found = WaitUntil(
        [&](std::string* reason) {
            HWND dialog = OpenDialog(reason);
            button = dialog ? FindControl(dialog, id, "Button") : NULL;
            if (button && IsWindowVisible(button) && IsWindowEnabled(button))
                return Poll::Holds;
            if (dialog)
                *reason = "the open dialog has no enabled button " + Number(id);
            return Poll::NotYet;
        },
        &why);
    if (!found)
        return Fail("expected a button " + Number(id) + " to press: " + why);
    LastAnswerTick = GetTickCount();
    // Posted, so that it reaches the dialog after any input posted before it.
    return Post(button, BM_CLICK, 0, 0) || Fail("could not press button " + Number(id));
}

bool DoType(const std::string& text)
{
    std::string why;
    HWND dialog = OpenDialog(&why);
    HWND edit = dialog ? FindControl(dialog, IDC_PATH_EDIT, "Edit") : NULL;
    if (!edit)
        return Fail("expected the prompt's edit field to type into: " + why);
    LRESULT done = 0;
    if (!SendAndAnswer(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), &done) || !done)
        return Fail("the edit field did not take the text " + Quote(text));
    return CheckText("the edit field's text", TextOf(edit), text, &why) || Fail(why);
}

bool DoPressKey(UINT key, bool withAlt)
{
    std::string why;
    HWND dialog = OpenDialog(&why);
    if (!dialog)
        return Fail("expected an open dialog to press a key in: " + why);
    HWND focus = FocusOnThreadOf(dialog);
    if (!focus)
        return Fail("expected a control with the focus to press a key on");
    return PostKeyDown(focus, key, withAlt) || Fail("could not post the key");
}

bool DoPostToDialog(UINT message, WPARAM wParam)
{
    std::string why;
    HWND dialog = OpenDialog(&why);
    if (!dialog)
        return Fail("expected an open dialog to close: " + why);
    return Post(dialog, message, wParam, 0) || Fail("could not post to the dialog");
}

bool DoExpectWindow(int x, int y)
{
    std::string why;
    HWND main = FindMainWindow(&why);
    if (!main)
        return Fail(why);
    if (!IsWindowVisible(main))
        return Fail("the main window is hidden, expected it shown");
    if (!CheckText("the window's title", TextOf(main), WINDOW_TITLE, &why))
        return Fail(why);
    RECT rect;
    GetWindowRect(main, &rect);
    if (rect.left != x || rect.top != y || rect.right - rect.left != WINDOW_WIDTH ||
        rect.bottom - rect.top != WINDOW_HEIGHT)
        return Fail("the window stands at (" + Number(rect.left) + ", " + Number(rect.top) + ") " +
                    Number(rect.right - rect.left) + "x" + Number(rect.bottom - rect.top) +
                    ", expected (" + Number(x) + ", " + Number(y) + ") " + Number(WINDOW_WIDTH) +
                    "x" + Number(WINDOW_HEIGHT));
    // A modal box over the window disables it; that is not the window's own style.
    LONG style = GetWindowLongA(main, GWL_STYLE) & ~WS_DISABLED;
    LONG exStyle = GetWindowLongA(main, GWL_EXSTYLE);
    if (style != WINDOW_STYLE || exStyle != WINDOW_EX_STYLE)
        return Fail("the window's style is " + Hex(style) + " (extended " + Hex(exStyle) +
                    "), expected " + Hex(WINDOW_STYLE) + " (extended " + Hex(WINDOW_EX_STYLE) + ")");
    return true;
}

bool DoExpectAutoPlayAnswers()
{
    std::string why;
    HWND main = FindMainWindow(&why);
    if (!main)
        return Fail(why);
    UINT query = RegisterWindowMessageA("QueryCancelAutoPlay");
    LRESULT answer = -1;
    if (!SendAndAnswer(main, query, 0, 0, &answer) || answer != 1)
        return Fail("expected the answer 1 to \"QueryCancelAutoPlay\", got " + Number(answer));
    answer = -1;
    if (!SendAndAnswer(main, WM_NULL, 0, 0, &answer) || answer != 0)
        return Fail("expected the answer 0 to message 0, got " + Number(answer));
    return true;
}

bool DoPressEscapeOnWindow()
{
    std::string why;
    HWND main = FindMainWindow(&why);
    if (!main)
        return Fail(why);
    return PostKeyDown(main, VK_ESCAPE, false) || Fail("could not post Escape to the window");
}

void DoLetTimerRun()
{
    DWORD start = GetTickCount();
    while (GetTickCount() - start < TIMER_RUN_MS) {
        NoteWindowShown();
        Sleep(POLL_MS);
    }
}

// Nothing new may open on the way out: a dialog that was not open when the step began would be a
// question or a message that this path must not show.
bool DoExpectExit(DWORD expectedCode)
{
    std::vector<HWND> before = VisibleDialogs();
    DWORD exitCode = 0;
    std::string why;
    bool ended = WaitUntil(
        [&](std::string* reason) {
            if (ProgramEnded(&exitCode))
                return Poll::Holds;
            for (HWND dialog : VisibleDialogs()) {
                if (std::find(before.begin(), before.end(), dialog) == before.end()) {
                    *reason = "the program shows a new dialog " + Quote(TextOf(dialog));
                    return Poll::Broken;
                }
            }
            *reason = "the program is still running";
            return Poll::NotYet;
        },
        &why, true);
    if (!ended)
        return Fail("expected the program to end: " + why);
    if (exitCode != expectedCode)
        return Fail("the program ended with " + Number(static_cast<long>(exitCode)) + ", expected " +
                    Number(static_cast<long>(expectedCode)));
    return true;
}

bool DoExpectWindowNeverShown()
{
    NoteWindowShown();
    return !WindowEverShown || Fail("the main window was shown");
}

// The interval at which the window is probed while the upgrade runs, and the fewest probes that
// tell anything: a run that lasts more than a second.
const DWORD PROBE_INTERVAL_MS = 250;
const int FEWEST_PROBES = 4;
// After the window is shown, the upgrade runs: the disturbances come this soon after.
const DWORD DISTURB_AFTER_MS = 300;
// A bar that the window has not painted yet may come with the next tick's repaint; no bar is
// looked for over several of them.
const int NO_BAR_LOOKS = 6;
const DWORD BAR_LOOK_MS = 60;
// The program shows its bar once a run has lasted this long.
const DWORD PROGRESS_SHOWN_AFTER_MS = 1000;

bool DoStartProbing()
{
    return StartProbing(PROBE_INTERVAL_MS) || Fail("could not start the probing thread");
}

bool DoExpectAnsweredThroughout()
{
    ProbeReport report = StopProbing();
    std::printf("  the window: %s\n", DescribeProbeReport(report).c_str());
    if (report.probes < FEWEST_PROBES)
        return Fail("the window was probed " + Number(report.probes) + " times, too few to tell");
    if (report.unanswered > 0 || report.hung > 0)
        return Fail("the window did not answer throughout: " + DescribeProbeReport(report));
    return true;
}

HWND WaitForWindowShown(std::string* why)
{
    HWND main = NULL;
    if (!WaitUntil(
            [&](std::string* reason) {
                main = FindMainWindow(reason);
                return main && IsWindowVisible(main) ? Poll::Holds : Poll::NotYet;
            },
            why))
        return NULL;
    return main;
}

// The quit message a program of the same user may post to the window's thread; its exit code is
// not the program's.
const WPARAM FOREIGN_QUIT_CODE = 7;
// A move loop, had the command started one, would show in the thread's state this soon.
const DWORD MOVE_LOOP_SHOWS_MS = 200;
// How long a disturbance may wait for its answer: what is looked at is what the message changes,
// not how soon it is answered (a flush of an archive on a busy disk holds the window for seconds,
// which e2e.many-files-answering measures).
const UINT DISTURBANCE_ANSWER_MS = 60000;

bool SendAndWait(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    DWORD_PTR result = 0;
    return SendMessageTimeoutA(window, message, wParam, lParam, SMTO_NORMAL, DISTURBANCE_ANSWER_MS, &result) != 0;
}

bool InMoveLoop(HWND window)
{
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(GetWindowThreadProcessId(window, NULL), &info) && (info.flags & GUI_INMOVESIZE) != 0;
}

// Each message goes as another program or the user would send it (Windows' UIPI would let only a
// program of the same level send some of them to the elevated window; Wine delivers all); none may
// change the run, which must still be going when the last has been taken.
bool DoDisturbRun(bool atOnce)
{
    std::string why;
    HWND main = WaitForWindowShown(&why);
    if (!main)
        return Fail("expected the window shown: " + why);
    if (!atOnce)
        Sleep(DISTURB_AFTER_MS);
    DWORD thread = GetWindowThreadProcessId(main, NULL);
    const struct {
        const char* what;
        bool done;
    } sent[] = {
        {"Escape", PostKeyDown(main, VK_ESCAPE, false)},
        {"Space", PostKeyDown(main, VK_SPACE, false)},
        {"WM_CLOSE", SendAndWait(main, WM_CLOSE, 0, 0)},
        {"SC_CLOSE", SendAndWait(main, WM_SYSCOMMAND, SC_CLOSE, 0)},
        {"Alt+F4", PostKeyDown(main, VK_F4, true)},
        {"a tick", SendAndWait(main, WM_TIMER, 1, 0)},
        {"a repaint", RedrawWindow(main, NULL, NULL, RDW_INVALIDATE | RDW_ERASE) != 0},
        {"WM_QUIT", PostThreadMessageA(thread, WM_QUIT, FOREIGN_QUIT_CODE, 0) != 0},
        {"WM_DESTROY", SendAndWait(main, WM_DESTROY, 0, 0)},
        {"SC_MOVE", Post(main, WM_SYSCOMMAND, SC_MOVE, 0)},
        {"WM_NULL", SendAndWait(main, WM_NULL, 0, 0)},
    };
    for (const auto& message : sent) {
        if (!message.done)
            return Fail(std::string("the window did not take ") + message.what +
                        (atOnce ? " as it appeared" : " while the upgrade ran"));
    }
    Sleep(MOVE_LOOP_SHOWS_MS);
    if (InMoveLoop(main))
        return Fail("the move command left the window in a move loop");
    if (!VisibleDialogs().empty())
        return Fail("the upgrade had ended before the messages were taken: the run is too short");
    return true;
}

bool DoExpectProgressBar(bool full)
{
    std::string why;
    HWND main = FindMainWindow(&why);
    if (!main)
        return Fail(why);
    HWND box = OpenDialog(&why);
    if (full) {
        bool seen = WaitUntil(
            [&](std::string* reason) {
                return ReadProgressBar(main, box, reason) == BarSeen::Full ? Poll::Holds : Poll::NotYet;
            },
            &why);
        return seen || Fail("expected the full bar under the text: " + why);
    }
    for (int look = 0; look < NO_BAR_LOOKS; ++look) {
        BarSeen seen = ReadProgressBar(main, box, &why);
        // On a loaded machine a short run may really last past the second after which the bar
        // is right; only a run that can't have lasted so long must show none.
        DWORD shownFor = GetTickCount() - WindowShownAt;
        if (seen != BarSeen::None && WindowEverShown && shownFor >= PROGRESS_SHOWN_AFTER_MS) {
            std::printf("the window was shown %lu ms ago: the run may have lasted long enough for the bar\n",
                        static_cast<unsigned long>(shownFor));
            return true;
        }
        if (seen != BarSeen::None)
            return Fail("expected no bar: " + why);
        Sleep(BAR_LOOK_MS);
    }
    return true;
}

// A scenario may run the program again once it has ended, on what the run before left.
bool DoStart(const std::string& program)
{
    std::string why;
    DWORD exitCode;
    if (ProgramStarted() && !ProgramEnded(&exitCode))
        return Fail("the program is still running from an earlier start");
    // The test's screen has no window manager, and this prefix is the test's own.
    if (!WithoutWindowManager(&why))
        return Fail(why);
    if (!InstallFolder.empty() && !SnapshotInstallation(InstallFolder, &why))
        return Fail(why);
    WindowEverShown = false;
    return StartProgram(program, &why) || Fail(why);
}

// The files held open for a scenario, as another program holds them.
std::vector<HANDLE> HeldFiles;

const int HELD_PAYLOAD_FILE_PERCENT = 50;

// Held for reading, as a game holds its data, after the program has started (and noted what the
// folder holds) and before it is told to go on.
bool DoHoldFile(const Step& step)
{
    std::string why, name = step.text;
    if (InstallFolder.empty())
        return Fail("this step needs an installation folder (--install DIR)");
    if (name.empty() && !PayloadFileThere(HELD_PAYLOAD_FILE_PERCENT, &name, &why))
        return Fail(why);
    std::string path = InstallFolder + "\\" + name;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, static_cast<DWORD>(step.number), NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return Fail("could not hold " + path + " open (error " + Number(static_cast<long>(GetLastError())) + ")");
    std::printf("  holding %s\n", name.c_str());
    HeldFiles.push_back(file);
    return true;
}

void DoReleaseHeldFiles()
{
    for (HANDLE file : HeldFiles)
        CloseHandle(file);
    HeldFiles.clear();
}

// Files are checked, or changed, between runs: after the program has ended, nothing more can
// change them, and the next start notes them anew.
bool DoInstallationStep(const Step& step)
{
    std::string why;
    DWORD exitCode;
    if (InstallFolder.empty())
        return Fail("this step needs an installation folder (--install DIR)");
    if (!ProgramStarted())
        return Fail("this step looks at what a run left: it follows a start of the program");
    if (!ProgramEnded(&exitCode))
        return Fail("the program is still running; files are checked after it has ended");
    std::string note;
    bool holds = false;
    switch (step.action) {
    case Action::ExpectArchiveUnchanged: holds = CheckArchiveUnchanged(step.text, &why); break;
    case Action::ExpectArchiveWith: holds = CheckArchiveWith(step.text, step.entries, &why); break;
    case Action::ExpectPayloadWritten:
        holds = CheckPayloadWritten(step.number != 0, &note, &why);
        break;
    case Action::ExpectPayloadStopped: holds = CheckPayloadStoppedAtMissingFolder(&note, &why); break;
    case Action::ExpectRestUnchanged: holds = CheckRestUnchanged(&why); break;
    case Action::ChangePayloadFiles: holds = ChangePayloadFiles(&why); break;
    case Action::ExpectArchiveWithinPlan:
        holds = CheckArchiveWithinPlan(step.text, step.entries, &note, &why);
        break;
    case Action::CompareWithFirstState: holds = CompareWithFirstState(&why); break;
    case Action::ExpectPayloadFilesWhole: holds = CheckPayloadFilesWhole(&note, &why); break;
    default: why = "not a step on the installation folder"; break;
    }
    if (!note.empty())
        std::printf("  %s\n", note.c_str());
    if (holds)
        return true;
    std::printf("FAILED: %s\n", why.c_str());
    return false;
}

// How a watch for the moment of a kill ended.
enum class Watch { MomentCame, UpgradeEnded, Failed };

// The outcome box over the shown window: the upgrade has written all it will write.
bool OutcomeOpen()
{
    std::string why;
    HWND main = FindMainWindow(&why);
    return main && IsWindowVisible(main) && !VisibleDialogs().empty();
}

template <typename Moment>
Watch WatchFor(Moment moment, std::string* why)
{
    DWORD start = GetTickCount();
    DWORD lastLook = start;
    for (;;) {
        if (moment())
            return Watch::MomentCame;
        DWORD now = GetTickCount();
        if (now - lastLook < WINDOW_LOOK_MS)
            continue;
        lastLook = now;
        NoteWindowShown();
        if (OutcomeOpen())
            return Watch::UpgradeEnded;
        DWORD exitCode;
        if (ProgramEnded(&exitCode)) {
            *why = "the program ended before the moment came, exit code " +
                   Number(static_cast<long>(exitCode));
            return Watch::Failed;
        }
        if (now - start > WAIT_LIMIT_MS) {
            *why = "the moment did not come in " + Number(WAIT_LIMIT_MS / 1000) + " s";
            return Watch::Failed;
        }
    }
}

// Where in the upgrade the kill came, as the disk shows it afterwards.
std::string StageOfKill(Watch watch, const PayloadProgress& payload)
{
    if (watch == Watch::UpgradeEnded)
        return "after the upgrade, its outcome box open";
    if (payload.written == payload.total)
        return "after the payload";
    if (payload.touched > 0)
        return "while the payload was written";
    return "before the payload";
}

// A moment is hit when the kill came while what it waited for still held: the temporary file
// still beside its archive, the payload not yet all written.
bool MomentHit(const Step& step, Watch watch, const PayloadProgress& payload)
{
    if (watch != Watch::MomentCame)
        return false;
    if (step.action == Action::InterruptWhenFileAppearsIn)
        return !NewFilesIn(Expand(step.text)).empty();
    return payload.written < payload.total;
}

bool ReportKill(const Step& step, Watch watch, DWORD killedAfterMs)
{
    std::string came, why;
    PayloadProgress payload;
    if (!DescribeWhatCame(&came, &payload, &why))
        return Fail(why);
    std::printf("  killed %lu ms after the step before, %s; payload files written %zu, touched %zu, "
                "of %zu; other new files: %s\n",
                static_cast<unsigned long>(killedAfterMs), StageOfKill(watch, payload).c_str(),
                payload.written, payload.touched, payload.total, came.c_str());
    if (step.action != Action::InterruptAfter)
        std::printf("  moment %s\n", MomentHit(step, watch, payload) ? "hit" : "missed");
    return true;
}

bool DoInterrupt(const Step& step)
{
    DWORD exitCode;
    if (InstallFolder.empty())
        return Fail("this step needs an installation folder (--install DIR)");
    if (!ProgramStarted() || ProgramEnded(&exitCode))
        return Fail("there is no running program to interrupt");
    std::string why, watched;
    DWORD start = GetTickCount();
    Watch watch;
    if (step.action == Action::InterruptWhenFileAppearsIn) {
        std::string folder = Expand(step.text);
        watch = WatchFor([&] { return !NewFilesIn(folder).empty(); }, &why);
    } else if (step.action == Action::InterruptAtPayloadFile) {
        if (!PayloadFileToWatch(step.number, &watched, &why))
            return Fail(why);
        std::printf("  watching for %s\n", watched.c_str());
        watch = WatchFor([&] { return InstallationHolds(watched); }, &why);
    } else {
        DWORD delay = static_cast<DWORD>(step.number);
        watch = WatchFor([&] { return GetTickCount() - start >= delay; }, &why);
    }
    DWORD killedAfterMs = GetTickCount() - start;
    if (watch == Watch::Failed)
        return Fail(why);
    if (!KillProgram())
        return Fail("the program could not be killed");
    return ReportKill(step, watch, killedAfterMs);
}

// The messages as Windows sends them at a logoff; the process is ended as soon as the window has
// answered WM_ENDSESSION, as Windows may end it.
bool DoEndSessionInMidPayload()
{
    std::string why, watched;
    if (InstallFolder.empty())
        return Fail("this step needs an installation folder (--install DIR)");
    if (!PayloadFileToWatch(50, &watched, &why))
        return Fail(why);
    Watch watch = WatchFor([&] { return InstallationHolds(watched); }, &why);
    if (watch != Watch::MomentCame)
        return Fail("the upgrade ended before " + watched + " appeared: " + why);
    HWND main = FindMainWindow(&why);
    if (!main)
        return Fail(why);
    LRESULT answer = 1;
    if (!SendAndAnswer(main, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, &answer))
        return Fail("the window did not answer WM_QUERYENDSESSION");
    if (answer != FALSE)
        return Fail("the window let the session end in the middle of the upgrade (answered " + Number(answer) + ")");
    if (!SendAndAnswer(main, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, &answer))
        return Fail("the window did not answer WM_ENDSESSION");
    // The program may have ended by itself already: it answers WM_ENDSESSION once its run has
    // stopped between two files, and then closes its window without a box.
    DWORD exitCode;
    if (!KillProgram() && !ProgramEnded(&exitCode))
        return Fail("the program could not be ended after WM_ENDSESSION");
    std::printf("  WM_QUERYENDSESSION refused and the session ended once %s was there\n", watched.c_str());
    return true;
}

bool DoRegistry(const Step& step)
{
    std::string why;
    if (step.action == Action::ExpectEntryIn32BitView)
        return UninstallEntryIn32BitViewOnly(&why) || Fail(why);
    bool done = step.action == Action::SetUninstallString ? SetUninstallString(Expand(step.text), &why)
                                                          : RemoveUninstallEntry(&why);
    return done || Fail(why);
}

bool RunStep(const Step& step, const std::string& program)
{
    const std::vector<int> YES_NO = {IDYES, IDNO};
    const std::vector<int> OK_ONLY = {IDOK};
    std::string text = Expand(step.text);
    switch (step.action) {
    case Action::SetUninstallString:
    case Action::RemoveUninstallEntry:
    case Action::ExpectEntryIn32BitView: return DoRegistry(step);
    case Action::Start: return DoStart(program);
    case Action::ExpectQuestion: return DoExpectBox(text, YES_NO, false);
    case Action::ExpectMessage: return DoExpectBox(text, OK_ONLY, false);
    case Action::ExpectError: return DoExpectBox(text, OK_ONLY, false, BoxIcon::Error);
    case Action::ExpectOutcome: return DoExpectBox(text, OK_ONLY, true);
    case Action::ExpectPrompt: return DoExpectPrompt(text);
    case Action::ExpectPromptOverWindow: return DoExpectPromptOverWindow();
    case Action::ExpectFocusOn: return DoExpectFocusOn(step.number);
    case Action::Press: return DoPress(step.number);
    case Action::Type: return DoType(text);
    case Action::PressKey: return DoPressKey(static_cast<UINT>(step.number), false);
    case Action::PressAltF4: return DoPressKey(VK_F4, true);
    case Action::ChooseClose: return DoPostToDialog(WM_SYSCOMMAND, SC_CLOSE);
    case Action::RequestClose: return DoPostToDialog(WM_CLOSE, 0);
    case Action::ExpectWindow: return DoExpectWindow(step.number, step.y);
    case Action::ExpectAutoPlayAnswers: return DoExpectAutoPlayAnswers();
    case Action::PressEscapeOnWindow: return DoPressEscapeOnWindow();
    case Action::LetTimerRun: DoLetTimerRun(); return true;
    case Action::ExpectExit: return DoExpectExit(static_cast<DWORD>(step.number));
    case Action::ExpectWindowNeverShown: return DoExpectWindowNeverShown();
    case Action::ExpectArchiveUnchanged:
    case Action::ExpectArchiveWith:
    case Action::ExpectPayloadWritten:
    case Action::ExpectPayloadStopped:
    case Action::ExpectRestUnchanged:
    case Action::ChangePayloadFiles:
    case Action::ExpectArchiveWithinPlan:
    case Action::CompareWithFirstState:
    case Action::ExpectPayloadFilesWhole: return DoInstallationStep(step);
    case Action::InterruptWhenFileAppearsIn:
    case Action::InterruptAtPayloadFile:
    case Action::InterruptAfter: return DoInterrupt(step);
    case Action::StartProbing: return DoStartProbing();
    case Action::ExpectAnsweredThroughout: return DoExpectAnsweredThroughout();
    case Action::DisturbRun: return DoDisturbRun(step.number != 0);
    case Action::EndSessionInMidPayload: return DoEndSessionInMidPayload();
    case Action::ExpectProgressBar: return DoExpectProgressBar(step.number != 0);
    case Action::HoldFile: return DoHoldFile(step);
    case Action::ReleaseHeldFiles: DoReleaseHeldFiles(); return true;
    }
    return Fail("unknown step");
}

const char* ActionName(Action action)
{
    switch (action) {
    case Action::SetUninstallString: return "set the uninstall entry to";
    case Action::RemoveUninstallEntry: return "remove the uninstall entry";
    case Action::ExpectEntryIn32BitView:
        return "expect the uninstall entry in the registry's 32-bit view alone";
    case Action::Start: return "start the program";
    case Action::ExpectQuestion: return "expect the question";
    case Action::ExpectMessage: return "expect the message";
    case Action::ExpectError: return "expect the error message";
    case Action::ExpectOutcome: return "expect the outcome";
    case Action::ExpectPrompt: return "expect the prompt with";
    case Action::ExpectPromptOverWindow: return "expect the prompt over the window";
    case Action::ExpectFocusOn: return "expect the focus on";
    case Action::Press: return "press";
    case Action::Type: return "type";
    case Action::PressKey: return "press";
    case Action::PressAltF4: return "press Alt+F4";
    case Action::ChooseClose: return "choose the close box";
    case Action::RequestClose: return "request close";
    case Action::ExpectWindow: return "expect the window at";
    case Action::ExpectAutoPlayAnswers: return "expect the AutoPlay answers";
    case Action::PressEscapeOnWindow: return "press Escape on the window";
    case Action::LetTimerRun: return "let the timer run";
    case Action::ExpectExit: return "expect the program to end with";
    case Action::ExpectWindowNeverShown: return "expect the window never shown";
    case Action::ExpectArchiveUnchanged: return "expect unchanged";
    case Action::ExpectArchiveWith: return "expect appended to";
    case Action::ExpectPayloadWritten: return "expect every payload file written";
    case Action::ExpectPayloadStopped:
        return "expect the payload written up to a file whose folder can't be made";
    case Action::ExpectRestUnchanged: return "expect every other file and folder as it was";
    case Action::ChangePayloadFiles: return "change every payload file";
    case Action::InterruptWhenFileAppearsIn: return "kill the program when a new file appears in";
    case Action::InterruptAtPayloadFile: return "kill the program when it writes a payload file from";
    case Action::InterruptAfter: return "kill the program after";
    case Action::ExpectArchiveWithinPlan: return "expect unchanged or with a leading part appended to";
    case Action::CompareWithFirstState:
        return "compare from now on with the installation as the first start found it";
    case Action::StartProbing: return "probe the window every 250 ms from now on";
    case Action::ExpectAnsweredThroughout: return "expect the window answered every probe";
    case Action::DisturbRun: return "press keys, ask to close, tick, repaint, quit, destroy and move while the upgrade runs";
    case Action::EndSessionInMidPayload: return "end the session while payload files are written";
    case Action::ExpectPayloadFilesWhole: return "expect every payload file as it was or written whole";
    case Action::ExpectProgressBar: return "expect the bar under the text";
    case Action::HoldFile: return "hold open as another program would";
    case Action::ReleaseHeldFiles: return "release the files held open";
    }
    return "unknown step";
}

std::string ControlName(int id)
{
    switch (id) {
    case IDOK: return "OK";
    case IDYES: return "Yes";
    case IDNO: return "No";
    case IDC_PATH_EDIT: return "the folder field";
    }
    return Number(id);
}

std::string KeyName(int key)
{
    switch (key) {
    case VK_RETURN: return "Enter";
    case VK_ESCAPE: return "Escape";
    case VK_TAB: return "Tab";
    }
    return "with code " + Number(key);
}

// ": 250 as 0x10000038, ..."
std::string DescribeEntries(const std::vector<NewEntry>& entries)
{
    std::string text = ":";
    for (std::size_t i = 0; i < entries.size(); ++i)
        text += (i ? ", " : " ") + Number(entries[i].recording) + " as 0x" + Hex(entries[i].entryId);
    return text;
}

std::string DescribeStep(const Step& step)
{
    std::string description = ActionName(step.action);
    if (step.text[0] != '\0' || step.action == Action::Type)
        description += " " + Quote(Expand(step.text));
    switch (step.action) {
    case Action::Press:
    case Action::ExpectFocusOn: return description + " " + ControlName(step.number);
    case Action::PressKey: return description + " " + KeyName(step.number);
    case Action::ExpectWindow:
        return description + " (" + Number(step.number) + ", " + Number(step.y) + ")";
    case Action::ExpectExit: return description + " " + Number(step.number);
    case Action::ExpectProgressBar: return description + (step.number ? " full" : " absent");
    case Action::HoldFile:
        return description + (step.text[0] != '\0' ? "" : " a payload file from the middle of the image") +
               (step.number != 0 ? ", sharing reads" : ", sharing nothing");
    case Action::ExpectArchiveWith:
    case Action::ExpectArchiveWithinPlan: return description + DescribeEntries(step.entries);
    case Action::InterruptAtPayloadFile:
        return description + " " + Number(step.number) + "% of the image";
    case Action::InterruptAfter: return description + " " + Number(step.number) + " ms";
    case Action::ExpectPayloadWritten:
        return step.number ? description + ", making the missing folders" : description;
    default: return description;
    }
}

bool NeedsInstallFolder(const Scenario& scenario)
{
    for (const Step& step : scenario.steps) {
        if (std::string(step.text).find(INSTALL_MARK) != std::string::npos)
            return true;
    }
    return false;
}

bool CheckScreen(const Scenario& scenario)
{
    int width = GetSystemMetrics(SM_CXSCREEN);
    int height = GetSystemMetrics(SM_CYSCREEN);
    if (width == scenario.screenWidth && height == scenario.screenHeight)
        return true;
    std::printf("FAILED: the screen is %dx%d, the scenario needs %dx%d\n", width, height,
                scenario.screenWidth, scenario.screenHeight);
    return false;
}

}  // namespace

bool RunScenario(const Scenario& scenario, const std::string& program, const std::string& install)
{
    InstallFolder = install;
    std::printf("scenario %s: %s\n", scenario.name, scenario.story);
    if (NeedsInstallFolder(scenario) && install.empty()) {
        std::printf("FAILED: this scenario needs an installation folder (--install DIR)\n");
        return false;
    }
    if (!CheckScreen(scenario))
        return false;
    for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
        const Step& step = scenario.steps[i];
        std::printf("step %zu: %s\n", i + 1, DescribeStep(step).c_str());
        if (!RunStep(step, program)) {
            StopProgram();
            return false;
        }
    }
    DWORD exitCode;
    if (ProgramStarted() && !ProgramEnded(&exitCode)) {
        Fail("the scenario ends with the program still running");
        StopProgram();
        return false;
    }
    std::printf("scenario %s: passed\n", scenario.name);
    return true;
}

DWORD MillisecondsToLastOutcome()
{
    return LastOutcomeMs;
}
