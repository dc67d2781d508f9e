// Payload files on Windows: the paths are the platform's own.
#include "payload_target.h"
#include "safe_file.h"

#include <windows.h>

// Where no name stands, the file is made new rather than by "wb": Wine shows no name where a
// symbolic link leads nowhere, and "wb" would create the file that the link names, wherever that
// is; a name that appears after the look fails the creation.
std::FILE* OpenPayloadFile(const char* path)
{
    if (!RemoveLinkAt(path))
        return nullptr;
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_FILE_NOT_FOUND)
        return CreateNewFile(path, nullptr);
    return std::fopen(path, "wb");
}

bool CreatePayloadFolder(const char* path)
{
    return CreateDirectoryA(path, NULL) != 0;
}
