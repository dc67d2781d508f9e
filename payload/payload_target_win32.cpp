// Payload files on Windows: the paths are the platform's own.
#include "payload_target.h"

#include <windows.h>

std::FILE* OpenPayloadFile(const char* path)
{
    return std::fopen(path, "wb");
}

bool CreatePayloadFolder(const char* path)
{
    return CreateDirectoryA(path, NULL) != 0;
}
