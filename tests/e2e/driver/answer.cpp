// Answering mode: plays a user who accepts everything (Yes to each question, OK on the prompt and
// on every message), printing each window as it appears. make demo uses it on a screen with no
// user; the screenshot script pauses it to take pictures.
#include "answer.h"
#include "program.h"

#include <cstdio>
#include <set>
#include <string>

namespace {

const DWORD POLL_MS = 50;
const DWORD GIVE_UP_MS = 300000;
const int MESSAGE_TEXT_ID = 0xFFFF;
const char DIALOG_CLASS[] = "#32770";

std::string OneLine(std::string text)
{
    for (char& c : text) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    return text;
}

void PressButton(HWND dialog, int id)
{
    HWND button = FindControl(dialog, id, "Button");
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

// A message box shows its text in the static control 0xFFFF; the prompt has the edit field.
void AnswerDialog(HWND dialog, DWORD pauseMs)
{
    HWND text = FindControl(dialog, MESSAGE_TEXT_ID, "Static");
    HWND edit = FindControl(dialog, 1000, "Edit");
    bool question = FindControl(dialog, IDYES, "Button") != NULL;
    if (edit)
        std::printf("prompt \"%s\": %s\n", TextOf(dialog).c_str(), TextOf(edit).c_str());
    else
        std::printf("%s \"%s\": %s\n", question ? "question" : "message", TextOf(dialog).c_str(),
                    text ? OneLine(TextOf(text)).c_str() : "");
    Sleep(pauseMs);
    if (question) {
        std::printf("  answer: Yes\n");
        PressButton(dialog, IDYES);
    } else {
        std::printf("  answer: OK\n");
        PressButton(dialog, IDOK);
    }
}

void ReportWindow(HWND window, DWORD pauseMs)
{
    std::printf("window \"%s\" shown\n", TextOf(window).c_str());
    Sleep(pauseMs);
}

}  // namespace

int RunAnswering(const std::string& program, DWORD pauseMs)
{
    std::string why;
    if (!WithoutWindowManager(&why))
        std::printf("note: %s\n", why.c_str());
    if (!StartProgram(program, &why)) {
        std::printf("can't start %s: %s\n", program.c_str(), why.c_str());
        return 1;
    }
    std::set<HWND> seen;
    for (DWORD waited = 0; waited < GIVE_UP_MS; waited += POLL_MS) {
        DWORD exitCode;
        if (ProgramEnded(&exitCode)) {
            std::printf("the program ended with exit code %lu\n", static_cast<unsigned long>(exitCode));
            return static_cast<int>(exitCode);
        }
        for (HWND window : ProgramWindows()) {
            if (!IsWindowVisible(window) || !seen.insert(window).second)
                continue;
            if (ClassOf(window) == DIALOG_CLASS)
                AnswerDialog(window, pauseMs);
            else
                ReportWindow(window, pauseMs);
        }
        Sleep(POLL_MS);
    }
    std::printf("the program did not end; stopping it\n");
    StopProgram();
    return 1;
}
