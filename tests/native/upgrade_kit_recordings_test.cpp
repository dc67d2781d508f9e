// The sample recordings and the WAVE writer behind them: exact sizes and sample widths, valid
// RIFF/WAVE headers, audible and repeatable content.
#include "kit_run.h"
#include "scratch_folder.h"
#include "little_endian.h"
#include "wave_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

std::uint32_t Word32(const Bytes& bytes, std::size_t at)
{
    // Called only for its bounds check: at() throws std::out_of_range when the last of the four
    // bytes is missing, before the raw pointer goes on without a length.
    bytes.at(at + 3);
    return ReadLittleEndian32(bytes.data() + at);
}

// Widened to 32 bits, so a 16-bit sample comes back unsigned and Samples has to cast it to restore
// the sign.
std::uint32_t Word16(const Bytes& bytes, std::size_t at)
{
    bytes.at(at + 1);
    return ReadLittleEndian16(bytes.data() + at);
}

// Checks no bounds itself: the caller makes sure that at + 4 lies within bytes.
std::string Tag(const Bytes& bytes, std::size_t at)
{
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + 4));
}

// A file that can't be opened reads as empty, so a missing recording shows up as a wrong size.
Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A PCM mono 22,050 Hz file of bits per sample: the header, and the data chunk filling the rest.
void ExpectPcmWave(const Bytes& wave, unsigned bits)
{
    // Has to come first, since Tag reads unchecked. A failure leaves only this helper, and the
    // calling test goes on.
    ASSERT_GE(wave.size(), 44u);
    EXPECT_EQ(Tag(wave, 0), "RIFF");
    // The RIFF size leaves out its own 8-byte header: a file of 7168 bytes stores 7160.
    EXPECT_EQ(Word32(wave, 4), wave.size() - 8);
    EXPECT_EQ(Tag(wave, 8), "WAVE");
    EXPECT_EQ(Tag(wave, 12), "fmt ");
    EXPECT_EQ(Word32(wave, 16), 16u);
    EXPECT_EQ(Word16(wave, 20), 1u);        // PCM
    EXPECT_EQ(Word16(wave, 22), 1u);        // one channel
    EXPECT_EQ(Word32(wave, 24), 22050u);
    EXPECT_EQ(Word32(wave, 28), 22050u * bits / 8);
    EXPECT_EQ(Word16(wave, 32), bits / 8);
    EXPECT_EQ(Word16(wave, 34), bits);
    EXPECT_EQ(Tag(wave, 36), "data");
    // Nothing may follow the data chunk; a file of 44 bytes stores 0 here.
    EXPECT_EQ(Word32(wave, 40), wave.size() - 44);
}

std::vector<int> Samples(const Bytes& wave, unsigned bits)
{
    std::vector<int> samples;
    // 8-bit samples are unsigned around 128 (byte 0 gives -128), 16-bit ones signed (0xFFFF gives
    // -1). An incomplete last sample is dropped.
    for (std::size_t at = 44; at + bits / 8 <= wave.size(); at += bits / 8)
        samples.push_back(bits == 8 ? wave[at] - 128 : static_cast<std::int16_t>(Word16(wave, at)));
    return samples;
}

// Audible: loud (a peak over a third of full scale) and a tone (many zero crossings a second).
void ExpectAudible(const Bytes& wave, unsigned bits)
{
    std::vector<int> samples = Samples(wave, bits);
    int fullScale = bits == 8 ? 128 : 32768;
    int peak = 0;
    std::size_t crossings = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        peak = std::max(peak, std::abs(samples[i]));
        // Zero counts as positive, so -1, 0, 1 is one crossing, not two.
        if (i > 0 && (samples[i - 1] < 0) != (samples[i] < 0))
            ++crossings;
    }
    // Multiplied rather than divided to stay exact in integers: at 8 bits a peak of 43 passes (129
    // > 128) and 42 fails (126).
    EXPECT_GT(peak * 3, fullScale);
    double seconds = static_cast<double>(samples.size()) / 22050;
    // A tone crosses zero twice a cycle, hence the factor 2: between 400 and 8000 crossings a
    // second pass.
    EXPECT_GT(crossings / seconds, 2 * 200.0);   // above 200 Hz
    EXPECT_LT(crossings / seconds, 2 * 4000.0);
}

struct Recording {
    const char* name;
    std::size_t bytes;
    unsigned bits;
};

const Recording SHIPPED[] = {
    {"228.wav", 160238, 8}, {"229.wav", 89018, 16}, {"230.wav", 79802, 16},
    {"231.wav", 112466, 8}, {"232.wav", 7168, 8},   {"250.wav", 10764, 8},
};

int RunSampleRecordings(const std::string& folder)
{
    return RunKit({"sample-recordings", folder}).exitCode;
}

TEST(SampleRecordingsTest, SixRecordingsOfTheShippedSizesAndWidths)
{
    ScratchFolder scratch("upgrade-kit-recordings");
    std::string folder = scratch.string();
    // A folder that doesn't exist yet is made.
    ASSERT_EQ(RunSampleRecordings(folder + "/recordings"), 0);
    // A second, separate run, whose files are compared byte for byte with the first run's.
    ASSERT_EQ(RunSampleRecordings(folder + "/again"), 0);

    std::vector<Bytes> seen;
    for (const Recording& recording : SHIPPED) {
        SCOPED_TRACE(recording.name);
        Bytes wave = ReadFile(folder + "/recordings/" + recording.name);
        EXPECT_EQ(wave.size(), recording.bytes);
        ExpectPcmWave(wave, recording.bits);
        ExpectAudible(wave, recording.bits);
        EXPECT_EQ(ReadFile(folder + "/again/" + recording.name), wave) << "not repeatable";
        // The first 1000 bytes after the header must differ from those of each earlier recording.
        // Headers are skipped because differing sizes alone would make them differ.
        for (const Bytes& other : seen)
            EXPECT_NE(Bytes(wave.begin() + 44, wave.begin() + 1044), Bytes(other.begin() + 44, other.begin() + 1044));
        seen.push_back(wave);
    }
    // Counts what is really in the folder, since the loop over SHIPPED wouldn't notice an extra
    // file.
    std::size_t files = static_cast<std::size_t>(std::distance(
        std::filesystem::directory_iterator(folder + "/recordings"), std::filesystem::directory_iterator()));
    EXPECT_EQ(files, 6u);
}

TEST(SampleRecordingsTest, RefusesAFolderThatCantBeMade)
{
    ScratchFolder scratch("upgrade-kit-recordings");
    std::string folder = scratch.string();
    // The temporary stream closes at the end of the statement, leaving a regular file where the
    // path below needs a folder.
    std::ofstream(folder + "/file") << "x";
    EXPECT_NE(RunSampleRecordings(folder + "/file/below"), 0);
}

TEST(WaveWriterTest, ExactSizesAndTheirLimits)
{
    Bytes wave;
    // The smallest size: a header and no samples.
    ASSERT_TRUE(BuildWave(44, 16, {440, 440}, &wave));
    ExpectPcmWave(wave, 16);
    ASSERT_TRUE(BuildWave(46, 8, {440, 440}, &wave));
    ExpectPcmWave(wave, 8);
    // One second of 16-bit samples after the header, enough to measure a tone.
    ASSERT_TRUE(BuildWave(22050 * 2 + 44, 16, {440, 880}, &wave));
    ExpectPcmWave(wave, 16);
    ExpectAudible(wave, 16);

    // RIFF pads every chunk to an even length, so no valid file has an odd size.
    EXPECT_FALSE(BuildWave(45, 8, {440, 440}, &wave));
    EXPECT_FALSE(BuildWave(1001, 8, {440, 440}, &wave));
    // Even, but smaller than the header.
    EXPECT_FALSE(BuildWave(42, 8, {440, 440}, &wave));
    // The size is fine here, so it is the width of 12 bits that is refused.
    EXPECT_FALSE(BuildWave(1000, 12, {440, 440}, &wave));
}

}  // namespace
