// DLLs from System32 only: see dll_search.h.
#include "dll_search.h"

#include <windows.h>

#include <cstring>

namespace {

// Not Known DLLs, and loaded by name into GUI programs after start-up on Windows before 8: the
// names planted beside downloaded installers, as the widely used installers preload them where
// SetDefaultDllDirectories is missing (Vista, and 7 without KB2533623).
const char* const LATE_SYSTEM_DLLS[] = {"uxtheme.dll", "userenv.dll", "setupapi.dll", "apphelp.dll",
                                        "propsys.dll", "dwmapi.dll",  "cryptbase.dll", "oleacc.dll",
                                        "clbcatq.dll", "version.dll"};

typedef BOOL(WINAPI* SetDefaultDllDirectoriesFunction)(DWORD);
typedef BOOL(WINAPI* SetDllDirectoryFunction)(LPCSTR);

// A function of KERNEL32 that this Windows may lack, null then. Through void*, as GetProcAddress's
// result is meant to be cast.
void* Kernel32Function(const char* name)
{
    HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    return kernel32 != NULL ? reinterpret_cast<void*>(GetProcAddress(kernel32, name)) : NULL;
}

}  // namespace

void LoadSystemDllsBySystemPath()
{
    SetDllDirectoryFunction setDllDirectory =
        reinterpret_cast<SetDllDirectoryFunction>(Kernel32Function("SetDllDirectoryA"));
    if (setDllDirectory != NULL)
        setDllDirectory("");
    char path[MAX_PATH];
    UINT folderLength = GetSystemDirectoryA(path, MAX_PATH);
    if (folderLength == 0 || folderLength >= MAX_PATH)
        return;
    for (const char* name : LATE_SYSTEM_DLLS) {
        std::size_t nameLength = std::strlen(name);
        if (folderLength + 1 + nameLength >= MAX_PATH)
            continue;
        path[folderLength] = '\\';
        std::memcpy(path + folderLength + 1, name, nameLength + 1);
        // The DLL's own imports are then looked for in System32 too. A DLL this Windows lacks
        // is simply not loaded.
        LoadLibraryExA(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
    }
}

void LimitDllSearchToSystem32()
{
    SetDefaultDllDirectoriesFunction setDefaultDllDirectories =
        reinterpret_cast<SetDefaultDllDirectoriesFunction>(Kernel32Function("SetDefaultDllDirectories"));
    if (setDefaultDllDirectories != NULL && setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32))
        return;
    LoadSystemDllsBySystemPath();
}
