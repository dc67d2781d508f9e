// The program's check of itself at start-up: the whole program file as the build sealed it (its
// code, headers and every resource, all but what signing changes: the resource section's bytes
// as the loader mapped them from the file, the rest read from the file), and every resource the upgrade
// takes (the recordings of the plan and the payload image) found inside the module's own image,
// of the size the build stored for it.
#pragma once
#include <windows.h>

// True when module (null: the program's own) and its file are intact. False when the file can't
// be read whole, differs from its seal, or a carried resource is missing, lies outside the image
// or differs in size from the table, or the table itself is missing or malformed.
bool CarriedResourcesIntact(HMODULE module);

// The same with the file named (ANSI): for a module loaded as an image resource, which has no
// file name of its own (the benchmark's timing).
bool CarriedResourcesIntactInFile(HMODULE module, const char* fileName);
