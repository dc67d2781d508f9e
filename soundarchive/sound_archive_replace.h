// The platform's share of replacing a sound archive in one step: a temporary file in the
// archive's own folder, flushing it to disk, and moving it over the archive.
#pragma once
#include <cstddef>
#include <cstdio>

// Room for any temporary path either platform makes (Windows keeps to MAX_PATH within it).
constexpr std::size_t TEMPORARY_PATH_BYTES = 4096;

// Creates a new, empty file of a name no other file has, in the folder of archivePath, and opens
// it for binary writing. Returns the stream with its path in temporaryPath, or null with nothing
// left behind.
std::FILE* CreateTemporaryFileBeside(const char* archivePath, char* temporaryPath,
                                     std::size_t temporaryPathBytes);

// Makes the bytes already handed to the system (after fflush) reach the disk.
bool FlushFileToDisk(std::FILE* file);

// Puts the closed temporary file in the archive's place in one step: the archive is then either
// wholly old or wholly new.
bool ReplaceFileInOneStep(const char* temporaryPath, const char* archivePath);
