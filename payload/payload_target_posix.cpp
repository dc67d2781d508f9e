// Payload files on POSIX systems (upgrade-kit apply): each path is first matched against what
// exists, as Windows would match it (native_path.h), under the folder it stands for.
#include "payload_target.h"
#include "payload_target_posix.h"
#include "native_path.h"
#include "safe_file.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string MappedWindowsFolder;
std::string MappedNativeFolder;
int LastError = 0;

}  // namespace

void MapPayloadFolder(const std::string& windowsFolder, const std::string& nativeFolder)
{
    MappedWindowsFolder = windowsFolder;
    MappedNativeFolder = nativeFolder;
}

bool NativePayloadPath(const char* path, std::string* native)
{
    std::string text = path;
    if (!MappedWindowsFolder.empty() && text.compare(0, MappedWindowsFolder.size(), MappedWindowsFolder) == 0)
        return NativePathUnder(MappedNativeFolder, path + MappedWindowsFolder.size(), native);
    // The folder itself, cut from a name without folders of its own.
    if (!MappedWindowsFolder.empty() && text + "\\" == MappedWindowsFolder) {
        *native = MappedNativeFolder;
        return true;
    }
    return NativePathOf(path, native);
}

int LastPayloadTargetError()
{
    return LastError;
}

// "wb" without following a link planted after the check, and without waiting for a reader of a
// FIFO: such a name fails the open, as any name that can't be written. The file is emptied only
// once it is known to be a file of this one name: a hard link planted between the removal and the
// open fails the open, and the file it shares keeps its bytes.
std::FILE* OpenPayloadFile(const char* path)
{
    std::string native;
    if (!NativePayloadPath(path, &native)) {
        LastError = ENOENT;
        return nullptr;
    }
    if (!RemoveLinkAt(native.c_str())) {
        LastError = errno;
        return nullptr;
    }
    int descriptor = open(native.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        LastError = errno;
        return nullptr;
    }
    std::FILE* file = nullptr;
    struct stat status;
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
        LastError = EINVAL;
    else if (status.st_nlink > 1)
        LastError = EMLINK;
    else if (ftruncate(descriptor, 0) != 0 ||
             fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK) != 0 ||
             (file = fdopen(descriptor, "wb")) == nullptr)
        LastError = errno;
    if (file == nullptr)
        close(descriptor);
    return file;
}

bool CreatePayloadFolder(const char* path)
{
    std::string native;
    if (!NativePayloadPath(path, &native)) {
        LastError = ENOENT;
        return false;
    }
    if (mkdir(native.c_str(), 0777) == 0)
        return true;
    if (errno != EEXIST)
        LastError = errno;
    return false;
}
