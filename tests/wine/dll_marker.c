/* A DLL named like a system DLL (dwmapi.dll), for the DLL search test: loaded, it only leaves a
   marker file where VARNHOLD_DLL_MARKER says. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)instance;
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        char path[MAX_PATH];
        DWORD length = GetEnvironmentVariableA("VARNHOLD_DLL_MARKER", path, sizeof path);
        if (length > 0 && length < sizeof path) {
            HANDLE marker = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
            if (marker != INVALID_HANDLE_VALUE)
                CloseHandle(marker);
        }
    }
    return TRUE;
}
