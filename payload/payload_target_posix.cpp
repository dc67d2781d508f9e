// Payload files on POSIX systems (upgrade-kit apply): each path is first matched against what
// exists, as Windows would match it (native_path.h).
#include "payload_target.h"
#include "native_path.h"

#include <string>
#include <sys/stat.h>

std::FILE* OpenPayloadFile(const char* path)
{
    std::string native;
    if (!NativePathOf(path, &native))
        return nullptr;
    return std::fopen(native.c_str(), "wb");
}

bool CreatePayloadFolder(const char* path)
{
    std::string native;
    if (!NativePathOf(path, &native))
        return false;
    return mkdir(native.c_str(), 0777) == 0;
}
