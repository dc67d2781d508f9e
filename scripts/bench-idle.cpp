// The idle program of make bench: one message box and nothing else, so that its peak memory is
// what Wine and a GUI program's start-up cost before any work.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    MessageBoxA(NULL, "Nothing to do.", "idle", MB_OK);
    return 0;
}
