// Finds the installation folder in the game's uninstall entry in the registry.
#include "folder.h"
#include "folder_text.h"

namespace {

const char UNINSTALL_KEY[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Varnhold";
const char UNINSTALL_VALUE[] = "UninstallString";

}  // namespace

void FindInstallFolder(char* folder)
{
    folder[0] = '\0';

    // Zero-filled, so a value stored without its NUL still reads as a terminated text.
    char value[FOLDER_BUFFER_BYTES] = {};

    // Read access is all that is needed; asking for more would find nothing for a user who may
    // read the key but not change it.
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return;
    DWORD size = sizeof value;
    LONG queried = RegQueryValueExA(key, UNINSTALL_VALUE, NULL, NULL,
                                    reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    if (queried != ERROR_SUCCESS)
        return;

    TakeFolderFromUninstallString(value, sizeof value, folder, ActiveCodePageLeadBytes());
}
