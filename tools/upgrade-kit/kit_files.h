// Whole-file reads and writes for upgrade-kit's commands, with messages that name the user's file.
#pragma once
#include "payload_record.h"

#include <cstddef>
#include <string>
#include <vector>

// Reads the whole file. False, with "PATH: reason" in error, when it can't be opened or read;
// a folder given as the file counts as one that can't be read.
bool ReadWholeFile(const std::string& path, std::vector<unsigned char>* bytes, std::string* error);

// Why a path given as a folder can't be used as one: "no such folder", or "not a folder" for
// something else there; "" for a folder.
std::string NotAFolder(const std::string& path);

// "a folder, not a file" when path is a folder, "" otherwise: for the commands that open a file
// whose own errors would not say so.
std::string FolderNotFile(const std::string& path);

// Writes size bytes as the whole file at path, created or replaced. On any failure (the write,
// the final flush or the close) the file is removed, so that no partial file stays behind, and
// error holds "PATH: reason".
bool WriteWholeFile(const std::string& path, const void* bytes, std::size_t size, std::string* error);

// Reads a payload image and checks it whole (CheckPayloadImage) before anything of it is used.
// False with "PATH: reason" in error: the offset and reason of a malformed image, or what the
// file is instead (a program, a recording).
bool ReadPayloadImage(const std::string& path, std::vector<unsigned char>* image,
                      std::vector<PayloadRecord>* records, std::string* error);
