// Replacing a sound archive on POSIX systems (the tools' build), as Windows replaces it: the name
// given is replaced, never what a link there leads to. Its folder is reached once per archive
// without following a link (folder_walk_posix.h), and the open, the temporary file, the rename
// and the removal all go through that folder's handle, so that nothing swapped meanwhile changes
// where they land. The rename is flushed with the folder so that it lasts.
#include "sound_archive_replace.h"
#include "folder_walk_posix.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The archive being replaced: its folder's handle, and what was opened at its name.
struct BoundArchive {
    std::string folderPath;   // the path's text up to its last '/', for the temporary name's
    int folder = -1;
    std::string leaf;
    bool opened = false;
    struct stat archive;      // the file opened, as fstat saw it
    bool throughLink = false; // the name was a symbolic link, read through as Windows reads it
};

BoundArchive Bound;

std::string FolderPathOf(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash == nullptr ? std::string() : std::string(path, static_cast<std::size_t>(slash - path + 1));
}

const char* LeafOf(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash == nullptr ? path : slash + 1;
}

void Bind(const char* path)
{
    if (Bound.folder >= 0)
        close(Bound.folder);
    Bound = BoundArchive();
    Bound.folderPath = FolderPathOf(path);
    Bound.folder = OpenFolderOf(path, &Bound.leaf);
}

// The bound folder when path lies in it (the archive, or its temporary name); otherwise path's
// own folder is bound first.
int FolderFor(const char* path)
{
    if (Bound.folder < 0 || FolderPathOf(path) != Bound.folderPath)
        Bind(path);
    return Bound.folder;
}

// The archive's name still stands for what was opened there (the link read through, or the
// file itself): a device or a FIFO put there since is never replaced.
bool NameStillOpened(int folder, const char* leaf)
{
    struct stat status;
    if (!Bound.opened || Bound.leaf != leaf)
        return true;
    bool same = fstatat(folder, leaf, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                (Bound.throughLink ? S_ISLNK(status.st_mode)
                                   : status.st_dev == Bound.archive.st_dev && status.st_ino == Bound.archive.st_ino);
    if (!same)
        errno = EBUSY;
    return same;
}

}  // namespace

bool ResolveReplaceTarget(const char* archivePath, char* target)
{
    std::size_t length = std::strlen(archivePath);
    if (length >= REPLACE_PATH_BYTES)
        return false;
    std::memcpy(target, archivePath, length + 1);
    Bind(archivePath);
    return Bound.folder >= 0;
}

std::FILE* OpenArchiveToUpdate(const char* target)
{
    int folder = FolderFor(target);
    if (folder < 0)
        return nullptr;
    // Whether a link was read through is told by the open that read, not by a look beside it.
    // What stands there is looked at before it is opened (a device or a FIFO never is), and a
    // link is followed by root only with the rights of the installation's owner, inside it.
    struct stat status;
    bool link = false;
    int fd = OpenRegularFileAt(folder, LeafOf(target), O_RDWR, LinkAtName::ReadThrough, &status, &link);
    if (fd < 0)
        return nullptr;
    std::FILE* file = fdopen(fd, "r+b");
    if (file == nullptr) {
        int reason = errno;
        close(fd);
        errno = reason;
        return nullptr;
    }
    Bound.opened = true;
    Bound.archive = status;
    Bound.throughLink = link;
    return file;
}

bool MeasureFileBytes(std::FILE* file, std::uint64_t* bytes)
{
    struct stat status;
    if (fstat(fileno(file), &status) != 0 || status.st_size < 0)
        return false;
    *bytes = static_cast<std::uint64_t>(status.st_size);
    return true;
}

// The replaced archive keeps its permissions, owner and group: a player's archive replaced by
// root stays the player's. One reached through a link, or with other names, gets its folder's.
std::FILE* CreateTemporaryFile(const char* temporaryPath, const char* target)
{
    int folder = FolderFor(temporaryPath);
    if (folder < 0)
        return nullptr;
    int fd = openat(folder, LeafOf(temporaryPath), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    if (Bound.opened && FolderPathOf(target) == Bound.folderPath) {
        // Owner first: a change of owner may clear the set-ID bits that the mode then gives.
        // A file of other names too may be anyone's (a hard link to it): the copy is the folder's.
        bool ownOwner = !Bound.throughLink && Bound.archive.st_nlink <= 1;
        GiveOwnerOf(fd, folder, ownOwner ? &Bound.archive : nullptr);
        if (fchmod(fd, Bound.archive.st_mode & 07777) != 0) {
            close(fd);
            unlinkat(folder, LeafOf(temporaryPath), 0);
            return nullptr;
        }
    }
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        close(fd);
        unlinkat(folder, LeafOf(temporaryPath), 0);
    }
    return file;
}

bool FlushFileToDisk(std::FILE* file)
{
    return fsync(fileno(file)) == 0;
}

bool ReplaceFileInOneStep(const char* temporaryPath, const char* target)
{
    int folder = FolderFor(target);
    if (folder < 0 || FolderPathOf(temporaryPath) != Bound.folderPath || !NameStillOpened(folder, LeafOf(target)) ||
        renameat(folder, LeafOf(temporaryPath), folder, LeafOf(target)) != 0)
        return false;
    // Without this a crash right after the rename may bring the old directory entry back. Some file
    // systems refuse fsync on a folder; the rename has happened either way.
    fsync(folder);
    return true;
}

// Whatever stands at the archive's name counts, a link included: it is the name that is replaced.
bool ReplaceTargetIsThere(const char* target)
{
    int folder = FolderFor(target);
    struct stat status;
    return folder >= 0 && fstatat(folder, LeafOf(target), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

// unlink removes a name, never what a link leads to; a folder there stays.
void RemoveTemporaryFile(const char* temporaryPath)
{
    int folder = FolderFor(temporaryPath);
    if (folder >= 0)
        unlinkat(folder, LeafOf(temporaryPath), 0);
}
