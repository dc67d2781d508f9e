// The parts of upgrade-kit pack: the walk of the tree into the files an image carries, the
// refusals of a tree the program could not install faithfully, and the writing of the image.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct TreeFile {
    std::string name;    // relative to the tree, backslashes between folders
    std::string folder;  // the part of name before its last backslash, "" at the top
    std::string leaf;    // the part after it
    std::filesystem::path path;
    std::uint64_t size;
};

// What the walk of the tree sets aside: the paths --exclude leaves out, the metadata and leftovers
// it finds, and the names it refuses, each relative to the tree with / between folders, topmost
// only (nothing below is walked). Every case is collected, so that one run names them all.
struct TreeWalk {
    std::vector<std::string> patterns;
    std::vector<bool> patternUsed;
    std::vector<std::string> excluded;
    std::vector<std::string> metadata;
    std::vector<std::string> leftovers;
    std::vector<std::string> foreignNames;  // a folder's ends in '/'
    std::vector<std::string> refusedNames;  // "path: reason"
};

// Walks the tree at root into files (and the folders seen), setting aside what --exclude leaves
// out; false with every refused case named in error.
bool CollectTreeFiles(const std::filesystem::path& root, TreeWalk* walk, std::vector<TreeFile>* files,
                      std::vector<std::filesystem::path>* folders, std::string* error);
// The folders that hold no file anywhere below them, each topmost one only.
std::vector<std::string> EmptyFolders(const std::vector<TreeFile>& files,
                                      const std::vector<std::filesystem::path>& folders);
// The image's order: a folder's files together, by folder name and then by file name.
bool PackOrder(const TreeFile& a, const TreeFile& b);

// The pattern of what editors and tools leave behind (backups, swap and lock files, merge and
// patch leftovers) that an entry's own name matches, in any case; null for none.
const char* LeftoverPattern(const std::filesystem::path& path);

// A pattern as it would be typed in a shell: quoted when it holds anything the shell would read.
std::string ShellWord(const std::string& text);
// Every case the walk refused, in one message: each kind of fault with its reason and the way out.
std::string DescribeRefusedTree(const std::filesystem::path& root, const TreeWalk& walk);
// The image must not be written into the tree it is packed from: the next pack would take it in.
bool OutputOutsideTree(const std::filesystem::path& root, const std::string& imagePath, std::string* error);
bool CheckNameClashes(const std::filesystem::path& root, const std::vector<TreeFile>& files,
                      std::string* error);
// Each record's size fits its 32-bit field, and the image a size the extractor takes.
bool CheckSizes(const std::vector<TreeFile>& files, std::string* error);

// Written beside the image and renamed over it only when whole, so that a failure leaves no
// image behind and an older one untouched. Messages name the image, never the file beside it.
bool WriteImage(const std::vector<TreeFile>& files, const std::string& imagePath, std::string* error);
