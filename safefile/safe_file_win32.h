// Names that someone else may have put where the upgrade writes (the program runs elevated, in a
// folder that others may be able to write to): a hard or symbolic link, a folder, a FIFO. Nothing
// here writes through a link or removes what a link leads to. These are the program's (Windows);
// upgrade-kit's writers on POSIX reach each name through a folder handle (folder_walk_posix.h).
#pragma once
#include <cstdint>
#include <cstdio>

// Removes whatever name stands at path, a file or a hard or symbolic link, never what a link
// leads to. True when nothing stands there afterwards. A folder is not removed (false). Under
// Wine, which shows a symbolic link as the file it leads to and would remove that file with it, a
// name whose file goes by another name is not removed either (false).
bool RemoveNameAt(const char* path);

// Removes a link that stands at path: a symbolic link (never what it leads to), or a name of a file
// that has other names too (a hard link, whose file keeps them), so that a file written there next
// is a file of its own. A file of this one name there, or nothing, stays as it is. False when a
// link stands there that can't be removed that way (under Wine, as above).
bool RemoveLinkAt(const char* path);

// Creates path as a new, empty file and opens it for binary writing: null when anything stands
// there, whatever it is. (like is the file it stands for; Windows gives the new file nothing of it.)
std::FILE* CreateNewFile(const char* path, const char* like);

// Windows: opens path for writing length bytes in binary from its start, so that once they are
// written the file holds what "wb" would have left (created, or emptied and written), but only
// ever a file of this one name: a link there is removed and the file made new, and a name behind
// which Wine hides a symbolic link fails. A file there is written over in place, and cut to length
// first where it is longer; a write that fails partway leaves the old bytes after the new ones. A
// file whose reparse point is a filter's (compressed, deduplicated, a cloud file) is emptied and
// written through the filter, as "wb" writes it; a hidden or system file is rewritten as any. In a
// case-sensitive folder the file of this name in another case is the one opened. (apply's own is
// OpenPayloadFile on POSIX.)
std::FILE* OpenFileToRewrite(const char* path, std::uint64_t length);

// Windows: creates the one folder path, not its parents, as CreateDirectoryA does. In a
// case-sensitive folder (made so from WSL) where a name that differs only in case stands already,
// false, rather than a second folder of one name beside the game's.
bool CreateFolderOfItsOwnName(const char* path);
