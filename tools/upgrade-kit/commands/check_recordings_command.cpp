// check-recordings DIR: the check that the build runs on the six recordings it embeds.
#include "commands.h"
#include "kit_files.h"
#include "recording_check.h"
#include "upgrade_plan.h"

#include <cstdio>
#include <filesystem>
#include <strings.h>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char USAGE[] =
    "usage: upgrade-kit check-recordings DIR\n"
    "Checks 228.wav 229.wav 230.wav 231.wav 232.wav 250.wav in DIR, the recordings an upgrade\n"
    "carries. Each must be a whole RIFF/WAVE file (its RIFF size matching the file, a \"fmt \" and\n"
    "a \"data\" chunk): every one that is missing or is not is named (one spelt in another case,\n"
    "228.WAV, is named as such), and the exit code is 1. A\n"
    "recording that is not PCM mono at 22050 Hz with the sample width of the game's own is named\n"
    "in a warning on standard error; the exit code stays 0 when that is all.\n";

// For a recording that isn't there: the entry of the folder whose name differs from it only in
// case (228.WAV for 228.wav), which the build does not take, since it reads the name as written.
std::string CaseVariantIn(const std::string& dir, const std::string& name)
{
    std::error_code code;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, code)) {
        std::string found = entry.path().filename().string();
        if (found != name && found.size() == name.size() && strcasecmp(found.c_str(), name.c_str()) == 0)
            return found;
    }
    return "";
}

}  // namespace

int RunCheckRecordings(int argc, char** argv)
{
    if (IsHelpRequest(argc, argv)) {
        std::fputs(USAGE, stdout);
        return EXIT_DONE;
    }
    if (argc != 2)
        return FailUsage("check-recordings", "expected one folder");
    if (std::string problem = NotAFolder(argv[1]); !problem.empty())
        return FailCommand("check-recordings", std::string(argv[1]) + ": " + problem);
    // Every recording is checked, so that one run names all that need replacing.
    std::size_t refused = 0;
    for (std::size_t i = 0; i < UpgradePlanSteps; ++i) {
        const RecordingShape& shape = UpgradeRecordings[i];
        std::string path = std::string(argv[1]) + "/" + std::to_string(shape.resourceId) + ".wav";
        std::vector<unsigned char> bytes;
        std::string problem, warning;
        std::string name = std::to_string(shape.resourceId) + ".wav";
        std::error_code code;
        if (!fs::exists(path, code)) {
            if (std::string variant = CaseVariantIn(argv[1], name); !variant.empty())
                problem = path + ": no file of that name; the folder holds " + variant +
                          ", which differs only in case: rename it to " + name;
        }
        if (!problem.empty() || !ReadWholeFile(path, &bytes, &problem) ||
            !CheckRecording(path, bytes, &shape, &problem, &warning)) {
            FailCommand("check-recordings", problem);
            ++refused;
            continue;
        }
        if (!warning.empty())
            std::fprintf(stderr, "upgrade-kit check-recordings: warning: %s\n", warning.c_str());
        std::printf("%s: %zu bytes, a whole RIFF/WAVE file\n", path.c_str(), bytes.size());
    }
    return refused == 0 ? EXIT_DONE : EXIT_FAILED;
}
