// Payload files on Windows: the paths are the platform's own.
#include "payload_target.h"
#include "safe_file_win32.h"

#include <windows.h>

std::FILE* OpenPayloadFile(const char* path, std::uint64_t length)
{
    return OpenFileToRewrite(path, length);
}

bool CreatePayloadFolder(const char* path)
{
    return CreateFolderOfItsOwnName(path);
}

bool PayloadFileIsInPlace(const char* path)
{
    return RunFileIsInPlace(path);
}
