// Hand-built sound archives for the tests: byte builders and the two-entry example archive, before
// and after appending 40 bytes under identifier 5.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <vector>

using Bytes = std::vector<unsigned char>;

// 32-bit little-endian words, as every number of an archive is stored.
inline Bytes Words(std::initializer_list<std::uint32_t> words)
{
    Bytes bytes;
    for (std::uint32_t word : words) {
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<unsigned char>(word >> shift));
    }
    return bytes;
}

// count recognisable bytes: first, first + 1, ... (wrapping), so a moved byte shows.
inline Bytes Pattern(std::size_t count, unsigned char first)
{
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<unsigned char>(first + i);
    return bytes;
}

inline Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes bytes;
    for (const Bytes& part : parts)
        bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

inline Bytes DataOf7() { return Pattern(100, 0x70); }
inline Bytes DataOf9() { return Pattern(50, 0x90); }
inline Bytes Resource40() { return Pattern(40, 0x50); }

// 178 bytes, two entries.
inline Bytes ExampleArchive()
{
    return Join({
        Words({2}),             // 0    entryCount
        Words({7, 28, 100}),    // 4    entryId 7, dataOffset 28, dataSize 100
        Words({9, 128, 50}),    // 16   entryId 9, dataOffset 128, dataSize 50
        DataOf7(),              // 28
        DataOf9(),              // 128  ends at E = 178, the end of the file
    });
}

// ExampleArchive with Resource40 appended under 5: 230 bytes.
inline Bytes ExampleAppended()
{
    return Join({
        Words({3}),             // 0    entryCount
        Words({7, 40, 100}),    // 4    every old dataOffset moved by 12
        Words({9, 140, 50}),    // 16
        Words({5, 190, 40}),    // 28   the new entry last, though its identifier is smallest
        DataOf7(),              // 40
        DataOf9(),              // 140
        Resource40(),           // 190  = E + 12
    });
}
