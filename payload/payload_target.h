// The platform's share of writing payload files: opening a target for writing and creating one
// folder, both given as the extractor builds them (the installation folder followed by a name
// with backslashes).
#pragma once
#include <cstdint>
#include <cstdio>

// Opens path for binary writing, for a file of length bytes that the walk writes next; once they
// are written the file holds what "wb" would have left. A link that stands at path (a symbolic
// link, or a hard link: a file with other names too) is removed first, so that the file written
// is a file of its own, never what the link leads to or shares; a link that can't be removed so
// (a symbolic link under Wine) fails the open. Where no name stands, the file is made new, and a
// name that appears meanwhile fails the open. Windows writes a file that is there over in place
// (cutting it to length first where it is longer) rather than emptying it, which costs more than
// the write itself, so that a write that fails partway leaves old bytes after the new ones; POSIX
// empties it ("wb"). Null on failure.
std::FILE* OpenPayloadFile(const char* path, std::uint64_t length);

// Creates the one folder path, not its parents. False on failure, a folder that exists included.
bool CreatePayloadFolder(const char* path);

// Whether the file at path holds already what the walk writes there, so that the walk may leave
// it as it is: on Windows where the look before the run found it so (safe_file_win32.h's
// NoteRunFile); never on POSIX.
bool PayloadFileIsInPlace(const char* path);
