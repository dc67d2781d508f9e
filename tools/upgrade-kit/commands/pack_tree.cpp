// upgrade-kit pack's walk of a folder tree: the files an image carries, and what it sets aside
// (--exclude, metadata, leftovers, names the program could not write).
#include "pack_parts.h"
#include "kit_files.h"
#include "payload_record.h"
#include "payload_rules.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <filesystem>
#include <fnmatch.h>
#include <strings.h>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// On POSIX a file name may hold a backslash, which the image could not tell from a separator.
bool MakeRecordName(const fs::path& root, const fs::path& path, TreeFile* file, std::string* error)
{
    file->name.clear();
    for (const fs::path& component : path.lexically_relative(root)) {
        std::string text = component.string();
        if (text.find('\\') != std::string::npos) {
            *error = ShowName(path.string()) + ": a file or folder name holding a backslash";
            return false;
        }
        if (!file->name.empty())
            file->name.push_back('\\');
        file->name += text;
    }
    PayloadNameProblem problem = CheckPayloadName(file->name.data(), file->name.size());
    if (problem != PayloadNameProblem::None) {
        *error = ShowName(path.string()) + ": " + DescribePayloadNameProblem(problem);
        return false;
    }
    if (const char* archive = PlanArchiveNamed(file->name)) {
        *error = path.string() + ": " + DescribePlanArchiveInPayload(file->name, archive);
        return false;
    }
    std::size_t cut = file->name.rfind('\\');
    file->folder = cut == std::string::npos ? std::string() : file->name.substr(0, cut);
    file->leaf = cut == std::string::npos ? file->name : file->name.substr(cut + 1);
    return true;
}

// "" when a folder's own name is one the program can write; otherwise why not, naming the folder
// once for everything in it.
std::string FolderNameRefusal(const fs::path& path)
{
    std::string leaf = path.filename().string();
    std::string problem;
    if (leaf.find('\\') != std::string::npos)
        problem = "a file or folder name holding a backslash";
    else if (PayloadNameProblem found = CheckPayloadName(leaf.data(), leaf.size()); found != PayloadNameProblem::None)
        problem = DescribePayloadNameProblem(found);
    return problem.empty() ? "" : ShowName(path.string()) + ": a folder, with everything in it: " + problem;
}

// Files and folders that tools and desktops leave in a tree, which no game's folder should get.
const char* const METADATA_NAMES[] = {".git", ".svn", ".hg", ".DS_Store", "Thumbs.db", "desktop.ini", "__MACOSX"};

bool IsMetadata(const fs::path& path)
{
    std::string leaf = path.filename().string();
    for (const char* name : METADATA_NAMES) {
        if (strcasecmp(leaf.c_str(), name) == 0)
            return true;
    }
    return false;
}

// Whether every byte of a name is printable ASCII, the only characters that reach every player's
// Windows as the same name.
bool IsPrintableAscii(const std::string& name)
{
    for (char c : name) {
        if (c < 0x20 || c > 0x7E)
            return false;
    }
    return true;
}

}  // namespace

// What editors and tools leave beside the files they change: backups, swap and lock files,
// merge and patch leftovers. Matched against an entry's own name, in any case.
const char* const LEFTOVER_PATTERNS[] = {"*~", "*.bak", "*.swp", ".#*", "#*#", "*.orig", "*.rej"};

const char* LeftoverPattern(const fs::path& path)
{
    std::string leaf = path.filename().string();
    for (const char* pattern : LEFTOVER_PATTERNS) {
        if (fnmatch(pattern, leaf.c_str(), FNM_CASEFOLD) == 0)
            return pattern;
    }
    return nullptr;
}

bool IsExcluded(const std::string& relative, TreeWalk* walk)
{
    bool excluded = false;
    for (std::size_t i = 0; i < walk->patterns.size(); ++i) {
        if (fnmatch(walk->patterns[i].c_str(), relative.c_str(), 0) == 0) {
            walk->patternUsed[i] = true;
            excluded = true;
        }
    }
    return excluded;
}

// Folders are skipped (the image has no folder records); links are refused rather than followed,
// since what they point at may lie outside the tree. An entry set aside (setAside) is not walked
// into.
bool AddTreeEntry(const fs::path& root, const fs::directory_entry& entry, TreeWalk* walk,
                  std::vector<TreeFile>* files, std::vector<fs::path>* folders, bool* setAside,
                  std::string* error)
{
    std::string relative = entry.path().lexically_relative(root).generic_string();
    *setAside = true;
    if (IsExcluded(relative, walk)) {
        walk->excluded.push_back(relative);
        return true;
    }
    if (IsMetadata(entry.path())) {
        walk->metadata.push_back(relative);
        return true;
    }
    if (LeftoverPattern(entry.path()) != nullptr) {
        walk->leftovers.push_back(relative);
        return true;
    }
    std::error_code code;
    fs::file_status status = entry.symlink_status(code);
    if (code) {
        *error = entry.path().string() + ": " + code.message();
        return false;
    }
    // A folder of such a name is named once, for everything below it.
    if (!IsPrintableAscii(entry.path().filename().string())) {
        walk->foreignNames.push_back(relative + (fs::is_directory(status) ? "/" : ""));
        return true;
    }
    if (fs::is_directory(status)) {
        std::string refusal = FolderNameRefusal(entry.path());
        if (!refusal.empty()) {
            walk->refusedNames.push_back(refusal);
            return true;
        }
        *setAside = false;
        folders->push_back(entry.path().lexically_relative(root));
        return true;
    }
    *setAside = false;
    if (fs::is_symlink(status) || !fs::is_regular_file(status)) {
        walk->refusedNames.push_back(ShowName(entry.path().string()) + ": not a regular file or folder");
        return true;
    }
    TreeFile file;
    file.path = entry.path();
    file.size = entry.file_size(code);
    if (code) {
        *error = entry.path().string() + ": " + code.message();
        return false;
    }
    std::string refusal;
    if (!MakeRecordName(root, entry.path(), &file, &refusal)) {
        walk->refusedNames.push_back(refusal);
        return true;
    }
    files->push_back(file);
    return true;
}

bool CollectTreeFiles(const fs::path& root, TreeWalk* walk, std::vector<TreeFile>* files,
                      std::vector<fs::path>* folders, std::string* error)
{
    std::error_code code;
    if (!fs::is_directory(root, code)) {
        *error = root.string() + ": not a folder";
        return false;
    }
    fs::recursive_directory_iterator it(root, code), end;
    while (!code && it != end) {
        bool setAside;
        if (!AddTreeEntry(root, *it, walk, files, folders, &setAside, error))
            return false;
        if (setAside)
            it.disable_recursion_pending();
        it.increment(code);
    }
    if (code) {
        *error = root.string() + ": " + code.message();
        return false;
    }
    std::sort(walk->excluded.begin(), walk->excluded.end());
    std::sort(walk->metadata.begin(), walk->metadata.end());
    std::sort(walk->leftovers.begin(), walk->leftovers.end());
    std::sort(walk->foreignNames.begin(), walk->foreignNames.end());
    std::sort(walk->refusedNames.begin(), walk->refusedNames.end());
    if (!walk->metadata.empty() || !walk->leftovers.empty() || !walk->foreignNames.empty() ||
        !walk->refusedNames.empty()) {
        *error = DescribeRefusedTree(root, *walk);
        return false;
    }
    if (files->empty()) {
        *error = root.string() + ": no files to pack (an empty folder tree" +
                 (walk->excluded.empty() ? ")" : ", once --exclude has left out what it matches)");
        return false;
    }
    return true;
}

// The folders that hold no file anywhere below them, each topmost one only.
std::vector<std::string> EmptyFolders(const std::vector<TreeFile>& files,
                                      const std::vector<fs::path>& folders)
{
    std::set<std::string> holding;
    for (const TreeFile& file : files) {
        for (std::string folder = file.folder; !folder.empty(); folder = PayloadFolderOf(folder))
            holding.insert(folder);
    }
    std::set<std::string> empty;
    for (const fs::path& folder : folders) {
        std::string name;
        for (const fs::path& component : folder)
            name += (name.empty() ? "" : "\\") + component.string();
        if (holding.count(name) == 0 && empty.count(PayloadFolderOf(name)) == 0)
            empty.insert(name);
    }
    std::vector<std::string> topmost;
    for (const std::string& name : empty) {
        if (empty.count(PayloadFolderOf(name)) == 0)
            topmost.push_back(name);
    }
    return topmost;
}

bool PackOrder(const TreeFile& a, const TreeFile& b)
{
    if (a.folder != b.folder)
        return a.folder < b.folder;
    return a.leaf < b.leaf;
}
