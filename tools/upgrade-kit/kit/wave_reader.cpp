// Reading a RIFF/WAVE recording's chunks: see wave_reader.h.
#include "wave_reader.h"

#include "little_endian.h"

#include <cstring>

namespace {

// A RIFF file, every number little-endian:
//   offset 0   "RIFF", 4 bytes: the size of what follows (the file's length - 8), "WAVE"
//   offset 12  chunks: a 4-byte tag, a 4-byte body length, the body, one pad byte after an
//              odd-length body
// The "fmt " body: format tag (2), channels (2), rate (4), bytes per second (4), block align (2),
// bits per sample (2), perhaps more. With the tag WAVE_FORMAT_EXTENSIBLE (0xFFFE) more follows:
// the size of the extension (2), valid bits per sample (2), channel mask (4), and the sub-format,
// a GUID of 16 bytes whose first 2 are the format it stands for (1 PCM, 3 IEEE float) and whose
// other 14 are those of every such GUID. The "data" body: the samples.
const std::size_t RIFF_HEADER_BYTES = 12;
const std::size_t CHUNK_HEADER_BYTES = 8;
const std::size_t FORMAT_BODY_MIN_BYTES = 16;
const std::size_t EXTENSIBLE_BODY_MIN_BYTES = 40;
const std::size_t SUB_FORMAT_OFFSET = 24;
const unsigned char SUB_FORMAT_GUID_TAIL[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

bool HasTag(const unsigned char* at, const char* tag)
{
    return std::memcmp(at, tag, 4) == 0;
}

// An extensible format whose extension is cut short, or whose GUID is not of the usual kind,
// keeps the sub-format WAVE_FORMAT_EXTENSIBLE: nothing known is claimed for it.
void ReadFormat(const unsigned char* body, std::uint64_t bodyBytes, WaveInfo* info)
{
    info->formatTag = ReadLittleEndian16(body);
    info->subFormat = info->formatTag;
    info->channels = ReadLittleEndian16(body + 2);
    info->sampleRate = ReadLittleEndian32(body + 4);
    info->bitsPerSample = ReadLittleEndian16(body + 14);
    if (info->formatTag == WAVE_FORMAT_EXTENSIBLE && bodyBytes >= EXTENSIBLE_BODY_MIN_BYTES &&
        std::memcmp(body + SUB_FORMAT_OFFSET + 2, SUB_FORMAT_GUID_TAIL, sizeof SUB_FORMAT_GUID_TAIL) == 0)
        info->subFormat = ReadLittleEndian16(body + SUB_FORMAT_OFFSET);
}

}  // namespace

WaveProblem ReadWaveInfo(const unsigned char* bytes, std::size_t size, WaveInfo* info)
{
    if (size < RIFF_HEADER_BYTES)
        return WaveProblem::TooShort;
    if (!HasTag(bytes, "RIFF"))
        return WaveProblem::NotRiff;
    if (!HasTag(bytes + 8, "WAVE"))
        return WaveProblem::NotWave;
    if (static_cast<std::uint64_t>(ReadLittleEndian32(bytes + 4)) + 8 != size)
        return WaveProblem::SizeMismatch;

    bool format = false;
    bool data = false;
    // Every offset is checked against what is left before it is used; the pad byte may be the
    // file's last.
    for (std::size_t at = RIFF_HEADER_BYTES; at < size;) {
        if (size - at < CHUNK_HEADER_BYTES)
            return WaveProblem::ChunkPastEnd;
        std::uint64_t bodyBytes = ReadLittleEndian32(bytes + at + 4);
        const unsigned char* body = bytes + at + CHUNK_HEADER_BYTES;
        if (bodyBytes > size - at - CHUNK_HEADER_BYTES)
            return WaveProblem::ChunkPastEnd;
        if (HasTag(bytes + at, "fmt ") && !format) {
            if (bodyBytes < FORMAT_BODY_MIN_BYTES)
                return WaveProblem::FormatChunkShort;
            ReadFormat(body, bodyBytes, info);
            format = true;
        } else if (HasTag(bytes + at, "data") && !data) {
            info->dataBytes = static_cast<std::uint32_t>(bodyBytes);
            data = true;
        }
        std::uint64_t next = at + CHUNK_HEADER_BYTES + bodyBytes + (bodyBytes & 1);
        at = next < size ? static_cast<std::size_t>(next) : size;
    }
    if (!format)
        return WaveProblem::NoFormatChunk;
    if (!data)
        return WaveProblem::NoDataChunk;
    return WaveProblem::None;
}

const char* DescribeWaveProblem(WaveProblem problem)
{
    switch (problem) {
    case WaveProblem::None: return "a whole RIFF/WAVE file";
    case WaveProblem::TooShort: return "too short for a RIFF header";
    case WaveProblem::NotRiff: return "not a RIFF file";
    case WaveProblem::NotWave: return "a RIFF file, but not WAVE";
    case WaveProblem::SizeMismatch: return "its RIFF size does not match the file's length";
    case WaveProblem::ChunkPastEnd: return "a chunk runs past the end of the file";
    case WaveProblem::NoFormatChunk: return "no \"fmt \" chunk";
    case WaveProblem::FormatChunkShort: return "its \"fmt \" chunk is too short";
    case WaveProblem::NoDataChunk: return "no \"data\" chunk";
    }
    return "unknown problem";
}

std::string DescribeWaveFormat(const WaveInfo& info)
{
    if (info.formatTag != WAVE_FORMAT_EXTENSIBLE)
        return info.formatTag == WAVE_FORMAT_PCM ? "PCM" : "format " + std::to_string(info.formatTag);
    if (info.subFormat == WAVE_FORMAT_EXTENSIBLE)
        return "WAVE_FORMAT_EXTENSIBLE of an unknown sub-format";
    return (info.subFormat == WAVE_FORMAT_PCM ? std::string("PCM") : "format " + std::to_string(info.subFormat)) +
           " (WAVE_FORMAT_EXTENSIBLE)";
}

double WaveSeconds(const WaveInfo& info)
{
    std::uint64_t frameBytes = static_cast<std::uint64_t>(info.channels) * ((info.bitsPerSample + 7u) / 8u);
    if (frameBytes == 0 || info.sampleRate == 0)
        return 0.0;
    return static_cast<double>(info.dataBytes / frameBytes) / info.sampleRate;
}
