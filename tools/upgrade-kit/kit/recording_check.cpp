// The checks of a recording: see recording_check.h.
#include "recording_check.h"
#include "wave_reader.h"

namespace {

std::string DescribeFormat(const WaveInfo& info)
{
    std::string format = DescribeWaveFormat(info);
    std::string channels = info.channels == 1 ? "mono" : std::to_string(info.channels) + " channels";
    return std::to_string(info.bitsPerSample) + "-bit " + format + ", " + channels + ", " +
           std::to_string(info.sampleRate) + " Hz";
}

// With a shape only its exact width fits; without one either width of the plan's recordings does.
bool WidthFits(const WaveInfo& info, const RecordingShape* shape)
{
    if (shape != nullptr)
        return info.bitsPerSample == shape->bitsPerSample;
    return info.bitsPerSample == 8 || info.bitsPerSample == 16;
}

// A path as a shell takes it, quoted when it holds anything a shell would read.
std::string ShellPath(const std::string& path)
{
    if (path.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+") ==
        std::string::npos)
        return path;
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so a quote in the path closes the string, adds
    // an escaped quote and opens it again: it's becomes 'it'\''s'.
    for (char c : path)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The command that makes a recording of the game's format from this one, with Debian's sox: 8-bit
// samples are unsigned in WAVE files, wider ones signed; "wavpcm" writes the plain PCM header.
std::string ConversionCommand(const std::string& path, unsigned bits)
{
    std::string converted = path;
    std::size_t dot = converted.rfind('.');
    std::size_t slash = converted.rfind('/');
    // Only a dot after the last slash starts an extension: a/take.wav gives a/take.converted.wav,
    // while a.b/take keeps its folder's dot and gives a.b/take.converted.wav.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        converted.erase(dot);
    converted += ".converted.wav";
    return "sox " + ShellPath(path) + " -t wavpcm -e " + (bits == 8 ? "unsigned" : "signed") +
           "-integer -b " + std::to_string(bits) + " -c 1 -r " +
           std::to_string(UPGRADE_RECORDING_SAMPLE_RATE) + " " + ShellPath(converted);
}

}  // namespace

bool CheckRecording(const std::string& path, const std::vector<unsigned char>& bytes,
                    const RecordingShape* shape, std::string* problem, std::string* warning)
{
    // Cleared before anything can return, so a refusal never carries an old warning. problem is
    // written only on a refusal.
    warning->clear();
    WaveInfo info;
    WaveProblem wave = ReadWaveInfo(bytes.data(), bytes.size(), &info);
    if (wave != WaveProblem::None) {
        *problem = path + ": not a whole RIFF/WAVE file: " + DescribeWaveProblem(wave);
        return false;
    }
    // Format tag 1 is plain PCM. A file marked with another tag, the extensible one included, gets
    // the warning even when its samples are PCM.
    bool fits = info.formatTag == 1 && info.channels == UPGRADE_RECORDING_CHANNELS &&
                info.sampleRate == UPGRADE_RECORDING_SAMPLE_RATE && WidthFits(info, shape);
    if (fits)
        return true;
    std::string expected = shape != nullptr ? std::to_string(shape->bitsPerSample) + "-bit" : "8- or 16-bit";
    // Without a shape, 8-bit input is converted at 8 bits and everything else at 16, so a 24-bit
    // recording is offered a 16-bit conversion.
    unsigned bits = shape != nullptr ? shape->bitsPerSample : (info.bitsPerSample == 8 ? 8u : 16u);
    *warning = path + ": " + DescribeFormat(info) + "; the game's recordings" +
               (shape != nullptr ? " (" + std::to_string(shape->resourceId) + ")" : std::string()) +
               " are " + expected + " PCM, mono, " + std::to_string(UPGRADE_RECORDING_SAMPLE_RATE) +
               " Hz. It goes in byte for byte as it is, and the game gets it so, in a format "
               "unlike its own: it may play it wrongly or not at all. Convert it with sox (Debian's "
               "sox package) and use the converted file in its place: " + ConversionCommand(path, bits);
    // A difference in format only warns: the result stays true and the caller may go on with the
    // bytes as they are.
    return true;
}
