// The checks of a recording: see recording_check.h.
#include "recording_check.h"
#include "wave_reader.h"

namespace {

std::string DescribeFormat(const WaveInfo& info)
{
    std::string format = info.formatTag == 1 ? "PCM" : "format " + std::to_string(info.formatTag);
    std::string channels = info.channels == 1 ? "mono" : std::to_string(info.channels) + " channels";
    return std::to_string(info.bitsPerSample) + "-bit " + format + ", " + channels + ", " +
           std::to_string(info.sampleRate) + " Hz";
}

bool WidthFits(const WaveInfo& info, const RecordingShape* shape)
{
    if (shape != nullptr)
        return info.bitsPerSample == shape->bitsPerSample;
    return info.bitsPerSample == 8 || info.bitsPerSample == 16;
}

}  // namespace

bool CheckRecording(const std::string& path, const std::vector<unsigned char>& bytes,
                    const RecordingShape* shape, std::string* problem, std::string* warning)
{
    warning->clear();
    WaveInfo info;
    WaveProblem wave = ReadWaveInfo(bytes.data(), bytes.size(), &info);
    if (wave != WaveProblem::None) {
        *problem = path + ": not a whole RIFF/WAVE file: " + DescribeWaveProblem(wave);
        return false;
    }
    bool fits = info.formatTag == 1 && info.channels == UPGRADE_RECORDING_CHANNELS &&
                info.sampleRate == UPGRADE_RECORDING_SAMPLE_RATE && WidthFits(info, shape);
    if (fits)
        return true;
    std::string expected = shape != nullptr ? std::to_string(shape->bitsPerSample) + "-bit" : "8- or 16-bit";
    *warning = path + ": " + DescribeFormat(info) + "; the game's recordings" +
               (shape != nullptr ? " (" + std::to_string(shape->resourceId) + ")" : std::string()) +
               " are " + expected + " PCM, mono, " + std::to_string(UPGRADE_RECORDING_SAMPLE_RATE) + " Hz";
    return true;
}
