// Little-endian integers in byte buffers: the one helper pair every format reader and writer uses.
#pragma once

#include <cstdint>

// Byte by byte, so that neither the host's byte order nor its alignment matters. The caller has
// checked that the 2, 4 or 8 bytes at `bytes` lie inside its buffer.
inline std::uint16_t ReadLittleEndian16(const unsigned char* bytes)
{
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

inline std::uint32_t ReadLittleEndian32(const unsigned char* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

inline std::uint64_t ReadLittleEndian64(const unsigned char* bytes)
{
    return static_cast<std::uint64_t>(ReadLittleEndian32(bytes)) |
           (static_cast<std::uint64_t>(ReadLittleEndian32(bytes + 4)) << 32);
}

inline void WriteLittleEndian16(unsigned char* bytes, std::uint16_t value)
{
    bytes[0] = static_cast<unsigned char>(value);
    bytes[1] = static_cast<unsigned char>(value >> 8);
}

inline void WriteLittleEndian32(unsigned char* bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

inline void WriteLittleEndian64(unsigned char* bytes, std::uint64_t value)
{
    WriteLittleEndian32(bytes, static_cast<std::uint32_t>(value));
    WriteLittleEndian32(bytes + 4, static_cast<std::uint32_t>(value >> 32));
}
