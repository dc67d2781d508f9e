// upgrade-kit pack and list: turns a folder tree into a payload image, and lists an image's
// records with the extractor's own bounds checks.
#include "commands.h"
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

const char PACK_HELP[] =
    "usage: upgrade-kit pack [--exclude PATTERN]... DIR IMAGE\n"
    "Packs every file under DIR into the payload image IMAGE. Names are relative to DIR with\n"
    "backslashes; the records of one folder stand together, in byte order of the folder's name\n"
    "and then the file's, so that a folder's files come before those of its subfolders (the\n"
    "order the folder rule below is judged in) and the same tree always gives the same bytes.\n"
    "The image carries files only: empty folders are left out, and named.\n"
    "  --exclude PATTERN  leaves out every file and folder (with all below it) whose path\n"
    "                     relative to DIR, with / between folders, matches the shell-style\n"
    "                     PATTERN (* and ? also match /): '.git', '*.bak', '*/.DS_Store'.\n"
    "                     May be given more than once; each left-out path is printed.\n"
    "Version-control and desktop metadata (.git, .svn, .hg, .DS_Store, Thumbs.db, desktop.ini,\n"
    "__MACOSX) and what editors and tools leave behind (*~, *.bak, *.swp, .#*, #*#, *.orig,\n"
    "*.rej), in any case, are refused, naming each with the --exclude options that leave them\n"
    "out: the upgrade would install them into the game's folder. A tree the program could not\n"
    "install faithfully is refused and no image is written, every case named in one go (a folder\n"
    "whose own name is at fault once, for all in it): no files; a name outside printable ASCII\n"
    "(the players' Windows read names in their own code page); a name over 259 characters; a\n"
    "colon, a backslash or one of < > \" | ? * in a name; a \".\" or \"..\" component; a\n"
    "component ending in a dot or a blank; a device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9,\n"
    "also with an extension); two names that differ only in case (also a file and a folder, or\n"
    "two folders); a link or any other special file; an IMAGE inside DIR. An IMAGE that exists\n"
    "is replaced only once the new one is whole.\n"
    "Prints the folders an installation must already hold: the program makes a file's own folder\n"
    "when it is missing, but not the folders above it.\n"
    "Exit codes: 0 packed, 1 the tree is refused or the image could not be written, 2 a wrong\n"
    "command line.\n";

const char LIST_HELP[] =
    "usage: upgrade-kit list IMAGE\n"
    "Checks the payload image IMAGE with the extractor's own bounds and the names that pack\n"
    "allows, then prints one line per record (offset, size, name), a total, and the folders an\n"
    "installation must already hold. A malformed image is reported with the offset and the\n"
    "reason, nothing of it is printed, and the exit code is 1 (2 for a wrong command line).\n";

// The extractor reads the image's size as a signed 32-bit number.
const std::uint64_t IMAGE_MAX_BYTES = 0x7FFFFFFF;
const std::uint64_t RECORD_DATA_MAX_BYTES = 0xFFFFFFFF;
const std::size_t COPY_CHUNK_BYTES = 1 << 16;

struct TreeFile {
    std::string name;    // relative to the tree, backslashes between folders
    std::string folder;  // the part of name before its last backslash, "" at the top
    std::string leaf;    // the part after it
    fs::path path;
    std::uint64_t size;
};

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

bool PackOrder(const TreeFile& a, const TreeFile& b)
{
    if (a.folder != b.folder)
        return a.folder < b.folder;
    return a.leaf < b.leaf;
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

bool ReadFully(int in, unsigned char* bytes, std::size_t count)
{
    while (count > 0) {
        ssize_t got = ::read(in, bytes, count);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

std::string WriteFault(const std::string& imagePath)
{
    return imagePath + ": " + std::strerror(errno) + "; no image was written";
}

// Copies exactly file.size bytes from one open of the file, which must be the regular file it was
// measured as: a name swapped for a link (to a file of someone else's, say) or for anything but a
// regular file since the walk fails, and so does a file that has grown or shrunk. A failed read
// names the input, a failed write the image.
bool CopyFileData(const TreeFile& file, FILE* out, const std::string& imagePath,
                  std::vector<unsigned char>& chunk, std::string* error)
{
    std::string shown = ShowName(file.path.string());
    int in = open(file.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (in < 0) {
        *error = shown + ": " + (errno == ELOOP ? "not a regular file or folder" : std::strerror(errno));
        return false;
    }
    struct stat status;
    if (fstat(in, &status) != 0 || !S_ISREG(status.st_mode)) {
        *error = shown + ": not a regular file or folder";
        close(in);
        return false;
    }
    std::uint64_t left = file.size;
    bool read = static_cast<std::uint64_t>(status.st_size) == file.size, written = true;
    while (read && written && left > 0) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
        read = ReadFully(in, chunk.data(), want);
        written = read && std::fwrite(chunk.data(), 1, want, out) == want;
        left -= want;
    }
    unsigned char more;
    bool atEnd = read && written && ::read(in, &more, 1) == 0;
    if (read && !written)
        *error = WriteFault(imagePath);
    else if (!atEnd)
        *error = shown + ": changed while it was packed, or could not be read";
    close(in);
    return atEnd;
}

bool WriteRecords(const std::vector<TreeFile>& files, FILE* out, const std::string& imagePath,
                  std::string* error)
{
    std::vector<unsigned char> chunk(COPY_CHUNK_BYTES);
    for (const TreeFile& file : files) {
        unsigned char header[PAYLOAD_HEADER_BYTES];
        EncodePayloadHeader(file.name.c_str(), static_cast<std::uint32_t>(file.size), header);
        if (std::fwrite(header, 1, sizeof header, out) != sizeof header) {
            *error = WriteFault(imagePath);
            return false;
        }
        if (!CopyFileData(file, out, imagePath, chunk, error))
            return false;
    }
    if (std::fflush(out) != 0) {
        *error = WriteFault(imagePath);
        return false;
    }
    return true;
}

// Written beside the image and renamed over it only when whole, so that a failure leaves no
// image behind and an older one untouched. Messages name the image, never the file beside it.
bool WriteImage(const std::vector<TreeFile>& files, const std::string& imagePath,
                std::string* error)
{
    // Made new (O_EXCL) under a name nobody can plant in advance: a link waiting at a fixed name
    // beside the image would have the image written where it leads.
    std::string partial = imagePath + ".partial-XXXXXX";
    int descriptor = mkostemp(&partial[0], O_CLOEXEC);
    FILE* out = descriptor >= 0 ? fdopen(descriptor, "wb") : nullptr;
    if (out == nullptr) {
        *error = WriteFault(imagePath);
        if (descriptor >= 0) {
            close(descriptor);
            unlink(partial.c_str());
        }
        return false;
    }
    // The permissions "wb" would have given it, not mkostemp's 0600.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, 0666 & ~mask);
    bool written = WriteRecords(files, out, imagePath, error);
    if (std::fclose(out) != 0 && written) {
        *error = WriteFault(imagePath);
        written = false;
    }
    if (written && std::rename(partial.c_str(), imagePath.c_str()) != 0) {
        *error = imagePath + ": " + std::strerror(errno);
        written = false;
    }
    if (!written)
        unlink(partial.c_str());
    return written;
}

void PrintFoldersToHold(const std::vector<std::string>& names)
{
    std::vector<std::string> folders = FoldersToHoldBeforehand(names);
    if (folders.empty()) {
        std::printf("folders the installation must already hold: none beyond the installation "
                    "folder\n");
        return;
    }
    std::printf("folders the installation must already hold (the program makes a file's own "
                "folder, not the folders above it):\n");
    for (const std::string& folder : folders)
        std::printf("  %s\n", folder.c_str());
}

void PrintPackSummary(const TreeWalk& walk, const std::vector<TreeFile>& files,
                      const std::vector<std::string>& emptyFolders, const std::string& imagePath)
{
    for (const std::string& path : walk.excluded)
        std::printf("left out %s (--exclude)\n", ShowName(path).c_str());
    for (std::size_t i = 0; i < walk.patterns.size(); ++i) {
        if (!walk.patternUsed[i])
            std::printf("note: --exclude %s matched nothing\n", ShellWord(walk.patterns[i]).c_str());
    }
    for (const std::string& folder : emptyFolders)
        std::printf("left out the empty folder %s (the image carries files only)\n", ShowName(folder).c_str());
    std::uint64_t contentBytes = 0;
    const TreeFile* longest = &files.front();
    for (const TreeFile& file : files) {
        contentBytes += file.size;
        if (file.name.size() > longest->name.size())
            longest = &file;
    }
    std::uint64_t imageBytes = contentBytes + files.size() * PAYLOAD_HEADER_BYTES;
    std::printf("packed %zu files, %" PRIu64 " bytes of content, into %s (%" PRIu64 " bytes)\n",
                files.size(), contentBytes, imagePath.c_str(), imageBytes);
    std::printf("longest name: %zu characters (%s)\n", longest->name.size(), longest->name.c_str());
    std::printf("longest installation folder it leaves room for: %zu characters\n",
                PAYLOAD_PATH_MAX_LENGTH - longest->name.size());
    std::vector<std::string> names;
    for (const TreeFile& file : files)
        names.push_back(file.name);
    PrintFoldersToHold(names);
}

// [--exclude PATTERN]... DIR IMAGE, with --exclude=PATTERN also taken, and -- before operands
// that begin with a dash. False after a usage message.
bool ParsePackArguments(int argc, char** argv, TreeWalk* walk, std::vector<std::string>* operands)
{
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (options && argument == "--") {
            options = false;
        } else if (options && argument == "--exclude") {
            if (i + 1 == argc) {
                FailUsage("pack", "--exclude needs a PATTERN");
                return false;
            }
            walk->patterns.push_back(argv[++i]);
        } else if (options && argument.rfind("--exclude=", 0) == 0) {
            walk->patterns.push_back(argument.substr(std::strlen("--exclude=")));
        } else if (options && argument.size() > 1 && argument[0] == '-') {
            FailUsage("pack", "unknown option " + argument);
            return false;
        } else {
            operands->push_back(argument);
        }
    }
    for (const std::string& pattern : walk->patterns) {
        if (pattern.empty()) {
            FailUsage("pack", "--exclude needs a PATTERN, not an empty one");
            return false;
        }
    }
    walk->patternUsed.assign(walk->patterns.size(), false);
    if (operands->size() != 2) {
        FailUsage("pack", "expected DIR IMAGE");
        return false;
    }
    return true;
}

}  // namespace

int RunPack(int argc, char** argv)
{
    if (IsHelpRequest(argc, argv)) {
        std::fputs(PACK_HELP, stdout);
        return EXIT_DONE;
    }
    TreeWalk walk;
    std::vector<std::string> operands;
    if (!ParsePackArguments(argc, argv, &walk, &operands))
        return EXIT_USAGE;
    const std::string& dir = operands[0];
    const std::string& imagePath = operands[1];

    std::vector<TreeFile> files;
    std::vector<fs::path> folders;
    std::string error;
    if (!OutputOutsideTree(dir, imagePath, &error) || !CollectTreeFiles(dir, &walk, &files, &folders, &error))
        return FailCommand("pack", error);
    std::sort(files.begin(), files.end(), PackOrder);
    if (!CheckNameClashes(dir, files, &error) || !CheckSizes(files, &error) ||
        !WriteImage(files, imagePath, &error))
        return FailCommand("pack", error);
    PrintPackSummary(walk, files, EmptyFolders(files, folders), imagePath);
    return EXIT_DONE;
}

int RunList(int argc, char** argv)
{
    if (IsHelpRequest(argc, argv)) {
        std::fputs(LIST_HELP, stdout);
        return EXIT_DONE;
    }
    if (argc != 2)
        return FailUsage("list", "expected IMAGE");

    std::vector<unsigned char> image;
    std::vector<PayloadRecord> records;
    std::string error;
    if (!ReadPayloadImage(argv[1], &image, &records, &error))
        return FailCommand("list", error);

    std::printf("%10s %10s  %s\n", "offset", "size", "name");
    std::uint64_t offset = 0, contentBytes = 0;
    std::size_t longest = 0;
    std::vector<std::string> names;
    for (const PayloadRecord& record : records) {
        std::printf("%10" PRIu64 " %10" PRIu32 "  %s\n", offset, record.size, record.name);
        contentBytes += record.size;
        longest = std::max(longest, std::strlen(record.name));
        names.push_back(record.name);
        offset = record.next;
    }
    std::printf("%zu records, %" PRIu64 " bytes of content, %zu bytes in all; longest name "
                "%zu characters\n", records.size(), contentBytes, image.size(), longest);
    PrintFoldersToHold(names);
    return EXIT_DONE;
}
