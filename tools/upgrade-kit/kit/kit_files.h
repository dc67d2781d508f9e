// Whole-file reads and writes for upgrade-kit's commands, with messages that name the user's file.
#pragma once
#include "payload_record.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Opens path for reading only when it is a regular file, judged on the open file (fstat): a FIFO,
// a device or a socket is refused at once, never waited on. *fd and *size (the file's length
// then) on success; false with "PATH: reason" in error otherwise ("a folder, not a file", "not a
// regular file (a FIFO)", the system's reason).
bool OpenRegularFile(const std::string& path, int* fd, std::uint64_t* size, std::string* error);

// Reads the whole of an open regular file of size bytes into *bytes, allocating no more than that:
// a file that changes length while it is read, or that is too large for memory, is an error.
bool ReadOpenFile(const std::string& path, int fd, std::uint64_t size, std::vector<unsigned char>* bytes,
                  std::string* error);

// Reads the whole file (OpenRegularFile, then ReadOpenFile). False, with "PATH: reason" in error,
// when it can't be opened or read, or is no regular file.
bool ReadWholeFile(const std::string& path, std::vector<unsigned char>* bytes, std::string* error);

// Why a path given as a folder can't be used as one: "no such folder", or "not a folder" for
// something else there; "" for a folder.
std::string NotAFolder(const std::string& path);

// "a folder, not a file" when path is a folder, "" otherwise: for the commands that open a file
// whose own errors would not say so.
std::string FolderNotFile(const std::string& path);

// Whether a command's named output stands in the way of being written: "PATH: not a regular file
// (a FIFO); it was not replaced" for anything there but a regular file or a symbolic link (which
// is replaced as a name, never followed); "" otherwise. Every command that writes a named output
// asks it before it writes and once more before it moves its file into place.
std::string OutputInTheWay(const std::string& path);

// Moves the file at partial over path, the command's output, only while what stands at path is
// what OutputInTheWay lets through; nothing there, it stays so until the move (a name that
// appears meanwhile fails it). False with errno (EEXIST, or EINVAL for something in the way).
bool MoveOutputIntoPlace(const std::string& partial, const std::string& path);

// Writes size bytes as the whole file at path, created or replaced; a symbolic link or anything
// but a regular file standing there fails, never written through. On any failure (the write,
// the final flush or the close) the file is removed, so that no partial file stays behind, and
// error holds "PATH: reason". Only a regular file there is opened (looked at first, through a
// handle that opens nothing), and something else is refused as OutputInTheWay refuses it.
bool WriteWholeFile(const std::string& path, const void* bytes, std::size_t size, std::string* error);

// Writes size bytes as a new file at relative (with '/') under the folder dir, making the folders
// on the way: each folder below dir is made and opened relative to the one above without
// following a link, and the file created new (O_EXCL | O_NOFOLLOW) in the last, so that a name
// swapped for a link meanwhile (by whoever else may write into dir) fails the write instead of
// leading outside. False with "PATH: reason" in error.
bool WriteNewFileUnder(const std::string& dir, const std::string& relative, const void* bytes, std::size_t size,
                       std::string* error);

// The folders of relative (with '/') below dir, made when missing and reached as above: the
// last one's descriptor (the caller closes it), or -1 with "PATH: reason" in error.
int OpenFoldersUnder(const std::string& dir, const std::string& folders, std::string* error);
bool MakeFoldersUnder(const std::string& dir, const std::string& folders, std::string* error);

// Reads a payload image and checks it whole (CheckPayloadImage) before anything of it is used.
// False with "PATH: reason" in error: the offset and reason of a malformed image, or what the
// file is instead (a program, a recording).
bool ReadPayloadImage(const std::string& path, std::vector<unsigned char>* image,
                      std::vector<PayloadRecord>* records, std::string* error);
