// Answering mode of the driver: Yes to every question, OK to the prompt and every message.
#pragma once
#include <windows.h>

#include <string>

// Starts program (a Windows path) and answers it until it ends, pausing pauseMs on each new
// window first; prints each window. Timed, it also prints, at each message that it is about to
// answer OK, the time since it gave its last answer, the program's peak memory so far, and the
// longest time its main window, probed every 50 ms, went unanswered.
// Returns the program's exit code, 1 when it can't be run.
int RunAnswering(const std::string& program, DWORD pauseMs, bool timed);
