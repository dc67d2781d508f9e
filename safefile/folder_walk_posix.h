// Folders reached without following a link (upgrade-kit's writers, run by root on folders that
// others may write to): the folder given is opened as the user named it, and every folder below it
// one name at a time, relative to the one above, with O_NOFOLLOW | O_DIRECTORY, so that a folder
// swapped for a link meanwhile fails the walk instead of leading elsewhere. What is then created,
// renamed or removed is named relative to the folder handle the walk ended at, never looked up by
// its path again.
#pragma once
#include <string>
#include <sys/stat.h>

// From now on a path below root (a native folder) is walked from root; other paths from the
// folder their last '/' ends, opened as named. "" forgets the root.
void SetWalkRoot(const std::string& root);

// The folder that holds path's last component, walked as above: a descriptor (the caller closes
// it), with the component in *leaf. -1 with errno on failure (ELOOP or ENOTDIR where a link or a
// file stands for a folder on the way).
int OpenFolderOf(const std::string& path, std::string* leaf);

// What a file or folder made in folder (a descriptor) gets, where the process may give it (as
// root): the owner and group of like, the folder's own when like is null. A process that may not
// leaves the file its own, as any file it writes.
void GiveOwnerOf(int descriptor, int folder, const struct stat* like);
