// Planted names on POSIX systems (upgrade-kit apply): see safe_file.h. unlink removes a name,
// never what a link leads to; O_EXCL with O_NOFOLLOW creates a file or fails, whatever stands
// there (a FIFO is never opened, so nothing blocks).
#include "safe_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool RemoveNameAt(const char* path)
{
    return unlink(path) == 0 || errno == ENOENT;
}

bool RemoveLinkAt(const char* path)
{
    struct stat status;
    if (lstat(path, &status) != 0)
        return true;
    bool link = S_ISLNK(status.st_mode) || (S_ISREG(status.st_mode) && status.st_nlink > 1);
    return !link || RemoveNameAt(path);
}

std::FILE* CreateNewFile(const char* path, const char* like)
{
    struct stat likeStatus;
    bool known = like != nullptr && stat(like, &likeStatus) == 0;
    int descriptor = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return nullptr;
    if (known) {
        // Owner first: a change of owner may clear the set-ID bits that the mode then gives.
        // Only a process that may give them (root, or the same owner) does; otherwise the file
        // stays the process's, as any file it writes.
        if (fchown(descriptor, likeStatus.st_uid, likeStatus.st_gid) != 0) {
            // Keeping the group alone may still be allowed.
            (void)!fchown(descriptor, static_cast<uid_t>(-1), likeStatus.st_gid);
        }
        fchmod(descriptor, likeStatus.st_mode & 07777);
    }
    std::FILE* file = fdopen(descriptor, "wb");
    if (file == nullptr) {
        close(descriptor);
        unlink(path);
    }
    return file;
}
