// Text rules of the installation folder, independent of the platform: the folder taken from the
// game's uninstall command line, and the folder typed into the prompt.
#pragma once
#include <cstddef>

// Both texts live in buffers of this size (MAX_PATH): at most 259 characters and a NUL.
constexpr std::size_t FOLDER_BUFFER_BYTES = 260;

// Fills folder (FOLDER_BUFFER_BYTES) with the installation folder named by an uninstall command
// line, or empties it. value is the registry value's buffer of valueBytes bytes, zero-filled before
// the query; a buffer holding no NUL at all names nothing.
void TakeFolderFromUninstallString(const char* value, std::size_t valueBytes, char* folder);

// Checks the prompt's answer in folder (FOLDER_BUFFER_BYTES) and makes it end in a backslash.
// Returns false, with folder emptied, for an answer that can't be used: an empty one, or one that
// leaves no room for the backslash.
bool CompletePromptedFolder(char* folder);
