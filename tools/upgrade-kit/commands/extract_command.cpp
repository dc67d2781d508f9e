// upgrade-kit extract: unpacks what a built program carries into a folder, the payload as the
// tree it was packed from and the recordings as the files they were, without running it.
#include "commands.h"
#include "kit_files.h"
#include "new_folder.h"
#include "payload_record.h"
#include "program_file.h"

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

const char EXTRACT_HELP[] =
    "usage: upgrade-kit extract EXE DIR\n"
    "Writes what the built program EXE carries into DIR, which must be new or empty:\n"
    "  DIR/payload/      every file of the payload image, backslashes in names as folders; packing\n"
    "                    this tree with upgrade-kit pack gives the embedded image byte for byte\n"
    "  DIR/recordings/   the six recordings, 228.wav ... 250.wav, as the build took them\n"
    "The program is checked first and nothing is written when any part is missing or malformed:\n"
    "its resources are found as the Windows loader finds them, and the payload image is checked\n"
    "whole by the rules of upgrade-kit list and the build (a name that would leave DIR, with a\n"
    "\"..\" component, a leading backslash or a colon, two names Windows takes for one, a file and\n"
    "a folder of one name, bytes after a name's NUL, among them); nor when it is damaged (a part\n"
    "differs from the checksum the build stored for it, which the program itself refuses).\n"
    "When a write fails (a full disk, say), the system's reason is given and DIR is left as it\n"
    "was: emptied again, or removed when extract made it.\n";

// An existing file is never written over: the folder started empty, so one can only be there
// when the image repeats a name in another case, or the folder is changed meanwhile. Every folder
// below DIR is reached without following a link (WriteNewFileUnder), so that whoever else may
// write into DIR can't lead a file elsewhere. A failure gives the system's reason; the caller
// removes the tree.
std::string PayloadFilePath(const char* name)
{
    std::string relative = name;
    for (char& c : relative) {
        if (c == '\\')
            c = '/';
    }
    return "payload/" + relative;
}

bool WritePayloadTree(const std::string& dir, const PeResource& image, std::uint64_t* files, std::string* error)
{
    for (std::uint64_t offset = 0; offset < image.size; ++*files) {
        PayloadRecord record;
        ReadPayloadRecord(image.data, image.size, offset, &record);
        if (!WriteNewFileUnder(dir, PayloadFilePath(record.name), record.data, record.size, error))
            return false;
        offset = record.next;
    }
    return true;
}

bool WriteRecordings(const std::string& dir, const ProgramContents& program, std::string* error)
{
    for (std::size_t i = 0; i < UpgradePlanSteps; ++i) {
        const PeResource& recording = program.recordings[i].resource;
        std::string relative = "recordings/" + std::to_string(UpgradePlan[i].resourceId) + ".wav";
        if (!WriteNewFileUnder(dir, relative, recording.data, recording.size, error))
            return false;
    }
    return true;
}

}  // namespace

int RunExtract(int argc, char** argv)
{
    if (IsHelpRequest(argc, argv)) {
        std::fputs(EXTRACT_HELP, stdout);
        return EXIT_DONE;
    }
    if (argc != 3) {
        return FailUsage("extract", "expected EXE DIR");
    }

    ProgramContents program;
    std::string error;
    std::vector<PayloadRecord> records;
    NewFolder folder;
    if (!LoadProgram(argv[1], &program, &error) || !CheckProgramWhole(argv[1], program, &records, &error) ||
        !folder.Open(argv[2], &error))
        return FailCommand("extract", error);

    fs::path dir = argv[2];
    std::uint64_t files = 0;
    if (!WritePayloadTree(argv[2], program.payload.resource, &files, &error) ||
        !WriteRecordings(argv[2], program, &error)) {
        return FailCommand("extract", error + "; " + folder.Discard());
    }
    std::printf("wrote %" PRIu64 " payload files into %s and %zu recordings into %s\n", files,
                (dir / "payload").c_str(), UpgradePlanSteps, (dir / "recordings").c_str());
    return EXIT_DONE;
}
