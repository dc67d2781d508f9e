// Payload files on POSIX systems (upgrade-kit apply): each path is first matched against what
// exists, as Windows would match it (native_path.h), under the folder it stands for, then reached
// from that folder without following a link (folder_walk_posix.h).
#include "payload_target.h"
#include "payload_target_posix.h"
#include "native_path.h"
#include "folder_walk_posix.h"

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

namespace {

// The leaf's name as the walk left it: whatever link stands there (symbolic, or a name of a file
// with other names too) is removed first. False with errno when such a link can't be removed.
bool RemoveLinkAtLeaf(int folder, const std::string& leaf)
{
    struct stat standing;
    if (fstatat(folder, leaf.c_str(), &standing, AT_SYMLINK_NOFOLLOW) != 0)
        return true;
    bool link = S_ISLNK(standing.st_mode) || (S_ISREG(standing.st_mode) && standing.st_nlink > 1);
    return !link || unlinkat(folder, leaf.c_str(), 0) == 0 || errno == ENOENT;
}

// Opens the leaf for writing: made new, or, where a name stands, only a regular file of this one
// name, looked at before it is opened (a link planted after the look, a FIFO or a device fails).
// A file made new gets its folder's owner and group, never those of a link it replaces.
int OpenLeafToWrite(int folder, const std::string& leaf, bool* made)
{
    int descriptor = openat(folder, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    *made = descriptor >= 0;
    struct stat status;
    bool link = false;
    if (descriptor < 0 && errno == EEXIST)
        descriptor = OpenRegularFileAt(folder, leaf.c_str(), O_WRONLY, LinkAtName::Refused, &status, &link);
    if (descriptor >= 0 && *made)
        GiveOwnerOf(descriptor, folder, nullptr);
    return descriptor;
}

}  // namespace

// "wb" through the folder handle the walk ends at. The file is emptied only once it is known to
// be a file of this one name: a hard link planted between the removal and the open fails the
// open, and the file it shares keeps its bytes. Emptied whatever its length: the length changes
// nothing here.
std::FILE* OpenPayloadFile(const char* path, std::uint64_t)
{
    std::string native, leaf;
    if (!NativePayloadPath(path, &native)) {
        LastError = ENOENT;
        return nullptr;
    }
    int folder = OpenFolderOf(native, &leaf);
    if (folder < 0) {
        LastError = errno;
        return nullptr;
    }
    bool made = false;
    int descriptor = -1;
    if (!RemoveLinkAtLeaf(folder, leaf) || (descriptor = OpenLeafToWrite(folder, leaf, &made)) < 0)
        LastError = errno;
    close(folder);
    if (descriptor < 0)
        return nullptr;
    std::FILE* file = nullptr;
    struct stat status;
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
        LastError = EINVAL;
    else if (status.st_nlink > 1)
        LastError = EMLINK;
    else if ((!made && ftruncate(descriptor, 0) != 0) || (file = fdopen(descriptor, "wb")) == nullptr)
        LastError = errno;
    if (file == nullptr)
        close(descriptor);
    return file;
}

// The folder is made through its parent's handle and given the parent's owner and group.
bool CreatePayloadFolder(const char* path)
{
    std::string native, leaf;
    if (!NativePayloadPath(path, &native)) {
        LastError = ENOENT;
        return false;
    }
    int parent = OpenFolderOf(native, &leaf);
    if (parent < 0) {
        LastError = errno;
        return false;
    }
    bool made = mkdirat(parent, leaf.c_str(), 0777) == 0;
    if (!made && errno != EEXIST)
        LastError = errno;
    if (made) {
        int folder = openat(parent, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder >= 0) {
            GiveOwnerOf(folder, parent, nullptr);
            close(folder);
        }
    }
    close(parent);
    return made;
}

bool PayloadFileIsInPlace(const char*)
{
    return false;
}
