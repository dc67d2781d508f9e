// Names that someone else may have put where the upgrade writes (the program runs elevated, in a
// folder that others may be able to write to): a hard or symbolic link, a folder, a FIFO. Nothing
// here writes through a link or removes what a link leads to. These are the program's (Windows);
// upgrade-kit's writers on POSIX reach each name through a folder handle (folder_walk_posix.h).
#pragma once
#include <cstddef>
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

// What the writes learn about a folder (its resolved name, its case rule, whether it is the run's)
// is kept per thread, so that several threads may write files at once, each in its own folders;
// a thread that wrote ends with this, which lets its share go. Folders are made on one thread.
void EndFileWritesOnThisThread();

// Whether two paths name one file as the file system compares names (by code unit, without regard
// to case); false where Vista's calls are missing.
bool IsSameFileName(const wchar_t* a, std::size_t aLength, const wchar_t* b, std::size_t bLength);

// Windows: creates the one folder path, not its parents, as CreateDirectoryA does. In a
// case-sensitive folder (made so from WSL) where a name that differs only in case stands already,
// false, rather than a second folder of one name beside the game's.
bool CreateFolderOfItsOwnName(const char* path);

// What the look before the run shares with the writes (Windows): the same opens, through the same
// calls, so that the look meets what the writes will meet.

// The forms of a resolved path, in the order they are tried: with its drive letter, then, on a
// volume without one in the mount manager (RAM disks, image mounts), the volume's device name.
const unsigned RESOLVED_FORMS = 2;

// Opens a folder as it is reached (through any link on the way), for looking at it.
void* OpenFolderToLook(const char* path);

// The resolved path of what handle is open on (after every link on its way) in form
// (0 .. RESOLVED_FORMS-1), without "\\?\" and without a separator at its end, in resolved (1024
// characters): its length, 0 where this volume doesn't answer that form.
std::size_t ResolvedPathOf(void* handle, unsigned form, wchar_t* resolved);

// Whether resolved lies at or under folder (both resolved paths of one form), as the file system
// compares names.
bool ResolvedPathLiesUnder(const wchar_t* resolved, std::size_t length, const wchar_t* folder,
                           std::size_t folderLength);

// Opens the file at path with the access and sharing that OpenFileToRewrite's rewrite uses (a
// file held by another program without sharing writes, or a running program's or loaded DLL's
// image, refuses it), the name itself rather than what a link leads to; a brief hold is waited
// out. INVALID_HANDLE_VALUE with the last error where it fails.
void* OpenFileAsTheRewrite(const char* path);

// The look's note of each payload file of the run that it looks at, at path (as the writes will
// name it): whether it holds already the bytes the run writes there (a file of this one name, of
// their length, every byte the same), so that its write leaves it as it is rather than write the
// same bytes over it. Outside a run nothing is noted.
void NoteRunFile(const char* path, bool holdsItsData);

// A name of the run's payload may name, by another spelling, a file that another of its names
// names (an 8.3 alias, a name whose case the file system folds by its own table): which bytes that
// file ends with depends on both writes, so no file is left in place in this run.
void NoteRunNameMayBeAnother();

// Whether the run's write of path may leave the file as it is: the look found it holding its
// data, and no other name of the run's is the same file.
bool RunFileIsInPlace(const char* path);

// Whether the file open at handle, opened by path, stands at path's own name, as the rewrite asks
// before it writes: a name that leads to a file of another name (a short 8.3 alias; under Wine, a
// symbolic link) is refused by the rewrite. True where Vista's calls are missing, as the rewrite
// doesn't ask there.
bool IsOpenFileAtItsOwnName(void* handle, const char* path);

// Opens the file at path as OpenFileAsTheRewrite does, with read access besides, for a look at its
// bytes; a hold is not waited out. INVALID_HANDLE_VALUE where it is refused (a holder may share
// writes but not reads): the rewrite's own open tells then.
void* OpenFileAsTheRewriteToRead(const char* path);

// Whether the open file (opened with DELETE) may lose its name now. A file that another process
// has mapped (its handle since closed), or holds as a running image, refuses it, and so refuses
// being cut shorter (ERROR_USER_MAPPED_FILE) and a move over it: no other call tells it.
bool MayLoseItsName(void* handle);

// The run: from BeginRunBelow to EndRunBelow the writes go only into folders whose resolved
// path lies under root's (the run's installation folder); a folder that resolves elsewhere (a link
// put in place of a folder since the look) is refused, not written through. Folders held with
// HoldFolderForTheRun, and the folders the writes make, stay open without sharing their deletion
// until EndRunBelow, so that none can be renamed, removed or replaced by a link meanwhile. A caller
// that has just resolved root gives its resolved path in the drive letter's form (resolved, length:
// as ResolvedPathOf gives form 0), which root is then not opened for again; otherwise root is
// resolved here, in the device's form only where the drive letter's fails (a folder below a root
// that has a drive letter's name has one too, or lies on another volume and so not below it).
void BeginRunBelow(const char* root, const wchar_t* resolved = nullptr, std::size_t length = 0);
bool HoldFolderForTheRun(const char* path);
void EndRunBelow();

// Whether the folder that path lies in is one the run may write in (always, outside a run).
bool FolderOfPathIsTheRuns(const char* path);
