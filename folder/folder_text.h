// Text rules of the installation folder, independent of the platform: the folder taken from the
// game's uninstall command line, and the folder typed into the prompt. Both work on characters of
// an ANSI code page (code_page.h), so that the second byte of a double-byte character is never
// taken for a backslash, a colon or a letter of the marker.
#pragma once
#include "code_page.h"

#include <cstddef>

// Both texts live in buffers of this size (MAX_PATH): at most 259 bytes and a NUL.
constexpr std::size_t FOLDER_BUFFER_BYTES = 260;

// Fills folder (FOLDER_BUFFER_BYTES) with the installation folder named by an uninstall command
// line, or empties it. value is the registry value's buffer of valueBytes bytes, zero-filled before
// the query; a buffer holding no NUL at all names nothing.
void TakeFolderFromUninstallString(const char* value, std::size_t valueBytes, char* folder,
                                   const CodePageLeadBytes& codePage);

// Checks the prompt's answer in folder (FOLDER_BUFFER_BYTES) and makes it end in a backslash. An
// answer enclosed in one pair of double quotes (as a copied path comes) is taken without them.
// Returns false, with folder emptied, for an answer that can't be used: an empty one (also inside
// its quotes), one that leaves no room for the backslash, or one that ends in half a character.
bool CompletePromptedFolder(char* folder, const CodePageLeadBytes& codePage);
