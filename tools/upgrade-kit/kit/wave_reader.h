// Reading what a RIFF/WAVE recording says of itself, for the checks of the recordings that an
// upgrade carries: bounds-checked, over bytes in memory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// A recording as its "fmt " and "data" chunks describe it.
struct WaveInfo {
    std::uint16_t formatTag;      // 1: uncompressed PCM; 0xFFFE: WAVE_FORMAT_EXTENSIBLE
    std::uint16_t subFormat;      // for WAVE_FORMAT_EXTENSIBLE, the format its sub-format GUID
                                  // names (1 PCM, 3 IEEE float); otherwise formatTag
    std::uint16_t channels;
    std::uint32_t sampleRate;     // samples per second
    std::uint16_t bitsPerSample;
    std::uint32_t dataBytes;      // the "data" chunk's length
};

// Why bytes are not a whole RIFF/WAVE file; None when they are.
enum class WaveProblem {
    None,
    TooShort,          // fewer than the 12 bytes of the RIFF header
    NotRiff,           // does not start with "RIFF"
    NotWave,           // the RIFF form is not "WAVE"
    SizeMismatch,      // the RIFF size + 8 is not the file's length
    ChunkPastEnd,      // a chunk's header or body runs past the end of the file
    NoFormatChunk,
    FormatChunkShort,  // a "fmt " chunk of fewer than 16 bytes
    NoDataChunk,
};

const std::uint16_t WAVE_FORMAT_PCM = 1;
const std::uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

// Walks the chunks of bytes[0 .. size). Fills info when the result is None.
WaveProblem ReadWaveInfo(const unsigned char* bytes, std::size_t size, WaveInfo* info);

const char* DescribeWaveProblem(WaveProblem problem);

// The format by name: "PCM", "PCM (WAVE_FORMAT_EXTENSIBLE)", "format 3 (WAVE_FORMAT_EXTENSIBLE)",
// "format 85".
std::string DescribeWaveFormat(const WaveInfo& info);

// The recording's length in seconds; 0 when the format gives no whole frame size.
double WaveSeconds(const WaveInfo& info);
