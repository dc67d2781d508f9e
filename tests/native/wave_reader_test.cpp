// Reading RIFF/WAVE recordings: the sample writer's files read back, and a table of damaged files.
#include "wave_reader.h"
#include "wave_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value;
// after a failure the caller still gets whatever wave holds.
Bytes SampleWave(std::uint32_t totalBytes, unsigned bits)
{
    Bytes wave;
    EXPECT_TRUE(BuildWave(totalBytes, bits, WaveSweep{400, 800}, &wave));
    return wave;
}

// Overwrites four bytes in place, lowest first. They must already exist, as operator[] checks
// nothing.
void Put32(Bytes* bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        (*bytes)[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

TEST(WaveReaderTest, ReadsWhatTheWriterMakes)
{
    WaveInfo info;
    Bytes eightBit = SampleWave(10764, 8);
    ASSERT_EQ(ReadWaveInfo(eightBit.data(), eightBit.size(), &info), WaveProblem::None);
    EXPECT_EQ(info.formatTag, 1);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.sampleRate, 22050u);
    EXPECT_EQ(info.bitsPerSample, 8);
    EXPECT_EQ(info.dataBytes, 10764u - 44u);
    EXPECT_DOUBLE_EQ(WaveSeconds(info), (10764.0 - 44.0) / 22050.0);

    Bytes sixteenBit = SampleWave(89018, 16);
    ASSERT_EQ(ReadWaveInfo(sixteenBit.data(), sixteenBit.size(), &info), WaveProblem::None);
    EXPECT_EQ(info.bitsPerSample, 16);
    // 88974 data bytes are 44487 samples of two bytes, a little over two seconds.
    EXPECT_DOUBLE_EQ(WaveSeconds(info), ((89018.0 - 44.0) / 2.0) / 22050.0);
}

// A WAVE_FORMAT_EXTENSIBLE file of 24-bit stereo samples at 48,000 Hz, its "fmt " chunk of
// formatBytes bytes (40 when whole) with the sub-format GUID's first two bytes set to subFormat.
Bytes ExtensibleWave(std::uint32_t formatBytes, std::uint16_t subFormat)
{
    static const unsigned char GUID_TAIL[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    Bytes format(formatBytes, 0);
    const unsigned char head[24] = {0xFE, 0xFF, 2, 0, 0x80, 0xBB, 0, 0, 0x00, 0x65, 0x04, 0, 6, 0, 24, 0,
                                    22, 0, 24, 0, 3, 0, 0, 0};
    // Stops at the shorter of the two: a chunk of 18 bytes takes only the start of head, and one
    // of 40 keeps zeros after it until the GUID is written.
    for (std::size_t i = 0; i < format.size() && i < sizeof head; ++i)
        format[i] = head[i];
    // The GUID fills bytes 24 to 39, so a shorter chunk has no room for it and these writes would
    // run past its end; subFormat then goes unused.
    if (formatBytes >= 40) {
        format[24] = static_cast<unsigned char>(subFormat);
        format[25] = static_cast<unsigned char>(subFormat >> 8);
        std::copy(GUID_TAIL, GUID_TAIL + 14, format.begin() + 26);
    }
    Bytes wave = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 0, 0, 0, 0};
    Put32(&wave, 16, formatBytes);
    wave.insert(wave.end(), format.begin(), format.end());
    // Six bytes make one whole stereo frame of 24-bit samples, and an even length needs no
    // padding.
    const Bytes data = {'d', 'a', 't', 'a', 6, 0, 0, 0, 1, 2, 3, 4, 5, 6};
    wave.insert(wave.end(), data.begin(), data.end());
    // Set last, when the length is final: with a 40-byte format chunk the file has 74 bytes and
    // stores 66.
    Put32(&wave, 4, static_cast<std::uint32_t>(wave.size() - 8));
    return wave;
}

TEST(WaveReaderTest, ExtensibleFormatsAreReadByTheirSubFormat)
{
    const struct {
        const char* what;
        Bytes bytes;
        std::uint16_t subFormat;
        const char* named;
    } cases[] = {
        {"PCM", ExtensibleWave(40, 1), 1, "PCM (WAVE_FORMAT_EXTENSIBLE)"},
        {"IEEE float", ExtensibleWave(40, 3), 3, "format 3 (WAVE_FORMAT_EXTENSIBLE)"},
        {"an extension cut short", ExtensibleWave(18, 1), 0xFFFE, "WAVE_FORMAT_EXTENSIBLE of an unknown sub-format"},
    };
    for (const auto& c : cases) {
        WaveInfo info;
        ASSERT_EQ(ReadWaveInfo(c.bytes.data(), c.bytes.size(), &info), WaveProblem::None) << c.what;
        EXPECT_EQ(info.formatTag, 0xFFFE) << c.what;
        // With the extension cut short the file still reads without a problem, but the sub-format
        // stays at the tag 0xFFFE, not the 1 passed to ExtensibleWave.
        EXPECT_EQ(info.subFormat, c.subFormat) << c.what;
        EXPECT_EQ(info.channels, 2) << c.what;
        EXPECT_EQ(info.sampleRate, 48000u) << c.what;
        EXPECT_EQ(info.bitsPerSample, 24) << c.what;
        EXPECT_EQ(DescribeWaveFormat(info), c.named) << c.what;
    }
    Bytes plain = SampleWave(1000, 8);
    WaveInfo info;
    ASSERT_EQ(ReadWaveInfo(plain.data(), plain.size(), &info), WaveProblem::None);
    // A plain file reports its format tag as the sub-format too, and its description carries no
    // WAVE_FORMAT_EXTENSIBLE suffix.
    EXPECT_EQ(info.subFormat, 1);
    EXPECT_EQ(DescribeWaveFormat(info), "PCM");
}

TEST(WaveReaderTest, DamagedFilesNameTheirProblem)
{
    // Each damaged file below except the text is a copy of this one with one thing wrong. The
    // offsets rely on the writer's 44-byte header: form type at 8, format chunk at 12 with its
    // size at 16, data chunk at 36 with its size at 40.
    const Bytes good = SampleWave(1000, 8);
    struct Case {
        const char* what;
        Bytes bytes;
        WaveProblem problem;
    };
    Bytes text = {'h', 'e', 'l', 'l', 'o', ',', ' ', 'w', 'o', 'r', 'l', 'd', '\n'};
    Bytes notWave = good;
    notWave[8] = 'A';
    // The RIFF size still says 992, but only 991 bytes follow the first 8.
    Bytes cut(good.begin(), good.end() - 1);
    Bytes longer = good;
    longer.push_back(0);
    Bytes hugeData = good;
    // Near the top of 32 bits on purpose: added to the data's offset 44 in 32-bit arithmetic it
    // would wrap round to 28 and seem to fit.
    Put32(&hugeData, 40, 0xFFFFFFF0u);
    Bytes shortFormat = good;
    // A size of 14 also moves the next chunk header from 36 to 34, into the middle of the format
    // fields, so the short chunk must be reported ahead of anything misread there.
    Put32(&shortFormat, 16, 14);
    Bytes noFormat = good;
    // Only the tag changes, so the chunk keeps its size and can be stepped over as an unknown one
    // to reach the data.
    noFormat[12] = 'x';
    Bytes noData = good;
    noData[36] = 'x';
    // A header whose chunk list ends inside a chunk header.
    Bytes strayTail = good;
    strayTail.insert(strayTail.end(), {'a', 'b'});
    // Brought up to 994 to match the 1002 bytes; otherwise the file would be a SizeMismatch and
    // the stray bytes would never be tested.
    Put32(&strayTail, 4, static_cast<std::uint32_t>(strayTail.size() - 8));
    const Case cases[] = {
        {"empty", {}, WaveProblem::TooShort},
        {"a text file", text, WaveProblem::NotRiff},
        {"another RIFF form", notWave, WaveProblem::NotWave},
        {"cut by one byte", cut, WaveProblem::SizeMismatch},
        {"one byte more than its RIFF size", longer, WaveProblem::SizeMismatch},
        {"a data chunk past the end", hugeData, WaveProblem::ChunkPastEnd},
        {"a format chunk too short", shortFormat, WaveProblem::FormatChunkShort},
        {"no format chunk", noFormat, WaveProblem::NoFormatChunk},
        {"no data chunk", noData, WaveProblem::NoDataChunk},
        {"two stray bytes at the end", strayTail, WaveProblem::ChunkPastEnd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WaveInfo info;
        // EXPECT lets the remaining cases run after a failure, and the trace names the one that
        // failed.
        EXPECT_EQ(ReadWaveInfo(c.bytes.data(), c.bytes.size(), &info), c.problem);
    }
}

}  // namespace
