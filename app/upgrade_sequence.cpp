// The upgrade itself, run once from the main window's first timer tick after it is shown.
#include "upgrade_shell.h"

void RunUpgradeSequence(HWND)
{
}
