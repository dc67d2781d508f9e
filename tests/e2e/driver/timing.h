// The driver's measuring helpers: moments on the performance counter, the program's peak memory,
// and a program timed from its start to its exit. The benchmark script reads what they print.
#pragma once
#include <windows.h>

#include <string>

LARGE_INTEGER Now();
double SecondsBetween(LARGE_INTEGER from, LARGE_INTEGER to);

// Prints "peak memory: N bytes", the program's peak working set so far, as the system accounts
// it; a line saying why when it can't be read.
void PrintProgramPeakMemory();

// Starts program (a Windows path), waits for it to end, prints "start to exit: S s" and returns
// its exit code, 1 when it can't be run or does not end.
int RunTimedToExit(const std::string& program);
