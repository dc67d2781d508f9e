// sample-recordings DIR: sample versions of the six recordings the program carries, with the sizes
// and sample widths of the recordings that ship.
#include "commands.h"
#include "wave_writer.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

struct SampleRecording {
    unsigned resourceId;
    std::uint32_t totalBytes;
    unsigned bitsPerSample;
    WaveSweep sweep;
};

// Each recording sweeps its own way, so that they are told apart by ear.
const SampleRecording SAMPLE_RECORDINGS[] = {
    {228, 160238, 8, {220, 880}},
    {229, 89018, 16, {330, 660}},
    {230, 79802, 16, {440, 1760}},
    {231, 112466, 8, {880, 220}},
    {232, 7168, 8, {1320, 660}},
    {250, 10764, 8, {262, 523}},
};

const char USAGE[] =
    "usage: upgrade-kit sample-recordings DIR\n"
    "  Writes 228.wav 229.wav 230.wav 231.wav 232.wav 250.wav into DIR (made if missing):\n"
    "  RIFF/WAVE, PCM, one channel, 22050 samples per second, each a tone sweep of the size and\n"
    "  sample width of the recording it stands for.\n";

}  // namespace

int RunSampleRecordings(int argc, char** argv)
{
    if (IsHelpRequest(argc, argv)) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "upgrade-kit sample-recordings: expected one folder (see --help)\n");
        return 2;
    }
    std::error_code error;
    std::filesystem::create_directories(argv[1], error);
    if (error) {
        std::fprintf(stderr, "upgrade-kit sample-recordings: can't make %s: %s\n", argv[1],
                     error.message().c_str());
        return 1;
    }
    for (const SampleRecording& recording : SAMPLE_RECORDINGS) {
        std::string path = std::string(argv[1]) + "/" + std::to_string(recording.resourceId) + ".wav";
        if (!WriteWaveFile(path.c_str(), recording.totalBytes, recording.bitsPerSample, recording.sweep)) {
            std::fprintf(stderr, "upgrade-kit sample-recordings: can't write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
