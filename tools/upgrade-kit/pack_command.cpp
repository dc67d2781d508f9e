// upgrade-kit pack and list: turns a folder tree into a payload image, and lists an image's
// records with the extractor's own bounds checks.
#include "commands.h"
#include "payload_record.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char PACK_HELP[] =
    "usage: upgrade-kit pack DIR IMAGE\n"
    "Packs every file under DIR into the payload image IMAGE. Names are relative to DIR with\n"
    "backslashes; the records of one folder stand together, folders and then file names in\n"
    "byte order, so the same tree always gives the same bytes. A tree the extractor could not\n"
    "write back (no files, a name over 259 characters or outside printable ASCII, a colon, a\n"
    "backslash inside a file name, a link or any other special file) is refused and no image\n"
    "is written.\n";

const char LIST_HELP[] =
    "usage: upgrade-kit list IMAGE\n"
    "Prints one line per record of the payload image IMAGE (offset, size, name) and a total.\n"
    "A malformed image is reported with the offset and the reason, and the exit code is 1.\n";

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
            *error = path.string() + ": a file or folder name holding a backslash";
            return false;
        }
        if (!file->name.empty())
            file->name.push_back('\\');
        file->name += text;
    }
    PayloadNameProblem problem = CheckPayloadName(file->name.data(), file->name.size());
    if (problem != PayloadNameProblem::None) {
        *error = path.string() + ": " + DescribePayloadNameProblem(problem);
        return false;
    }
    std::size_t cut = file->name.rfind('\\');
    file->folder = cut == std::string::npos ? std::string() : file->name.substr(0, cut);
    file->leaf = cut == std::string::npos ? file->name : file->name.substr(cut + 1);
    return true;
}

// Folders are skipped (the image has no folder records); links are refused rather than followed,
// since what they point at may lie outside the tree.
bool AddTreeEntry(const fs::path& root, const fs::directory_entry& entry,
                  std::vector<TreeFile>* files, std::string* error)
{
    std::error_code code;
    fs::file_status status = entry.symlink_status(code);
    if (code) {
        *error = entry.path().string() + ": " + code.message();
        return false;
    }
    if (fs::is_directory(status))
        return true;
    if (fs::is_symlink(status) || !fs::is_regular_file(status)) {
        *error = entry.path().string() + ": not a regular file or folder";
        return false;
    }
    TreeFile file;
    file.path = entry.path();
    file.size = entry.file_size(code);
    if (code) {
        *error = entry.path().string() + ": " + code.message();
        return false;
    }
    if (!MakeRecordName(root, entry.path(), &file, error))
        return false;
    files->push_back(file);
    return true;
}

bool CollectTreeFiles(const fs::path& root, std::vector<TreeFile>* files, std::string* error)
{
    std::error_code code;
    if (!fs::is_directory(root, code)) {
        *error = root.string() + ": not a folder";
        return false;
    }
    fs::recursive_directory_iterator it(root, code), end;
    while (!code && it != end) {
        if (!AddTreeEntry(root, *it, files, error))
            return false;
        it.increment(code);
    }
    if (code) {
        *error = root.string() + ": " + code.message();
        return false;
    }
    if (files->empty()) {
        *error = root.string() + ": no files to pack (an empty folder tree)";
        return false;
    }
    return true;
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

// Copies exactly file.size bytes; a file that has grown or shrunk since it was measured fails.
bool CopyFileData(const TreeFile& file, FILE* out, std::vector<unsigned char>& chunk,
                  std::string* error)
{
    FILE* in = std::fopen(file.path.c_str(), "rb");
    if (in == nullptr) {
        *error = file.path.string() + ": " + std::strerror(errno);
        return false;
    }
    std::uint64_t left = file.size;
    bool copied = true;
    while (copied && left > 0) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
        copied = std::fread(chunk.data(), 1, want, in) == want &&
                 std::fwrite(chunk.data(), 1, want, out) == want;
        left -= want;
    }
    bool atEnd = copied && std::fgetc(in) == EOF && !std::ferror(in);
    std::fclose(in);
    if (!atEnd)
        *error = file.path.string() + ": changed while it was packed, or could not be copied";
    return atEnd;
}

bool WriteRecords(const std::vector<TreeFile>& files, FILE* out, std::string* error)
{
    std::vector<unsigned char> chunk(COPY_CHUNK_BYTES);
    for (const TreeFile& file : files) {
        unsigned char header[PAYLOAD_HEADER_BYTES];
        EncodePayloadHeader(file.name.c_str(), static_cast<std::uint32_t>(file.size), header);
        if (std::fwrite(header, 1, sizeof header, out) != sizeof header) {
            *error = std::string("writing the image: ") + std::strerror(errno);
            return false;
        }
        if (!CopyFileData(file, out, chunk, error))
            return false;
    }
    return true;
}

// Written beside the image and renamed over it only when whole, so that a failure leaves no
// image behind and an older one untouched.
bool WriteImage(const std::vector<TreeFile>& files, const std::string& imagePath,
                std::string* error)
{
    std::string partial = imagePath + ".partial";
    FILE* out = std::fopen(partial.c_str(), "wb");
    if (out == nullptr) {
        *error = partial + ": " + std::strerror(errno);
        return false;
    }
    bool written = WriteRecords(files, out, error);
    if (std::fclose(out) != 0 && written) {
        *error = partial + ": " + std::strerror(errno);
        written = false;
    }
    if (written && std::rename(partial.c_str(), imagePath.c_str()) != 0) {
        *error = imagePath + ": " + std::strerror(errno);
        written = false;
    }
    if (!written)
        std::remove(partial.c_str());
    return written;
}

void PrintPackSummary(const std::vector<TreeFile>& files, const std::string& imagePath)
{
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
    std::printf("longest InstallFolder it leaves room for: %zu characters\n",
                PAYLOAD_PATH_MAX_LENGTH - longest->name.size());
}

bool ReadWholeFile(const char* path, std::vector<unsigned char>* bytes, std::string* error)
{
    FILE* in = std::fopen(path, "rb");
    if (in == nullptr) {
        *error = std::string(path) + ": " + std::strerror(errno);
        return false;
    }
    std::vector<unsigned char> chunk(COPY_CHUNK_BYTES);
    std::size_t got;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), in)) > 0)
        bytes->insert(bytes->end(), chunk.begin(), chunk.begin() + got);
    bool failed = std::ferror(in) != 0;
    std::fclose(in);
    if (failed)
        *error = std::string(path) + ": could not be read";
    return !failed;
}

}  // namespace

int RunPack(int argc, char** argv)
{
    if (IsHelpRequest(argc, argv)) {
        std::fputs(PACK_HELP, stdout);
        return 0;
    }
    if (argc != 3)
        return FailCommand("pack", "expected DIR IMAGE (see upgrade-kit pack --help)");

    std::vector<TreeFile> files;
    std::string error;
    if (!CollectTreeFiles(argv[1], &files, &error))
        return FailCommand("pack", error);
    std::sort(files.begin(), files.end(), PackOrder);
    if (!CheckSizes(files, &error) || !WriteImage(files, argv[2], &error))
        return FailCommand("pack", error);
    PrintPackSummary(files, argv[2]);
    return 0;
}

int RunList(int argc, char** argv)
{
    if (IsHelpRequest(argc, argv)) {
        std::fputs(LIST_HELP, stdout);
        return 0;
    }
    if (argc != 2)
        return FailCommand("list", "expected IMAGE (see upgrade-kit list --help)");

    std::vector<unsigned char> image;
    std::string error;
    if (!ReadWholeFile(argv[1], &image, &error))
        return FailCommand("list", error);

    std::printf("%10s %10s  %s\n", "offset", "size", "name");
    std::uint64_t offset = 0, contentBytes = 0, records = 0;
    std::size_t longest = 0;
    while (offset < image.size()) {
        PayloadRecord record;
        PayloadRecordStatus status = ReadPayloadRecord(image.data(), image.size(), offset, &record);
        if (status != PayloadRecordStatus::Ok)
            return FailCommand("list", std::string(argv[1]) + ": malformed at offset " +
                                    std::to_string(offset) + ": " +
                                    DescribePayloadRecordStatus(status));
        std::printf("%10" PRIu64 " %10" PRIu32 "  %s\n", offset, record.size, record.name);
        ++records;
        contentBytes += record.size;
        longest = std::max(longest, std::strlen(record.name));
        offset = record.next;
    }
    std::printf("%" PRIu64 " records, %" PRIu64 " bytes of content, %zu bytes in all; longest name "
                "%zu characters\n", records, contentBytes, image.size(), longest);
    return 0;
}
