// upgrade-kit checksums: the table of checksums that the build embeds beside the payload image and
// the recordings, for the program to check them against at start-up.
#include "carried_checksums.h"
#include "commands.h"
#include "kit_files.h"
#include "program_file.h"
#include "upgrade_plan.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const char CHECKSUMS_HELP[] =
    "usage: upgrade-kit checksums IMAGE RECORDINGS_DIR OUT\n"
    "Writes to OUT the table of checksums (CRC-32C and size) of the payload image IMAGE and of the\n"
    "six recordings in RECORDINGS_DIR (228.wav ... 250.wav), as the build embeds it beside them.\n"
    "The files are taken as they are: the build checks them before.\n";

bool AddChecksum(const std::string& path, CarriedKind kind, unsigned id, std::vector<CarriedChecksum>* entries,
                 std::string* error)
{
    std::vector<unsigned char> bytes;
    if (!ReadWholeFile(path, &bytes, error))
        return false;
    if (bytes.size() > UINT32_MAX) {
        *error = path + ": larger than a resource can be";
        return false;
    }
    entries->push_back(ChecksumOf(kind, static_cast<std::uint16_t>(id), bytes.data(),
                                  static_cast<std::uint32_t>(bytes.size())));
    return true;
}

}  // namespace

int RunChecksums(int argc, char** argv)
{
    if (IsHelpRequest(argc, argv)) {
        std::fputs(CHECKSUMS_HELP, stdout);
        return EXIT_DONE;
    }
    if (argc != 4)
        return FailUsage("checksums", "expected IMAGE RECORDINGS_DIR OUT");

    std::vector<CarriedChecksum> entries;
    std::string error;
    for (std::size_t i = 0; i < UpgradePlanSteps; ++i) {
        unsigned id = UpgradePlan[i].resourceId;
        if (!AddChecksum(std::string(argv[2]) + "/" + std::to_string(id) + ".wav", CarriedKind::Recording, id,
                         &entries, &error))
            return FailCommand("checksums", error);
    }
    if (!AddChecksum(argv[1], CarriedKind::Payload, PAYLOAD_RESOURCE_ID, &entries, &error))
        return FailCommand("checksums", error);

    std::vector<unsigned char> table(ChecksumTableBytes(entries.size()));
    WriteChecksumTable(entries.data(), entries.size(), table.data());
    if (!WriteWholeFile(argv[3], table.data(), table.size(), &error))
        return FailCommand("checksums", error);
    return EXIT_DONE;
}
