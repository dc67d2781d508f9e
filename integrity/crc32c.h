// CRC-32C (Castagnoli): the checksum of the resources the program carries. Computed with the
// processor's CRC32 instruction (SSE4.2) where it has one, and eight table lookups per eight bytes
// where not; both give the same value.
#pragma once
#include <cstddef>
#include <cstdint>

// The CRC-32C of data[0 .. size): 0xE3069283 for "123456789".
std::uint32_t Crc32c(const unsigned char* data, std::size_t size);

// The CRC-32C of the bytes whose CRC-32C is crc followed by data[0 .. size), so that a file can be
// summed piece by piece: Crc32cExtend(Crc32c(a), b) is the CRC-32C of a then b, and
// Crc32cExtend(0, ...) is Crc32c(...).
std::uint32_t Crc32cExtend(std::uint32_t crc, const unsigned char* data, std::size_t size);

// The two ways of computing it, for the tests that hold them to one another. The instruction's
// way may be called only where Crc32cInstructionAvailable() says so.
std::uint32_t Crc32cByTable(const unsigned char* data, std::size_t size);
std::uint32_t Crc32cByInstruction(const unsigned char* data, std::size_t size);
bool Crc32cInstructionAvailable();
