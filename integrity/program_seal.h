// The program file's checksum of itself (its seal): a CRC-32C of the whole file but what signing
// changes, written into the file after the link, so that any changed byte of code, headers or
// resources is found, not only the carried resources that the table of carried_checksums.h names.
#pragma once
#include <cstddef>
#include <cstdint>

// The seal stands in the DOS header's reserved words (e_res2), which no loader reads, all
// numbers little-endian:
//   offset  width  field
//   0x28    4      magic "VHFC"
//   0x2C    4      the sealed length: the file's bytes up to the end of its image, where a
//                  signature is appended
//   0x30    4      CRC-32C of those bytes, each of the excluded fields taken as zeros
// Excluded, as what sealing and signing write: the seal's own 12 bytes, the optional header's
// CheckSum (4 bytes at its offset 64) and the security (certificate table) directory entry
// (8 bytes, the fifth data directory). A signature is appended after the sealed length, padded
// to 8 bytes, and named by that entry; any other byte past the sealed length is damage.
constexpr std::size_t SEAL_OFFSET = 0x28;
constexpr std::size_t SEAL_BYTES = 12;
// The headers that locate the excluded fields lie within this many bytes of the file's start.
constexpr std::size_t SEAL_HEAD_BYTES = 4096;

enum class SealState {
    Intact,
    Unsealed,        // no seal, or headers that can't hold one
    LengthDiffers,   // the file is shorter than sealed, or holds more than the image and a signature
    ChecksumDiffers,
};

// Where the excluded fields lie, and what the seal says, as read from the file's first bytes.
struct SealLayout {
    std::uint64_t excludedStart[3];
    std::uint64_t excludedBytes[3];
    std::uint32_t sealedLength;
    std::uint32_t storedCrc;
    bool sealed;                     // the magic is there
    std::uint64_t signatureOffset;   // the security directory entry, 0 and 0 when it is empty
    std::uint64_t signatureBytes;
};

// Reads the layout from head[0 .. headBytes), the file's first bytes (SEAL_HEAD_BYTES of them, or
// the whole file when shorter). False when they are no PE headers that can hold a seal.
bool ReadSealLayout(const unsigned char* head, std::size_t headBytes, SealLayout* layout);

// Whether a file of fileBytes is as long as its seal says, with nothing after that but a
// signature. Unsealed when the layout holds no seal.
SealState CheckSealLength(const SealLayout& layout, std::uint64_t fileBytes);

// The checksum of the sealed bytes, taken piece by piece in file order: each call gives the
// next count bytes of the file; bytes past the sealed length are ignored.
struct SealSum {
    const SealLayout* layout;
    std::uint64_t length;   // the bytes to sum
    std::uint64_t offset;   // the file offset the next bytes start at
    std::uint32_t crc;
};
SealSum StartSealSum(const SealLayout& layout, std::uint64_t length);
void AddToSealSum(SealSum* sum, const unsigned char* bytes, std::size_t count);

// The section that holds the resource directory, as the file's headers describe it: what the
// program, which has those bytes mapped already, may sum from its image instead of reading them
// from the file a second time.
struct SealSection {
    std::uint32_t rawPointer;
    std::uint32_t rawSize;
    std::uint32_t virtualAddress;
    std::uint32_t virtualSize;
};
// False when head[0 .. headBytes) holds no such section header.
bool FindResourceSection(const unsigned char* head, std::size_t headBytes, SealSection* section);

// The whole check of a file held in memory.
SealState CheckProgramSeal(const unsigned char* file, std::uint64_t fileBytes);

// Writes the seal into file[0 .. fileBytes), an unsigned program: its whole length sealed. False
// when the headers can't hold one, the file is signed already (the signature would not be
// covered) or is longer than 32 bits can say.
bool WriteProgramSeal(unsigned char* file, std::uint64_t fileBytes);

// A short text for messages: "damaged: the program file's own checksum differs ...".
const char* DescribeSealState(SealState state);
