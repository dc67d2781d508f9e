// Payload files on POSIX systems (upgrade-kit apply): each path is first matched against what
// exists, as Windows would match it (native_path.h).
#include "payload_target.h"
#include "native_path.h"
#include "safe_file.h"

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// "wb" without following a link planted after the check, and without waiting for a reader of a
// FIFO: such a name fails the open, as any name that can't be written.
std::FILE* OpenPayloadFile(const char* path)
{
    std::string native;
    if (!NativePathOf(path, &native) || !RemoveLinkAt(native.c_str()))
        return nullptr;
    int descriptor = open(native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return nullptr;
    std::FILE* file = nullptr;
    struct stat status;
    if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
        fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK) == 0)
        file = fdopen(descriptor, "wb");
    if (file == nullptr)
        close(descriptor);
    return file;
}

bool CreatePayloadFolder(const char* path)
{
    std::string native;
    if (!NativePathOf(path, &native))
        return false;
    return mkdir(native.c_str(), 0777) == 0;
}
