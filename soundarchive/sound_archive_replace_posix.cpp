// Replacing a sound archive on POSIX systems (the tools' build): mkstemp beside it, fsync, rename.
#include "sound_archive_replace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char TEMPORARY_NAME_TEMPLATE[] = ".~saXXXXXX";

// The folder part of path, up to and including its last slash; empty for a bare name.
std::size_t FolderLength(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash == nullptr ? 0 : static_cast<std::size_t>(slash - path) + 1;
}

}  // namespace

std::FILE* CreateTemporaryFileBeside(const char* archivePath, char* temporaryPath,
                                     std::size_t temporaryPathBytes)
{
    std::size_t folderLength = FolderLength(archivePath);
    if (folderLength + sizeof TEMPORARY_NAME_TEMPLATE > temporaryPathBytes)
        return nullptr;
    std::memcpy(temporaryPath, archivePath, folderLength);
    std::memcpy(temporaryPath + folderLength, TEMPORARY_NAME_TEMPLATE, sizeof TEMPORARY_NAME_TEMPLATE);

    int descriptor = mkstemp(temporaryPath);
    if (descriptor < 0)
        return nullptr;
    // mkstemp makes the file private (0600); the replaced archive keeps the permissions it had.
    struct stat archiveStatus;
    if (stat(archivePath, &archiveStatus) == 0)
        fchmod(descriptor, archiveStatus.st_mode & 07777);
    std::FILE* file = fdopen(descriptor, "wb");
    if (file == nullptr) {
        close(descriptor);
        std::remove(temporaryPath);
    }
    return file;
}

bool FlushFileToDisk(std::FILE* file)
{
    return fsync(fileno(file)) == 0;
}

bool ReplaceFileInOneStep(const char* temporaryPath, const char* archivePath)
{
    return std::rename(temporaryPath, archivePath) == 0;
}
