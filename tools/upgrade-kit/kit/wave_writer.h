// RIFF/WAVE files of an exact size with audible, deterministic content (a tone sweeping between two
// pitches), for the sample recordings and demo installations.
#pragma once
#include <cstdint>
#include <vector>

// Uncompressed PCM, one channel, at this rate.
constexpr std::uint32_t WAVE_SAMPLE_RATE = 22050;
// "RIFF" header, a 16-byte "fmt " chunk and the "data" chunk's header.
constexpr std::uint32_t WAVE_HEADER_BYTES = 44;

// The tone: it sweeps from startHz to endHz over the recording, fading in and out.
struct WaveSweep {
    std::uint32_t startHz;
    std::uint32_t endHz;
};

// Whether a file of totalBytes with samples of bitsPerSample can be made: 8 or 16 bits, at least
// the header, and an even size (RIFF chunks are padded to even lengths, so every such file is).
bool CanMakeWave(std::uint64_t totalBytes, unsigned bitsPerSample);

// Builds the whole file, exactly totalBytes long; false when CanMakeWave says no. The same
// arguments give the same bytes on every machine: the samples are computed in integers.
bool BuildWave(std::uint32_t totalBytes, unsigned bitsPerSample, const WaveSweep& sweep,
               std::vector<unsigned char>* wave);
