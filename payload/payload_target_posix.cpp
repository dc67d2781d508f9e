// Payload files on POSIX systems (upgrade-kit apply): each path is first matched against what
// exists, as Windows would match it (native_path.h), under the folder it stands for.
#include "payload_target.h"
#include "payload_target_posix.h"
#include "native_path.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>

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

std::FILE* OpenPayloadFile(const char* path)
{
    std::string native;
    if (!NativePayloadPath(path, &native)) {
        LastError = ENOENT;
        return nullptr;
    }
    std::FILE* file = std::fopen(native.c_str(), "wb");
    if (file == nullptr)
        LastError = errno;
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
