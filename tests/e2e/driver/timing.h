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

// Runs the program's own start-up check of what it carries on the program file, mapped as the
// loader maps a data file (so that the time includes reading its pages), and prints
// "integrity check: S s, intact" (or "damaged"); 0 when intact, 1 otherwise.
int RunTimedIntegrityCheck(const std::string& program);
