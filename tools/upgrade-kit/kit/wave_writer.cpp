// RIFF/WAVE files of an exact size with a sweeping tone: see wave_writer.h.
#include "wave_writer.h"

#include "little_endian.h"

#include <cstdio>
#include <cstdlib>

namespace {

// The header, every number little-endian:
//   offset 0   "RIFF", then the size of what follows (total - 8), then "WAVE"
//   offset 12  "fmt ", 16, format 1 (PCM), 1 channel, the rate, bytes per second, bytes per
//              sample, bits per sample
//   offset 36  "data", the sample bytes' count (total - 44), then the samples
const std::uint32_t FORMAT_CHUNK_BYTES = 16;
const std::uint16_t FORMAT_PCM = 1;
const std::uint16_t MONO = 1;

// Loud but clear of clipping, on the 16-bit scale; 10 ms fades keep both ends free of clicks.
const std::int64_t PEAK = 24000;
const std::int64_t FADE_SAMPLES = WAVE_SAMPLE_RATE / 100;
// Half a turn of the phase's top 16 bits.
const std::int64_t HALF_TURN = 32768;

void PutTag(unsigned char* at, const char* tag)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(tag[i]);
}

void PutHeader(unsigned char* wave, std::uint32_t totalBytes, unsigned bitsPerSample)
{
    std::uint32_t bytesPerSample = bitsPerSample / 8;
    PutTag(wave, "RIFF");
    WriteLittleEndian32(wave + 4, totalBytes - 8);
    PutTag(wave + 8, "WAVE");
    PutTag(wave + 12, "fmt ");
    WriteLittleEndian32(wave + 16, FORMAT_CHUNK_BYTES);
    WriteLittleEndian16(wave + 20, FORMAT_PCM);
    WriteLittleEndian16(wave + 22, MONO);
    WriteLittleEndian32(wave + 24, WAVE_SAMPLE_RATE);
    WriteLittleEndian32(wave + 28, WAVE_SAMPLE_RATE * bytesPerSample);
    WriteLittleEndian16(wave + 32, bytesPerSample);
    WriteLittleEndian16(wave + 34, bitsPerSample);
    PutTag(wave + 36, "data");
    WriteLittleEndian32(wave + 40, totalBytes - WAVE_HEADER_BYTES);
}

// One period of a sine, closely enough to sound pure, from the parabola 4x(1 - |x|) over the
// phase's top 16 bits: integers only, so every machine computes the same samples. -32768..32768.
std::int64_t ToneValue(std::uint32_t phase)
{
    std::int64_t x = static_cast<std::int64_t>(phase >> 16) - HALF_TURN;
    return 4 * x * (HALF_TURN - std::llabs(x)) / HALF_TURN;
}

// The phase step of a frequency, in 1/2^32 turns per sample.
std::int64_t PhaseStep(std::uint32_t hertz)
{
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(hertz) << 32) / WAVE_SAMPLE_RATE);
}

std::int64_t Envelope(std::int64_t sample, std::int64_t count)
{
    std::int64_t distance = sample < count - 1 - sample ? sample : count - 1 - sample;
    return distance < FADE_SAMPLES ? PEAK * distance / FADE_SAMPLES : PEAK;
}

void PutSamples(unsigned char* samples, std::int64_t count, unsigned bitsPerSample,
                const WaveSweep& sweep)
{
    std::int64_t startStep = PhaseStep(sweep.startHz);
    std::int64_t stepChange = PhaseStep(sweep.endHz) - startStep;
    std::uint32_t phase = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        std::int64_t value = ToneValue(phase) * Envelope(i, count) / HALF_TURN;
        if (bitsPerSample == 8)
            samples[i] = static_cast<unsigned char>(128 + value / 256);
        else
            WriteLittleEndian16(samples + 2 * i, static_cast<std::uint16_t>(value));
        phase += static_cast<std::uint32_t>(startStep + stepChange * i / count);
    }
}

}  // namespace

bool CanMakeWave(std::uint64_t totalBytes, unsigned bitsPerSample)
{
    if (bitsPerSample != 8 && bitsPerSample != 16)
        return false;
    return totalBytes >= WAVE_HEADER_BYTES && totalBytes % 2 == 0 && totalBytes <= 0xFFFFFFFFu;
}

bool BuildWave(std::uint32_t totalBytes, unsigned bitsPerSample, const WaveSweep& sweep,
               std::vector<unsigned char>* wave)
{
    if (!CanMakeWave(totalBytes, bitsPerSample))
        return false;
    wave->assign(totalBytes, 0);
    PutHeader(wave->data(), totalBytes, bitsPerSample);
    std::int64_t count = (totalBytes - WAVE_HEADER_BYTES) / (bitsPerSample / 8);
    PutSamples(wave->data() + WAVE_HEADER_BYTES, count, bitsPerSample, sweep);
    return true;
}
