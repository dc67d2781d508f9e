// Folders reached without following a link (upgrade-kit's writers, run by root on folders that
// others may write to): the folder of a run is opened once and held (the path above it resolved
// once, its own name not followed if it is a link), and every folder below it is reached from
// that handle one name at a time with O_NOFOLLOW | O_DIRECTORY, so that a folder swapped for a
// link meanwhile, above the held folder or below it, fails the walk or changes nothing instead of
// leading elsewhere. What is then created, renamed or removed is named relative to the folder
// handle the walk ended at, never looked up by its path again; a file is opened only once it is
// known, from a handle that opens nothing (O_PATH), to be a regular file.
#pragma once
#include <string>
#include <sys/stat.h>

// Opens root once and holds it until ReleaseWalkRoot: from then on a path that starts with
// *heldPath (and a '/') is walked from the held folder. *heldPath is a name of the held folder
// itself (/proc/self/fd/N), through which every later look by path reaches that folder whatever
// was renamed since, or root as given where the system has no such names. False with errno when
// root can't be opened as a folder (ELOOP or ENOTDIR: its own name is a link or no folder).
bool HoldWalkRoot(const std::string& root, std::string* heldPath);
void ReleaseWalkRoot();

// The held folder's descriptor, or -1.
int WalkRootFolder();

// The folder that holds path's last component, walked as above (a path not under the held root
// from the folder its last '/' ends, opened as named): a descriptor (the caller closes it), with
// the component in *leaf. -1 with errno on failure (ELOOP or ENOTDIR where a link or a file
// stands for a folder on the way).
int OpenFolderOf(const std::string& path, std::string* leaf);

// How a file's own name may be a symbolic link.
enum class LinkAtName {
    Refused,      // the open fails (ELOOP)
    ReadThrough,  // followed as Windows follows it, with the rights of the held folder's owner,
                  // as is a file of other names too (a hard link to what its owner can't read)
};

// Opens leaf in folder with flags (O_RDONLY, O_WRONLY or O_RDWR; O_NONBLOCK and O_NOCTTY are
// added) only when it is a regular file: what stands there is first reached with O_PATH, which
// opens no device and no FIFO, looked at (fstat), and only a regular file is then opened through
// that very handle. A link read through is followed, as root, with the rights of the held
// folder's owner (or of folder's, with no folder held) along its whole way, and a file it leads
// to outside the held folder is refused (EACCES). *status is the file opened, *throughLink tells
// whether a link was read through. -1 with errno on failure: EINVAL for something that is no
// regular file.
int OpenRegularFileAt(int folder, const char* leaf, int flags, LinkAtName links, struct stat* status,
                      bool* throughLink);

// What a file or folder made in folder (a descriptor) gets, where the process may give it (as
// root): the owner and group of like, the folder's own (from its fstat) when like is null. A
// process that may not leaves the file its own, as any file it writes.
void GiveOwnerOf(int descriptor, int folder, const struct stat* like);
