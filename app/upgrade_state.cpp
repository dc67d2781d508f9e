// The module state that the subsystems share: the installation folder and the program's module.
#include "upgrade_shell.h"

char InstallFolder[MAX_PATH];
HINSTANCE AppInstance;
