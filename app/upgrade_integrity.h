// The program's check of itself at start-up: every resource the upgrade takes (the recordings of
// the plan and the payload image) found, of the size and checksum the build stored for it.
#pragma once
#include <windows.h>

// True when module (null: the program's own) carries each of them intact. False when any is
// missing or differs, or the table itself is missing or malformed.
bool CarriedResourcesIntact(HMODULE module);
