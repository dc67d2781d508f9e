// upgrade-kit pack and list: turns a folder tree into a payload image, and lists an image's
// records with the extractor's own bounds checks.
#include "commands.h"
#include "kit_files.h"
#include "payload_record.h"
#include "payload_rules.h"

#include "pack_parts.h"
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

// Runs the pack and list commands: each checks its arguments, leaves the real work to helpers that
// fill a shared error text, and prints the result. RunPack carries one TreeWalk through the run:
// ParsePackArguments puts the patterns in, the walk records what it sets aside, and
// PrintPackSummary reports from it. The order matters there, since the files are collected, sorted
// and checked before WriteImage, and the summary assumes success. RunList reads the whole image
// into records before it prints. Both end in PrintFoldersToHold.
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


// Takes record names with backslashes between folders, so a tree being packed and an image being
// listed go through the same rule.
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

// Called only after WriteImage has succeeded. It needs at least one file, because it starts from
// files.front(); CollectTreeFiles refuses a tree without any.
void PrintPackSummary(const TreeWalk& walk, const std::vector<TreeFile>& files,
                      const std::vector<std::string>& emptyFolders, const std::string& imagePath)
{
    for (const std::string& path : walk.excluded)
        std::printf("left out %s (--exclude)\n", ShowName(path).c_str());
    // patternUsed runs parallel to patterns. IsExcluded tries every pattern on an entry, so two
    // that match the same path both count as used. A pattern that could match only below a folder
    // already left out is still noted here, since the walk never goes into that folder.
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
        // Strictly greater, so among names of equal length the first in pack order is shown.
        if (file.name.size() > longest->name.size())
            longest = &file;
    }
    // The same sum CheckSizes held to the extractor's limit: one header for each file plus its
    // bytes, with no padding between records.
    std::uint64_t imageBytes = contentBytes + files.size() * PAYLOAD_HEADER_BYTES;
    std::printf("packed %zu files, %" PRIu64 " bytes of content, into %s (%" PRIu64 " bytes)\n",
                files.size(), contentBytes, imagePath.c_str(), imageBytes);
    std::printf("longest name: %zu characters (%s)\n", longest->name.size(), longest->name.c_str());
    // The subtraction is unsigned, so it makes sense only for names no longer than
    // PAYLOAD_PATH_MAX_LENGTH.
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
    // Only -- clears this, so until then options may also stand between or after the operands: DIR
    // IMAGE --exclude '*.bak' is accepted.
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
            // The next argument is taken as it stands, even with a leading dash: --exclude --
            // gives the pattern "--" and does not end the options.
            walk->patterns.push_back(argv[++i]);
        } else if (options && argument.rfind("--exclude=", 0) == 0) {
            // Everything after the first = belongs to the pattern, so --exclude=a=b gives "a=b". A
            // bare --exclude= gives an empty one, refused after the loop.
            walk->patterns.push_back(argument.substr(std::strlen("--exclude=")));
        } else if (options && argument.size() > 1 && argument[0] == '-') {
            // A lone - is too short to land here and counts as an operand.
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
    // Sized once all patterns are known; IsExcluded writes to it by pattern index, so this must
    // come before the walk.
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
    // The image's place is checked first, so a bad one is refused without walking the tree. The ||
    // stops at the first failure, and error holds that one's message.
    if (!OutputOutsideTree(dir, imagePath, &error) || !CollectTreeFiles(dir, &walk, &files, &folders, &error))
        return FailCommand("pack", error);
    // A directory walk promises no order, and WriteImage writes records in the order of this
    // vector, so the sort is what makes the image repeatable. Top-level files have the folder ""
    // and come first: z.txt stands before a\b.txt.
    std::sort(files.begin(), files.end(), PackOrder);
    // Both checks must pass before WriteImage, which narrows each size to 32 bits for the record
    // header.
    if (!CheckNameClashes(dir, files, &error) || !CheckSizes(files, &error) ||
        !WriteImage(files, imagePath, &error))
        return FailCommand("pack", error);
    // A folder whose files were all left out by --exclude was still walked, so it counts as empty
    // here; a folder that was itself left out is not in folders.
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
    // The whole image is read and checked before the first line is printed, so a malformed one
    // yields no partial listing.
    if (!ReadPayloadImage(argv[1], &image, &records, &error))
        return FailCommand("list", error);

    std::printf("%10s %10s  %s\n", "offset", "size", "name");
    // A record does not supply its own offset: the first starts at 0, and each later one where its
    // predecessor's next points. The offset is therefore printed before it is moved on; if the
    // first record's next is 500, the second line shows 500.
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
