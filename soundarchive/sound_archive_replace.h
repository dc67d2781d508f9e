// The platform's share of replacing a sound archive in one step: the file that is really replaced,
// measuring it, a temporary file beside it, flushing that to disk, and moving it over the archive.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Room for any path either platform replaces (Windows keeps to MAX_PATH within it).
constexpr std::size_t REPLACE_PATH_BYTES = 4096;

// The name that replacing archivePath puts the new content at: the path itself, a link there
// replaced as Windows replaces it. On POSIX its folder is reached here, once, without following a
// link (folder_walk_posix.h), and the calls below for the archive and its temporary name go through
// that folder's handle until the next call. False when it doesn't fit target (REPLACE_PATH_BYTES)
// or its folder can't be reached.
bool ResolveReplaceTarget(const char* archivePath, char* target);

// Opens the archive at target for reading and writing ("r+b"): a missing or unwritable one fails,
// and nothing is created in its place. On POSIX only a regular file is opened, and a FIFO never
// waited on. Null on failure.
std::FILE* OpenArchiveToUpdate(const char* target);

// The length of the open file in 64 bits, whatever the stream's own offsets can hold.
bool MeasureFileBytes(std::FILE* file, std::uint64_t* bytes);

// Creates temporaryPath new for binary writing; fails when anything stands there (RemoveTemporaryFile
// clears the name first). On POSIX the file gets the permissions, owner and group of target where
// it can (a link's target's permissions, and its folder's owner and group). Null on failure.
std::FILE* CreateTemporaryFile(const char* temporaryPath, const char* target);

// Makes the bytes already handed to the system (after fflush) reach the disk.
bool FlushFileToDisk(std::FILE* file);

// Puts the closed temporary file in target's place in one step: target is then either wholly old
// or wholly new, and the move itself reaches the disk.
bool ReplaceFileInOneStep(const char* temporaryPath, const char* target);

// Whether something stands at target, the archive's own name. A copy at the temporary name is only
// removed while it does: where the archive is gone, the copy may be the one good one left.
bool ReplaceTargetIsThere(const char* target);

// Removes whatever name stands at temporaryPath: a leftover of an interrupted run, or a hard or
// symbolic link that someone put there, whose file is never written or removed (safe_file_win32.h). A
// folder there stays, and so does a link that can't be removed without what it leads to; the
// creation then fails.
void RemoveTemporaryFile(const char* temporaryPath);
