// Replacing a sound archive on POSIX systems (the tools' build): the link's target, fsync, rename,
// and fsync of the folder so that the rename itself lasts.
#include "sound_archive_replace.h"
#include "safe_file.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folder part of path without its last slash: "." for a bare name, "/" for the root.
void TakeFolder(const char* path, char* folder)
{
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        std::strcpy(folder, ".");
        return;
    }
    std::size_t length = slash == path ? 1 : static_cast<std::size_t>(slash - path);
    std::memcpy(folder, path, length);
    folder[length] = '\0';
}

// Without this a crash right after the rename may bring the old directory entry back.
void FlushFolderOf(const char* path)
{
    char folder[REPLACE_PATH_BYTES];
    TakeFolder(path, folder);
    int descriptor = open(folder, O_RDONLY | O_DIRECTORY);
    if (descriptor < 0)
        return;
    // Some file systems refuse fsync on a folder; the rename has happened either way.
    fsync(descriptor);
    close(descriptor);
}

}  // namespace

bool ResolveReplaceTarget(const char* archivePath, char* target)
{
    static_assert(REPLACE_PATH_BYTES >= PATH_MAX, "realpath needs PATH_MAX bytes");
    return realpath(archivePath, target) != nullptr;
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
// root stays the player's.
std::FILE* CreateTemporaryFile(const char* temporaryPath, const char* target)
{
    return CreateNewFile(temporaryPath, target);
}

bool FlushFileToDisk(std::FILE* file)
{
    return fsync(fileno(file)) == 0;
}

bool ReplaceFileInOneStep(const char* temporaryPath, const char* target)
{
    if (std::rename(temporaryPath, target) != 0)
        return false;
    FlushFolderOf(target);
    return true;
}

bool ReplaceTargetIsThere(const char* target)
{
    struct stat status;
    return stat(target, &status) == 0;
}

void RemoveTemporaryFile(const char* temporaryPath)
{
    RemoveNameAt(temporaryPath);
}
