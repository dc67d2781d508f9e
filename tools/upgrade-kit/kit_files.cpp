// Whole-file reads and writes for upgrade-kit's commands: see kit_files.h.
#include "kit_files.h"
#include "payload_rules.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

// Reads and writes files whole, reporting a failure as false with a message that starts with the
// path. ReadPayloadImage chains the steps: ReadWholeFile fills the buffer, CheckPayloadImage
// judges it and fills the records, and only a failed check leads to a guess at what the file is
// instead. The folder tests return text, empty when there is nothing to report.
const std::size_t CHUNK_BYTES = 1 << 16;

// For a file that is not a valid payload image: what it is instead when its first bytes tell, ""
// otherwise. Asked only after the checks have failed, since a valid image may well begin with a
// name like "MZ.txt".
std::string DescribeWrongKindOfImage(const std::vector<unsigned char>& bytes)
{
    if (bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'Z')
        return "this is a program (a PE file), not a payload image; use upgrade-kit inspect";
    if (bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0)
        return "this is a RIFF file (a recording?), not a payload image";
    return "";
}

}  // namespace

std::string NotAFolder(const std::string& path)
{
    // The error_code overloads report a failure without throwing it; a path that can't be examined
    // reads as "no such folder".
    std::error_code code;
    if (std::filesystem::is_directory(path, code))
        return "";
    return std::filesystem::exists(path, code) ? "not a folder" : "no such folder";
}

std::string FolderNotFile(const std::string& path)
{
    std::error_code code;
    return std::filesystem::is_directory(path, code) ? "a folder, not a file" : "";
}

bool ReadWholeFile(const std::string& path, std::vector<unsigned char>* bytes, std::string* error)
{
    std::error_code code;
    // On Linux fopen opens a folder for reading without complaint and only the read fails, so
    // folders are turned away first.
    if (!FolderNotFile(path).empty()) {
        *error = path + ": " + FolderNotFile(path);
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    bytes->clear();
    std::vector<unsigned char> chunk(CHUNK_BYTES);
    std::size_t got;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0)
        bytes->insert(bytes->end(), chunk.begin(), chunk.begin() + got);
    // fread returns 0 at the end and on an error alike; ferror tells them apart, and it needs the
    // file still open.
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        *error = path + ": could not be read";
    return !failed;
}

bool WriteWholeFile(const std::string& path, const void* bytes, std::size_t size, std::string* error)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    // fwrite may only fill the buffer, so a full disk can first show at the flush.
    bool written = std::fwrite(bytes, 1, size, file) == size && std::fflush(file) == 0;
    // Kept because fclose may change errno; the message uses this one for a failed write or flush,
    // and the current errno for a failed close.
    int writeErrno = errno;
    bool closed = std::fclose(file) == 0;
    if (written && closed)
        return true;
    *error = path + ": " + std::strerror(written ? errno : writeErrno) + " (the partial file was removed)";
    std::remove(path.c_str());
    return false;
}

bool ReadPayloadImage(const std::string& path, std::vector<unsigned char>* image,
                      std::vector<PayloadRecord>* records, std::string* error)
{
    if (!ReadWholeFile(path, image, error))
        return false;
    std::string fault;
    if (CheckPayloadImage(image->data(), image->size(), records, &fault))
        return true;
    std::string kind = DescribeWrongKindOfImage(*image);
    *error = path + ": " + (kind.empty() ? "malformed at " + fault : kind);
    return false;
}
