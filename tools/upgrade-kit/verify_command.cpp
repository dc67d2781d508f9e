// upgrade-kit verify: checks that an installation folder holds every file of a payload image,
// byte for byte, as the program writes them.
#include "commands.h"
#include "payload_record.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char VERIFY_HELP[] =
    "usage: upgrade-kit verify IMAGE DIR\n"
    "Checks every record of the payload image IMAGE against the file of that name under DIR\n"
    "(backslashes in names are folder separators). Prints each file that is missing or differs,\n"
    "then the number of files and bytes checked. Exits 1 when any file does not match.\n";

bool ReadWholeFile(const std::string& path, std::vector<unsigned char>* bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    bytes->clear();
    unsigned char chunk[1 << 16];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes->insert(bytes->end(), chunk, chunk + got);
    bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

std::string HostPath(const std::string& dir, const char* name)
{
    std::string path = dir + "/" + name;
    for (char& c : path) {
        if (c == '\\')
            c = '/';
    }
    return path;
}

// Whether the file under dir holds exactly the record's data.
bool FileMatchesRecord(const std::string& dir, const PayloadRecord& record)
{
    std::vector<unsigned char> bytes;
    if (!ReadWholeFile(HostPath(dir, record.name), &bytes))
        return false;
    return bytes.size() == record.size &&
           (record.size == 0 || std::memcmp(bytes.data(), record.data, record.size) == 0);
}

}  // namespace

int RunVerify(int argc, char** argv)
{
    if (IsHelpRequest(argc, argv)) {
        std::fputs(VERIFY_HELP, stdout);
        return 0;
    }
    if (argc != 3)
        return FailCommand("verify", "expected IMAGE and DIR (see --help)");

    std::vector<unsigned char> image;
    if (!ReadWholeFile(argv[1], &image))
        return FailCommand("verify", std::string(argv[1]) + ": can't read the image");

    std::uint64_t files = 0, bytes = 0, mismatched = 0;
    for (std::uint64_t offset = 0; offset < image.size();) {
        PayloadRecord record;
        PayloadRecordStatus status = ReadPayloadRecord(image.data(), image.size(), offset, &record);
        if (status != PayloadRecordStatus::Ok)
            return FailCommand("verify", "malformed image at offset " + std::to_string(offset) + ": " +
                        DescribePayloadRecordStatus(status));
        if (!FileMatchesRecord(argv[2], record)) {
            std::printf("differs or missing: %s\n", record.name);
            ++mismatched;
        }
        ++files;
        bytes += record.size;
        offset = record.next;
    }
    std::printf("%" PRIu64 " files, %" PRIu64 " bytes checked: %s\n", files, bytes,
                mismatched == 0 ? "every file matches the payload"
                                : (std::to_string(mismatched) + " do not match").c_str());
    return mismatched == 0 ? 0 : 1;
}
