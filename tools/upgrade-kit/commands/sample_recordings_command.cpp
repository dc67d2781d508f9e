// sample-recordings DIR: sample versions of the six recordings the program carries, with the sizes
// and sample widths of the recordings that ship (the plan's table of them).
#include "commands.h"
#include "kit_files.h"
#include "new_folder.h"
#include "upgrade_plan.h"
#include "wave_writer.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Each recording sweeps its own way, so that they are told apart by ear.
struct SampleSweep {
    unsigned resourceId;
    WaveSweep sweep;
};

// The order within a pair matters: 228 and 231 use the same two numbers, 220 and 880, the opposite
// way round.
const SampleSweep SAMPLE_SWEEPS[] = {
    {228, {220, 880}}, {229, {330, 660}}, {230, {440, 1760}},
    {231, {880, 220}}, {232, {1320, 660}}, {250, {262, 523}},
};

const char USAGE[] =
    "usage: upgrade-kit sample-recordings DIR\n"
    "  Writes 228.wav 229.wav 230.wav 231.wav 232.wav 250.wav into DIR, which must be new or\n"
    "  empty: RIFF/WAVE, PCM, one channel, 22050 samples per second, each a tone sweep of the size\n"
    "  and sample width of the recording it stands for. When a write fails, the system's reason\n"
    "  is given and nothing is left in DIR (DIR is removed again when the command made it).\n";

WaveSweep SweepOf(unsigned resourceId)
{
    for (const SampleSweep& sample : SAMPLE_SWEEPS) {
        if (sample.resourceId == resourceId)
            return sample.sweep;
    }
    // A resource number without a row gets two equal values, so a recording added to the plan is
    // still written, though without a sweep of its own.
    return {440, 440};
}

bool WriteSampleRecording(const std::string& dir, const RecordingShape& shape, std::string* error)
{
    // Used for the message only; the write below takes folder and name separately.
    std::string path = dir + "/" + std::to_string(shape.resourceId) + ".wav";
    std::vector<unsigned char> wave;
    // The whole wave is built in memory first, so a shape that cannot be made fails before its
    // file is created.
    if (!BuildWave(shape.shippedBytes, shape.bitsPerSample, SweepOf(shape.resourceId), &wave)) {
        *error = path + ": no recording of that size and width can be made";
        return false;
    }
    return WriteNewFileUnder(dir, std::to_string(shape.resourceId) + ".wav", wave.data(), wave.size(), error);
}

}  // namespace

int RunSampleRecordings(int argc, char** argv)
{
    if (IsHelpRequest(argc, argv)) {
        std::fputs(USAGE, stdout);
        return EXIT_DONE;
    }
    if (argc != 2)
        return FailUsage("sample-recordings", "expected one folder");
    std::string error;
    NewFolder folder;
    if (!folder.Open(argv[1], &error))
        return FailCommand("sample-recordings", error);
    // UpgradeRecordings is read with the plan's step count, so the two tables must have matching
    // lengths. The first failure ends the loop, and Discard then deals with the files written
    // before it: if the third fails, those are 228.wav and 229.wav when the table is in the order
    // of the usage text.
    for (std::size_t i = 0; i < UpgradePlanSteps; ++i) {
        if (!WriteSampleRecording(argv[1], UpgradeRecordings[i], &error))
            return FailCommand("sample-recordings", error + "; " + folder.Discard());
    }
    return EXIT_DONE;
}
