// The program's module state that its window and its sequence share: the installation folder and
// the program's module.
#include "upgrade_shell.h"

char InstallFolder[MAX_PATH];
HINSTANCE AppInstance;
