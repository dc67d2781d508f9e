// Answering mode: plays a user who accepts everything (Yes to each question, OK on the prompt and
// on every message), printing each window as it appears. make demo uses it on a screen with no
// user; the screenshot script pauses it to take pictures; the benchmark times with it how long
// the upgrade takes from the user's last answer to the result box.
#include "answer.h"
#include "probe.h"
#include "program.h"
#include "timing.h"

#include <cstdio>
#include <set>
#include <string>

namespace {

const DWORD POLL_MS = 50;
// Timed, the driver looks often, so that a window's appearance is known to a few milliseconds;
// a look costs the wineserver only a few requests.
const DWORD TIMED_POLL_MS = 2;
// Timed, the main window is also probed this often, for the longest time it went unanswered.
const DWORD TIMED_PROBE_MS = 50;
const DWORD GIVE_UP_MS = 300000;
// The program's timer period: its run starts at the first tick after the last answer.
const DWORD PROGRAM_TIMER_MS = 50;
const int MESSAGE_TEXT_ID = 0xFFFF;
const char DIALOG_CLASS[] = "#32770";

struct Answering {
    DWORD pauseMs;
    bool timed;
    bool answered;
    LARGE_INTEGER lastAnswerAt;
};

std::string OneLine(std::string text)
{
    for (char& c : text) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    return text;
}

void PressButton(HWND dialog, int id, Answering* run)
{
    std::printf("  answer: %s\n", id == IDYES ? "Yes" : "OK");
    HWND button = FindControl(dialog, id, "Button");
    run->answered = true;
    run->lastAnswerAt = Now();
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

// The message box that follows the last answer is the outcome; what it shows is on screen from
// the moment the driver first sees it.
void ReportTiming(LARGE_INTEGER seenAt, const Answering& run)
{
    if (run.answered)
        std::printf("last answer to result box: %.6f s\n", SecondsBetween(run.lastAnswerAt, seenAt));
    PrintProgramPeakMemory();
    ProbeReport probed = StopProbing();
    std::printf("longest unanswered: %.6f s (%s)\n", probed.longestUnanswered, DescribeProbeReport(probed).c_str());
}

// Timed, each question is answered after a pause drawn anew from the program's timer period, so
// that the last answer falls anywhere in it: with fixed pauses two programs, or two builds of one,
// whose start-ups differ by a few milliseconds would meet their first tick at the same two points
// of the period in every round, and one would wait for it longer each time.
DWORD PauseBeforeTheTick()
{
    LARGE_INTEGER now = Now();
    return static_cast<DWORD>((now.QuadPart ^ (now.QuadPart >> 11)) % PROGRAM_TIMER_MS);
}

// A message box shows its text in the static control 0xFFFF; the prompt has the edit field.
void AnswerDialog(HWND dialog, Answering* run)
{
    LARGE_INTEGER seenAt = Now();
    HWND text = FindControl(dialog, MESSAGE_TEXT_ID, "Static");
    HWND edit = FindControl(dialog, 1000, "Edit");
    bool question = FindControl(dialog, IDYES, "Button") != NULL;
    if (edit)
        std::printf("prompt \"%s\": %s\n", TextOf(dialog).c_str(), TextOf(edit).c_str());
    else
        std::printf("%s \"%s\": %s\n", question ? "question" : "message", TextOf(dialog).c_str(),
                    text ? OneLine(TextOf(text)).c_str() : "");
    if (run->timed && !edit && !question)
        ReportTiming(seenAt, *run);
    Sleep(run->pauseMs + (run->timed && question ? PauseBeforeTheTick() : 0));
    PressButton(dialog, question ? IDYES : IDOK, run);
}

// Timed, the window's text is not asked for: the driver would wait for the answer and see the
// result box later.
void ReportWindow(HWND window, const Answering& run)
{
    if (run.timed)
        std::printf("window %s shown\n", ClassOf(window).c_str());
    else
        std::printf("window \"%s\" shown\n", TextOf(window).c_str());
    Sleep(run.pauseMs);
}

}  // namespace

int RunAnswering(const std::string& program, DWORD pauseMs, bool timed)
{
    std::string why;
    if (!WithoutWindowManager(&why))
        std::printf("note: %s\n", why.c_str());
    if (!StartProgram(program, &why)) {
        std::printf("can't start %s: %s\n", program.c_str(), why.c_str());
        return 1;
    }
    Answering run = {pauseMs, timed, false, {}};
    if (timed && !StartProbing(TIMED_PROBE_MS))
        std::printf("note: the window is not probed: the probing thread could not be started\n");
    DWORD pollMs = timed ? TIMED_POLL_MS : POLL_MS;
    std::set<HWND> seen;
    for (DWORD waited = 0; waited < GIVE_UP_MS; waited += pollMs) {
        DWORD exitCode;
        if (ProgramEnded(&exitCode)) {
            std::printf("the program ended with exit code %lu\n", static_cast<unsigned long>(exitCode));
            return static_cast<int>(exitCode);
        }
        for (HWND window : ProgramWindows()) {
            if (!IsWindowVisible(window) || !seen.insert(window).second)
                continue;
            if (ClassOf(window) == DIALOG_CLASS)
                AnswerDialog(window, &run);
            else
                ReportWindow(window, run);
        }
        Sleep(pollMs);
    }
    std::printf("the program did not end; stopping it\n");
    StopProgram();
    return 1;
}
