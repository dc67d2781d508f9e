// The program under test seen from another process: start and end, windows, texts, messages,
// and the uninstall entry that its folder discovery reads.
#include "program.h"

#include <psapi.h>

#include <cstdio>

namespace {

// A window that does not answer a sent message within this time is reported as not answering.
const UINT ANSWER_TIMEOUT_MS = 10000;
// Texts longer than this are cut in reports and comparisons; no text of the program comes near.
const LRESULT LONGEST_TEXT = 65536;
// The exit code of a killed program; the program itself always ends with 0.
const UINT KILLED_EXIT_CODE = 9;

const char WINE_X11_KEY[] = "Software\\Wine\\X11 Driver";
const char UNINSTALL_KEY[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Varnhold";
const char UNINSTALL_VALUE[] = "UninstallString";

PROCESS_INFORMATION Program;
bool Started;

struct WindowList {
    DWORD processId;
    std::vector<HWND> windows;
};

BOOL CALLBACK CollectProgramWindow(HWND window, LPARAM context)
{
    WindowList* list = reinterpret_cast<WindowList*>(context);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (processId == list->processId)
        list->windows.push_back(window);
    return TRUE;
}

BOOL CALLBACK CollectChild(HWND window, LPARAM context)
{
    reinterpret_cast<std::vector<HWND>*>(context)->push_back(window);
    return TRUE;
}

std::string Quoted(const std::string& text)
{
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '\n')
            quoted += "\\n";
        else if (c == '\r')
            quoted += "\\r";
        else
            quoted += c;
    }
    return quoted + "\"";
}

std::string DescribeWindow(HWND window, const char* indent)
{
    RECT rect = {};
    GetWindowRect(window, &rect);
    char line[512];
    std::snprintf(line, sizeof line, "%s%p class %s id %d %s owner %p at (%ld,%ld) %ldx%ld style %08lx: ",
                  indent, static_cast<void*>(window), ClassOf(window).c_str(), ControlIdOf(window),
                  IsWindowVisible(window) ? "visible" : "hidden",
                  static_cast<void*>(GetWindow(window, GW_OWNER)), rect.left, rect.top,
                  rect.right - rect.left, rect.bottom - rect.top,
                  static_cast<unsigned long>(GetWindowLongA(window, GWL_STYLE)));
    return line + Quoted(TextOf(window)) + "\n";
}

std::string Win32Error(const char* what, LONG code)
{
    char text[128];
    std::snprintf(text, sizeof text, "%s failed with error %ld", what, code);
    return text;
}

bool SetRegistryText(HKEY root, const char* keyName, const char* valueName,
                     const std::string& value, std::string* why)
{
    HKEY key;
    LONG result = RegCreateKeyExA(root, keyName, 0, NULL, 0, KEY_SET_VALUE, NULL, &key, NULL);
    if (result != ERROR_SUCCESS) {
        *why = Win32Error("RegCreateKeyExA", result);
        return false;
    }
    result = RegSetValueExA(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
    if (result != ERROR_SUCCESS) {
        *why = Win32Error("RegSetValueExA", result);
        return false;
    }
    return true;
}

}  // namespace

bool StartProgram(const std::string& path, std::string* why)
{
    // A second start follows a run that has ended; its handles are done with.
    if (Started) {
        CloseHandle(Program.hThread);
        CloseHandle(Program.hProcess);
        Started = false;
    }
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    std::string commandLine = "\"" + path + "\"";
    if (!CreateProcessA(path.c_str(), &commandLine[0], NULL, NULL, FALSE, 0, NULL, NULL, &startup,
                        &Program)) {
        *why = Win32Error(("CreateProcessA of " + path).c_str(), GetLastError());
        return false;
    }
    Started = true;
    return true;
}

bool ProgramStarted()
{
    return Started;
}

bool ProgramEnded(DWORD* exitCode)
{
    return WaitForProgramEnd(0, exitCode);
}

bool WaitForProgramEnd(DWORD limitMs, DWORD* exitCode)
{
    if (WaitForSingleObject(Program.hProcess, limitMs) != WAIT_OBJECT_0)
        return false;
    GetExitCodeProcess(Program.hProcess, exitCode);
    return true;
}

bool ProgramPeakMemory(SIZE_T* bytes, std::string* why)
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(Program.hProcess, &counters, sizeof counters)) {
        *why = Win32Error("GetProcessMemoryInfo", GetLastError());
        return false;
    }
    *bytes = counters.PeakWorkingSetSize;
    return true;
}

void StopProgram()
{
    KillProgram();
}

bool KillProgram()
{
    DWORD exitCode;
    if (!Started || ProgramEnded(&exitCode))
        return false;
    return TerminateProcess(Program.hProcess, KILLED_EXIT_CODE) &&
           WaitForSingleObject(Program.hProcess, ANSWER_TIMEOUT_MS) == WAIT_OBJECT_0;
}

std::vector<HWND> ProgramWindows()
{
    WindowList list = {Program.dwProcessId, {}};
    if (Started)
        EnumWindows(CollectProgramWindow, reinterpret_cast<LPARAM>(&list));
    return list.windows;
}

std::vector<HWND> ChildWindows(HWND parent)
{
    std::vector<HWND> children;
    EnumChildWindows(parent, CollectChild, reinterpret_cast<LPARAM>(&children));
    return children;
}

std::string ClassOf(HWND window)
{
    char name[256] = "";
    GetClassNameA(window, name, sizeof name);
    return name;
}

std::string TextOf(HWND window)
{
    LRESULT length = 0;
    if (!SendAndAnswer(window, WM_GETTEXTLENGTH, 0, 0, &length))
        return "<no answer>";
    if (length > LONGEST_TEXT)
        length = LONGEST_TEXT;
    std::vector<char> text(static_cast<std::size_t>(length) + 1, '\0');
    LRESULT copied = 0;
    if (!SendAndAnswer(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                       &copied))
        return "<no answer>";
    text.back() = '\0';
    return text.data();
}

int ControlIdOf(HWND window)
{
    return GetDlgCtrlID(window);
}

HWND FindControl(HWND dialog, int id, const char* className)
{
    for (HWND child : ChildWindows(dialog)) {
        if (GetParent(child) == dialog && ControlIdOf(child) == id &&
            lstrcmpiA(ClassOf(child).c_str(), className) == 0)
            return child;
    }
    return NULL;
}

HWND FocusOnThreadOf(HWND window)
{
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, NULL), &info))
        return NULL;
    return info.hwndFocus;
}

bool SendAndAnswer(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* answer)
{
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(window, message, wParam, lParam, SMTO_ABORTIFHUNG, ANSWER_TIMEOUT_MS,
                             &result))
        return false;
    *answer = static_cast<LRESULT>(result);
    return true;
}

bool Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return PostMessageA(window, message, wParam, lParam) != 0;
}

// lParam as the keyboard driver fills it: repeat count 1, the scan code, and the context bit for
// a key pressed with Alt.
bool PostKeyDown(HWND window, UINT key, bool withAlt)
{
    LPARAM keyData = 1 | (static_cast<LPARAM>(MapVirtualKeyA(key, MAPVK_VK_TO_VSC)) << 16);
    if (withAlt)
        keyData |= static_cast<LPARAM>(1) << 29;
    return Post(window, withAlt ? WM_SYSKEYDOWN : WM_KEYDOWN, key, keyData);
}

std::string DescribeProgramWindows()
{
    std::vector<HWND> windows = ProgramWindows();
    if (windows.empty())
        return "  (the program has no windows)\n";
    std::string report;
    for (HWND window : windows) {
        report += DescribeWindow(window, "  ");
        for (HWND child : ChildWindows(window))
            report += DescribeWindow(child, "      ");
    }
    return report;
}

// Wine's X11 driver reads this when a program starts. With windows handed to a window manager
// and none there, each dialog shown or hidden stalls the program for about two seconds.
bool WithoutWindowManager(std::string* why)
{
    return SetRegistryText(HKEY_CURRENT_USER, WINE_X11_KEY, "Managed", "N", why);
}

bool SetUninstallString(const std::string& value, std::string* why)
{
    return SetRegistryText(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, UNINSTALL_VALUE, value, why);
}

// A 32-bit program on 64-bit Windows reads and writes HKEY_LOCAL_MACHINE\Software through the
// registry's 32-bit view (WOW6432Node), as the game's 32-bit installer did: the driver, a 32-bit
// program too, wrote the entry there, and the 64-bit view must not hold it.
bool UninstallEntryIn32BitViewOnly(std::string* why)
{
    BOOL wow64 = FALSE;
    if (!IsWow64Process(GetCurrentProcess(), &wow64) || !wow64) {
        *why = "this is not 64-bit Windows: the driver does not run in the 32-bit subsystem";
        return false;
    }
    const REGSAM views[] = {KEY_WOW64_32KEY, KEY_WOW64_64KEY};
    for (REGSAM view : views) {
        HKEY key;
        LONG result =
            RegOpenKeyExA(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, 0, KEY_QUERY_VALUE | view, &key);
        if (result == ERROR_SUCCESS)
            RegCloseKey(key);
        bool expected = view == KEY_WOW64_32KEY;
        if ((result == ERROR_SUCCESS) != expected) {
            *why = std::string("the uninstall entry is ") +
                   (expected ? "missing from" : "also in") + " the registry's " +
                   (expected ? "32" : "64") + "-bit view";
            return false;
        }
    }
    return true;
}

bool RemoveUninstallEntry(std::string* why)
{
    LONG result = RegDeleteKeyA(HKEY_LOCAL_MACHINE, UNINSTALL_KEY);
    if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) {
        *why = Win32Error("RegDeleteKeyA", result);
        return false;
    }
    return true;
}
