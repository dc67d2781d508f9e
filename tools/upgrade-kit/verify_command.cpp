// upgrade-kit verify: checks that an installation folder holds every file of a payload image,
// byte for byte, as the program writes them.
#include "commands.h"
#include "kit_files.h"
#include "native_path.h"
#include "payload_record.h"
#include "payload_rules.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <string>
#include <vector>

namespace {

const char VERIFY_HELP[] =
    "usage: upgrade-kit verify IMAGE DIR\n"
    "Checks every record of the payload image IMAGE against the file of that name under DIR\n"
    "(backslashes in names are folder separators; names are matched without regard to case, as\n"
    "Windows matches them). Prints each file that is missing or differs,\n"
    "then the number of files and bytes checked. Exits 1 when any file does not match, when DIR\n"
    "is not a folder or IMAGE not a valid payload image; 2 for a wrong command line.\n";

// The file a name stands for under dir, found as Windows finds it, without regard to case.
std::string HostPath(const std::string& dir, const char* name)
{
    std::string path;
    NativePathUnder(dir, name, &path);
    return path;
}

// Whether the file under dir holds exactly the record's data.
bool FileMatchesRecord(const std::string& dir, const PayloadRecord& record)
{
    std::vector<unsigned char> bytes;
    std::string error;
    if (!ReadWholeFile(HostPath(dir, record.name), &bytes, &error))
        return false;
    return bytes.size() == record.size &&
           (record.size == 0 || std::memcmp(bytes.data(), record.data, record.size) == 0);
}

}  // namespace

int RunVerify(int argc, char** argv)
{
    if (IsHelpRequest(argc, argv)) {
        std::fputs(VERIFY_HELP, stdout);
        return EXIT_DONE;
    }
    if (argc != 3)
        return FailUsage("verify", "expected IMAGE and DIR");

    std::vector<unsigned char> image;
    std::vector<PayloadRecord> records;
    std::string error;
    if (!ReadPayloadImage(argv[1], &image, &records, &error))
        return FailCommand("verify", error);
    if (std::string problem = NotAFolder(argv[2]); !problem.empty())
        return FailCommand("verify", std::string(argv[2]) + ": " + problem);

    std::uint64_t bytes = 0, mismatched = 0;
    for (const PayloadRecord& record : records) {
        if (!FileMatchesRecord(argv[2], record)) {
            std::printf("differs or missing: %s\n", ShowName(record.name).c_str());
            ++mismatched;
        }
        bytes += record.size;
    }
    std::printf("%zu files, %" PRIu64 " bytes checked: %s\n", records.size(), bytes,
                mismatched == 0 ? "every file matches the payload"
                                : (std::to_string(mismatched) + " do not match").c_str());
    return mismatched == 0 ? EXIT_DONE : EXIT_FAILED;
}
