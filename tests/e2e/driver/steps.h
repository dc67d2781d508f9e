// Runs a scenario of the table against the program under test.
#pragma once
#include "scenario.h"

#include <string>

// Runs every step of scenario against program (a Windows path), printing each step as it goes and
// what was expected when one fails. install is the installation folder that %INSTALL% stands
// for, without a final backslash; empty when none was given.
bool RunScenario(const Scenario& scenario, const std::string& program, const std::string& install);
// How long the last upgrade took, from the last answer before its outcome box to the box.
DWORD MillisecondsToLastOutcome();
