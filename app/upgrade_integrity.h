// The program's check of itself at start-up: the whole program file as the build sealed it (its
// code, headers and every resource, all but what signing changes: the resource section's bytes
// as the loader mapped them from the file, the rest read from the file); then, and only then, the
// resource directory walked where the loader mapped it (every offset inside its section), and
// every resource the upgrade takes (the recordings of the plan and the payload image) found through
// the loader inside the module's own image, of the size the build stored for it. Nothing is asked
// of the loader before the file has passed: the check runs before the program reads any resource.
#pragma once
#include <windows.h>

// True when module (null: the program's own) and its file are intact. False when the file can't
// be read whole, differs from its seal, its resource directory leads outside its section, or a
// carried resource is missing, lies outside the image
// or differs in size from the table, or the table itself is missing or malformed.
bool CarriedResourcesIntact(HMODULE module);

// The same with the file named (ANSI): for a module loaded as an image resource, which has no
// file name of its own (the benchmark's timing).
bool CarriedResourcesIntactInFile(HMODULE module, const char* fileName);
