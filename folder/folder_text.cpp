// The installation folder's text rules: see folder_text.h.
#include "folder_text.h"

#include <cstring>

namespace {

const char UNINSTALL_MARKER[] = "Uninst.isu";
const std::size_t UNINSTALL_MARKER_LENGTH = sizeof UNINSTALL_MARKER - 1;

}  // namespace

// The command line names "...X:\path\Uninst.isu" followed by exactly one character, normally the
// closing quote. The folder runs from the drive letter of the last colon before the marker up to
// the character before the marker.
void TakeFolderFromUninstallString(const char* value, std::size_t valueBytes, char* folder)
{
    folder[0] = '\0';

    std::size_t length = strnlen(value, valueBytes);
    if (length == valueBytes || length >= FOLDER_BUFFER_BYTES)
        return;
    if (length < UNINSTALL_MARKER_LENGTH + 2)
        return;

    std::size_t marker = length - (UNINSTALL_MARKER_LENGTH + 1);
    if (std::memcmp(value + marker, UNINSTALL_MARKER, UNINSTALL_MARKER_LENGTH) != 0)
        return;

    // Position 0 is never a colon that counts: a drive letter must stand before it.
    for (std::size_t colon = marker - 1; colon >= 1; --colon) {
        if (value[colon] != ':')
            continue;
        std::size_t start = colon - 1;
        std::size_t count = marker - start;
        std::memcpy(folder, value + start, count);
        folder[count] = '\0';
        return;
    }
}

bool CompletePromptedFolder(char* folder)
{
    std::size_t length = strnlen(folder, FOLDER_BUFFER_BYTES);
    if (length == 0 || length == FOLDER_BUFFER_BYTES) {
        folder[0] = '\0';
        return false;
    }
    if (folder[length - 1] == '\\')
        return true;
    // The backslash and the NUL must both fit.
    if (length + 2 > FOLDER_BUFFER_BYTES) {
        folder[0] = '\0';
        return false;
    }
    folder[length] = '\\';
    folder[length + 1] = '\0';
    return true;
}
