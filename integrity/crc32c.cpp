// CRC-32C: see crc32c.h. The reflected polynomial 0x82F63B78, started at and finished with all
// bits set, as iSCSI and SSE4.2's CRC32 instruction define it.
#include "crc32c.h"

#include "little_endian.h"

#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#define CRC32C_HAS_INSTRUCTION 1
#else
#define CRC32C_HAS_INSTRUCTION 0
#endif

namespace {

const std::uint32_t POLYNOMIAL = 0x82F63B78u;
const std::uint32_t ALL_BITS = 0xFFFFFFFFu;

// Slice-by-8: table[k][b] is the CRC of byte b followed by k zero bytes, so that eight bytes take
// eight independent lookups. Made for each call on the stack (some microseconds): a table in the
// file would cost 8 KB of it, and the program computes few checksums, on large resources.
typedef std::uint32_t SliceTable[8][256];

void FillSliceTable(SliceTable table)
{
    for (std::uint32_t b = 0; b < 256; ++b) {
        std::uint32_t crc = b;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ ((crc & 1) ? POLYNOMIAL : 0);
        table[0][b] = crc;
    }
    for (std::uint32_t b = 0; b < 256; ++b) {
        for (int k = 1; k < 8; ++k)
            table[k][b] = (table[k - 1][b] >> 8) ^ table[0][table[k - 1][b] & 0xFF];
    }
}

#if CRC32C_HAS_INSTRUCTION
// The instruction consumes 4 (8 on x86-64) bytes read as a little-endian word, which x86 is.
__attribute__((target("sse4.2"))) std::uint32_t UpdateByInstruction(std::uint32_t crc, const unsigned char* p,
                                                                    std::size_t size)
{
#if defined(__x86_64__)
    std::uint64_t wide = crc;
    for (; size >= 8; p += 8, size -= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        wide = __builtin_ia32_crc32di(wide, word);
    }
    crc = static_cast<std::uint32_t>(wide);
#endif
    for (; size >= 4; p += 4, size -= 4) {
        std::uint32_t word;
        std::memcpy(&word, p, sizeof word);
        crc = __builtin_ia32_crc32si(crc, word);
    }
    for (; size > 0; ++p, --size)
        crc = __builtin_ia32_crc32qi(crc, *p);
    return crc;
}
#endif

std::uint32_t UpdateByTable(std::uint32_t crc, const unsigned char* data, std::size_t size)
{
    SliceTable table;
    FillSliceTable(table);
    const unsigned char* p = data;
    for (; size >= 8; p += 8, size -= 8) {
        std::uint32_t low = ReadLittleEndian32(p) ^ crc;
        std::uint32_t high = ReadLittleEndian32(p + 4);
        crc = table[7][low & 0xFF] ^ table[6][(low >> 8) & 0xFF] ^ table[5][(low >> 16) & 0xFF] ^
              table[4][low >> 24] ^ table[3][high & 0xFF] ^ table[2][(high >> 8) & 0xFF] ^
              table[1][(high >> 16) & 0xFF] ^ table[0][high >> 24];
    }
    for (; size > 0; ++p, --size)
        crc = (crc >> 8) ^ table[0][(crc ^ *p) & 0xFF];
    return crc;
}

}  // namespace

std::uint32_t Crc32cByTable(const unsigned char* data, std::size_t size)
{
    return UpdateByTable(ALL_BITS, data, size) ^ ALL_BITS;
}

bool Crc32cInstructionAvailable()
{
#if CRC32C_HAS_INSTRUCTION
    unsigned eax, ebx, ecx, edx;
    // CPUID leaf 1: ECX bit 20 is SSE4.2.
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & (1u << 20)) != 0;
#else
    return false;
#endif
}

std::uint32_t Crc32cByInstruction(const unsigned char* data, std::size_t size)
{
#if CRC32C_HAS_INSTRUCTION
    return UpdateByInstruction(ALL_BITS, data, size) ^ ALL_BITS;
#else
    return Crc32cByTable(data, size);
#endif
}

std::uint32_t Crc32c(const unsigned char* data, std::size_t size)
{
    return Crc32cExtend(0, data, size);
}

std::uint32_t Crc32cExtend(std::uint32_t crc, const unsigned char* data, std::size_t size)
{
    std::uint32_t state = crc ^ ALL_BITS;
#if CRC32C_HAS_INSTRUCTION
    if (Crc32cInstructionAvailable())
        return UpdateByInstruction(state, data, size) ^ ALL_BITS;
#endif
    return UpdateByTable(state, data, size) ^ ALL_BITS;
}
