// Replacing a sound archive on Windows: GetTempFileNameA beside it, FlushFileBuffers, and
// MoveFileExA, which renames over the archive in one step.
#include "sound_archive_replace.h"

#include <windows.h>
#include <io.h>

#include <cstring>

namespace {

const char TEMPORARY_PREFIX[] = "~sa";

// The folder part of path, up to its last separator; "." for a bare name. Returns false when it
// doesn't fit folder (MAX_PATH bytes).
bool TakeFolder(const char* path, char* folder)
{
    const char* separator = nullptr;
    for (const char* at = path; *at != '\0'; ++at) {
        if (*at == '\\' || *at == '/')
            separator = at;
    }
    if (separator == nullptr) {
        std::strcpy(folder, ".");
        return true;
    }
    std::size_t length = static_cast<std::size_t>(separator - path) + 1;
    if (length >= MAX_PATH)
        return false;
    std::memcpy(folder, path, length);
    folder[length] = '\0';
    return true;
}

}  // namespace

std::FILE* CreateTemporaryFileBeside(const char* archivePath, char* temporaryPath,
                                     std::size_t temporaryPathBytes)
{
    char folder[MAX_PATH];
    if (temporaryPathBytes < MAX_PATH || !TakeFolder(archivePath, folder))
        return nullptr;
    // With 0 it picks a free name and creates the file, so no other file is ever overwritten. It
    // refuses a folder longer than MAX_PATH - 14 characters, which leaves room for the name.
    if (GetTempFileNameA(folder, TEMPORARY_PREFIX, 0, temporaryPath) == 0)
        return nullptr;
    std::FILE* file = std::fopen(temporaryPath, "wb");
    if (file == nullptr)
        DeleteFileA(temporaryPath);
    return file;
}

bool FlushFileToDisk(std::FILE* file)
{
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    return handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle) != 0;
}

bool ReplaceFileInOneStep(const char* temporaryPath, const char* archivePath)
{
    return MoveFileExA(temporaryPath, archivePath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}
