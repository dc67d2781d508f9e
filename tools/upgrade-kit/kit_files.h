// Whole-file reads and writes for upgrade-kit's commands, with messages that name the user's file.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// Reads the whole file. False, with "PATH: reason" in error, when it can't be opened or read;
// a folder given as the file counts as one that can't be read.
bool ReadWholeFile(const std::string& path, std::vector<unsigned char>* bytes, std::string* error);

// Writes size bytes as the whole file at path, created or replaced. On any failure (the write,
// the final flush or the close) the file is removed, so that no partial file stays behind, and
// error holds "PATH: reason".
bool WriteWholeFile(const std::string& path, const void* bytes, std::size_t size, std::string* error);

// For a file that is not a valid payload image: what it is instead when its first bytes tell (a
// program, a recording), "" otherwise. Only asked after the image has failed its checks, since a
// valid image may well begin with a name like "MZ.txt".
std::string DescribeWrongKindOfImage(const std::vector<unsigned char>& bytes);
