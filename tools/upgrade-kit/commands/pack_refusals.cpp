// upgrade-kit pack's refusals: a tree, a place for the image or a size the program could not
// take, each named with the way out.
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

// The extractor reads the image's size as a signed 32-bit number.
const std::uint64_t IMAGE_MAX_BYTES = 0x7FFFFFFF;
const std::uint64_t RECORD_DATA_MAX_BYTES = 0xFFFFFFFF;

// Names every piece of metadata, and the --exclude options that would leave all of it out.
std::string DescribeMetadata(const fs::path& root, const std::vector<std::string>& metadata)
{
    std::string found, advice;
    std::set<std::string> patterns;
    for (const std::string& relative : metadata) {
        found += (found.empty() ? "" : ", ") + ShowName(relative);
        std::string leaf = fs::path(relative).filename().string();
        std::string pattern = relative == leaf ? leaf : "*/" + leaf;
        if (patterns.insert(pattern).second)
            advice += " --exclude " + ShellWord(pattern);
    }
    return root.string() + ": holds version-control or desktop metadata, which the upgrade would "
           "install into the game's folder: " + found + "; leave it out with" + advice;
}

// Names what editors and tools left behind, and the --exclude options that leave all of it out.
std::string DescribeLeftovers(const fs::path& root, const std::vector<std::string>& leftovers)
{
    std::string found, advice;
    std::set<std::string> patterns;
    for (const std::string& relative : leftovers) {
        found += (found.empty() ? "" : ", ") + ShowName(relative);
        // --exclude tells case, so the pattern takes the ending in the name's own case; * crosses
        // folders, so a pattern that begins with one matches at any depth, the others a name at
        // the top only.
        std::string pattern = LeftoverPattern(relative);
        std::string leaf = fs::path(relative).filename().string();
        if (pattern[0] == '*')
            pattern = "*" + leaf.substr(leaf.size() - (pattern.size() - 1));
        else if (relative.find('/') != std::string::npos)
            pattern = "*/" + pattern;
        if (patterns.insert(pattern).second)
            advice += " --exclude " + ShellWord(pattern);
    }
    return root.string() + ": holds what editors and tools leave behind (backups, swap, lock and "
           "merge files), which the upgrade would install into the game's folder: " + found +
           "; leave it out with" + advice;
}

// Names every name outside printable ASCII (a folder once, for all below it), why, and the way out.
std::string DescribeForeignNames(const fs::path& root, const std::vector<std::string>& names)
{
    std::string found;
    for (const std::string& name : names) {
        bool folder = name.back() == '/';
        found += "\n  " + ShowName(folder ? name.substr(0, name.size() - 1) : name) +
                 (folder ? " (a folder: its name, for everything in it)" : "");
    }
    return root.string() + ": " + std::to_string(names.size()) +
           (names.size() == 1 ? " name holds" : " names hold") +
           " a character outside printable ASCII. The players' Windows read a name byte by byte "
           "in their own code page (1252 in Western Europe, 1251 in Russia, 932 in Japan), so such "
           "a name would be written as other characters on each of them, or not at all. Rename "
           "each to printable ASCII, or leave it out with --exclude:" + found;
}

}  // namespace

// A pattern as it would be typed in a shell: quoted when it holds anything the shell would read.
std::string ShellWord(const std::string& text)
{
    if (text.find_first_of("*?[]'\" \\$`!&;|<>()~#") == std::string::npos)
        return text;
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Every case the walk refused, in one message: each kind of fault with its reason and the way out.
std::string DescribeRefusedTree(const fs::path& root, const TreeWalk& walk)
{
    std::vector<std::string> parts;
    if (!walk.metadata.empty())
        parts.push_back(DescribeMetadata(root, walk.metadata));
    if (!walk.leftovers.empty())
        parts.push_back(DescribeLeftovers(root, walk.leftovers));
    if (!walk.foreignNames.empty())
        parts.push_back(DescribeForeignNames(root, walk.foreignNames));
    for (const std::string& refused : walk.refusedNames)
        parts.push_back(refused);
    std::string message;
    for (const std::string& part : parts)
        message += (message.empty() ? "" : "\n") + part;
    return message;
}

// The image must not be written into the tree it is packed from: the next pack would take it in.
bool OutputOutsideTree(const fs::path& root, const std::string& imagePath, std::string* error)
{
    std::error_code code;
    fs::path tree = fs::weakly_canonical(fs::absolute(root, code), code);
    fs::path image = fs::weakly_canonical(fs::absolute(imagePath, code), code);
    if (code) {
        *error = imagePath + ": " + code.message();
        return false;
    }
    fs::path relative = image.lexically_relative(tree);
    if (!relative.empty() && *relative.begin() != "..") {
        *error = imagePath + ": inside the tree it would be packed from (" + root.string() +
                 "); write the image elsewhere";
        return false;
    }
    return true;
}

bool CheckNameClashes(const fs::path& root, const std::vector<TreeFile>& files, std::string* error)
{
    std::vector<std::string> names;
    for (const TreeFile& file : files)
        names.push_back(file.name);
    PayloadNameClash clash;
    if (!FindPayloadNameClash(names, &clash))
        return true;
    *error = root.string() + ": " + DescribePayloadNameClash(names, clash);
    return false;
}

bool CheckSizes(const std::vector<TreeFile>& files, std::string* error)
{
    std::uint64_t imageBytes = 0;
    for (const TreeFile& file : files) {
        if (file.size > RECORD_DATA_MAX_BYTES) {
            *error = file.path.string() + ": larger than a record's 32-bit size field holds";
            return false;
        }
        imageBytes += PAYLOAD_HEADER_BYTES + file.size;
    }
    if (imageBytes > IMAGE_MAX_BYTES) {
        *error = "the image would be " + std::to_string(imageBytes) +
                 " bytes; the extractor takes at most " + std::to_string(IMAGE_MAX_BYTES);
        return false;
    }
    return true;
}
