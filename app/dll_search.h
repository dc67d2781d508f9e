// The first step of the program: DLLs are loaded from System32 only, never from the program's own
// folder, where anyone who could put a file beside a downloaded program could plant one.
#pragma once

// Limits the DLL search of every later load to System32: SetDefaultDllDirectories where Windows
// has it (Windows 8, and 7 and Vista with the update that brought it); elsewhere the current folder
// leaves the search (SetDllDirectoryA("")) and the DLLs that Windows loads into a GUI program
// after start-up by name are loaded now, by their System32 path, so that a later load by name
// finds them loaded.
void LimitDllSearchToSystem32();

// The fallback on its own, as it runs where SetDefaultDllDirectories is missing.
void LoadSystemDllsBySystemPath();
