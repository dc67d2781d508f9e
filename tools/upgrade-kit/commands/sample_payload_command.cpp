// upgrade-kit sample-payload: writes the sample payload tree into a folder.
#include "commands.h"
#include "new_folder.h"
#include "sample_payload.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char SAMPLE_PAYLOAD_HELP[] =
    "usage: upgrade-kit sample-payload DIR\n"
    "Writes the sample payload tree into DIR, which must be new or empty: 112 files, 21,966,079\n"
    "bytes of pseudo-random content, shaped like the delivered payload. The same on every run.\n"
    "When a write fails, the system's reason is given and nothing is left in DIR (DIR is removed\n"
    "again when sample-payload made it). Exit codes: 0 written, 1 failed, 2 a wrong command line.\n";

}  // namespace

int RunSamplePayload(int argc, char** argv)
{
    if (IsHelpRequest(argc, argv)) {
        std::fputs(SAMPLE_PAYLOAD_HELP, stdout);
        return EXIT_DONE;
    }
    // argv[0] is counted too, so 2 means exactly one operand.
    if (argc != 2)
        return FailUsage("sample-payload", "expected DIR");
    std::string error;
    NewFolder folder;
    // Has to succeed before anything is written: it is what holds DIR to being new or empty, and
    // Discard later relies on the same object to undo the work.
    if (!folder.Open(argv[1], &error))
        return FailCommand("sample-payload", error);
    // Discard is called while the message is being built, so the cleanup is done before the
    // failure is reported and its outcome follows the write error.
    if (!WriteSamplePayload(argv[1], &error))
        return FailCommand("sample-payload", error + "; " + folder.Discard());
    // Added up from the table of sample files, not measured on disk; reached only when all of them
    // were written.
    std::uint64_t bytes = 0;
    for (const SampleFile& file : SamplePayloadFiles())
        bytes += file.size;
    std::printf("wrote %zu files, %" PRIu64 " bytes, under %s\n", SamplePayloadFiles().size(),
                bytes, argv[1]);
    return EXIT_DONE;
}
