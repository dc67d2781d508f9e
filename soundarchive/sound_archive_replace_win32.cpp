// Replacing a sound archive on Windows: FlushFileBuffers, then MoveFileExA, which renames over the
// archive in one step and returns once the move has reached the disk (on FAT the driver removes
// the archive and then renames the copy: see sound_archive_file.cpp for what a crash between
// leaves). A scanner that opens the copy just written for a moment is waited out.
#include "sound_archive_replace.h"
#include "safe_file_win32.h"
#include "safe_file_calls_win32.h"

#include <windows.h>
#include <io.h>

#include <cstring>

namespace {

HANDLE HandleOf(std::FILE* file)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
}

}  // namespace

bool ResolveReplaceTarget(const char* archivePath, char* target)
{
    std::size_t length = std::strlen(archivePath);
    if (length >= REPLACE_PATH_BYTES)
        return false;
    std::memcpy(target, archivePath, length + 1);
    return true;
}

// In the program's run, only in a folder that lies where the look saw it (safe_file_win32.h).
std::FILE* OpenArchiveToUpdate(const char* target)
{
    return FolderOfPathIsTheRuns(target) ? std::fopen(target, "r+b") : nullptr;
}

bool MeasureFileBytes(std::FILE* file, std::uint64_t* bytes)
{
    LARGE_INTEGER size;
    HANDLE handle = HandleOf(file);
    if (handle == INVALID_HANDLE_VALUE || !GetFileSizeEx(handle, &size) || size.QuadPart < 0)
        return false;
    *bytes = static_cast<std::uint64_t>(size.QuadPart);
    return true;
}

std::FILE* CreateTemporaryFile(const char* temporaryPath, const char* target)
{
    return FolderOfPathIsTheRuns(temporaryPath) ? CreateNewFile(temporaryPath, target) : nullptr;
}

bool FlushFileToDisk(std::FILE* file)
{
    HANDLE handle = HandleOf(file);
    return handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle) != 0;
}

bool ReplaceFileInOneStep(const char* temporaryPath, const char* target)
{
    for (unsigned attempt = 0;; ++attempt) {
        if (FileCalls().moveFile(temporaryPath, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        if (!IsBriefHold(GetLastError()) || !WaitBeforeRetry(attempt))
            return false;
    }
}

bool ReplaceTargetIsThere(const char* target)
{
    return GetFileAttributesA(target) != INVALID_FILE_ATTRIBUTES;
}

void RemoveTemporaryFile(const char* temporaryPath)
{
    RemoveNameAt(temporaryPath);
}
