// State and operations of the upgrade shell that the other subsystems share.
#pragma once
#include <windows.h>

// Every message box of the program carries this caption.
#define MESSAGE_CAPTION "VH patch"

// Texts loaded from the string table go into buffers of this size.
const int TEXT_BUFFER_BYTES = 260;

// The installation folder: empty until start-up settles it, then only read.
extern char InstallFolder[MAX_PATH];

// The program's own module, for strings, the icon and the folder prompt.
extern HINSTANCE AppInstance;

// Runs the whole upgrade once and reports it; returns after destroying window.
void RunUpgradeSequence(HWND window);
