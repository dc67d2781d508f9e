// The program file's checksum of itself: see program_seal.h.
#include "program_seal.h"

#include "little_endian.h"
#include "crc32c.h"

namespace {

// Seals a PE file by storing a CRC-32C of its own bytes in its DOS header, and checks that seal
// later. Sealing and checking both begin with ReadSealLayout, which tests the headers and notes
// the fields to leave out; StartSealSum and AddToSealSum then go over the bytes in file order,
// taking those fields as zeros. A check compares lengths before it sums, because the stored length
// decides how many bytes are summed.
const unsigned char MAGIC[4] = {'V', 'H', 'F', 'C'};
const std::size_t PE_OFFSET_FIELD = 0x3C;
const std::size_t DOS_HEADER_BYTES = 0x40;
const std::size_t OPTIONAL_HEADER_AT = 24;        // from the PE signature
const std::size_t CHECKSUM_FIELD = 64;            // in the optional header
const std::uint16_t MAGIC_PE32 = 0x10B;
const std::uint16_t MAGIC_PE32_PLUS = 0x20B;
// Counted from the optional header's start: where the number of data directories stands, with the
// directories right after its 4 bytes. The security entry is thus at 92 + 4 + 4 * 8 = 128 in PE32
// and at 144 in PE32+.
const std::size_t RVA_COUNT_PE32 = 92;
const std::size_t RVA_COUNT_PE32_PLUS = 108;
const std::uint32_t SECURITY_DIRECTORY = 4;
const std::size_t DATA_DIRECTORY_BYTES = 8;
// Authenticode pads the file to a multiple of 8 bytes before the signature.
const std::uint64_t SIGNATURE_ALIGNMENT = 8;

bool HasMagic(const unsigned char* head)
{
    for (std::size_t i = 0; i < sizeof MAGIC; ++i) {
        if (head[SEAL_OFFSET + i] != MAGIC[i])
            return false;
    }
    return true;
}

void Exclude(SealLayout* layout, int index, std::uint64_t start, std::uint64_t bytes)
{
    layout->excludedStart[index] = start;
    layout->excludedBytes[index] = bytes;
}

}  // namespace

bool ReadSealLayout(const unsigned char* head, std::size_t headBytes, SealLayout* layout)
{
    *layout = SealLayout{{0, 0, 0}, {0, 0, 0}, 0, 0, false, 0, 0};
    // These 64 bytes cover both the seal, which ends at 0x28 + 12 = 0x34, and the 4 bytes at 0x3C,
    // so neither needs a bounds check of its own.
    if (headBytes < DOS_HEADER_BYTES || head[0] != 'M' || head[1] != 'Z')
        return false;
    std::uint64_t pe = ReadLittleEndian32(head + PE_OFFSET_FIELD);
    // The PE headers must start past the seal, and the optional header's magic lie in head.
    std::uint64_t optional = pe + OPTIONAL_HEADER_AT;
    if (pe < DOS_HEADER_BYTES || optional + 2 > headBytes || ReadLittleEndian32(head + pe) != 0x00004550u)
        return false;
    std::uint32_t magic = ReadLittleEndian16(head + optional);
    if (magic != MAGIC_PE32 && magic != MAGIC_PE32_PLUS)
        return false;
    std::uint64_t countAt = optional + (magic == MAGIC_PE32 ? RVA_COUNT_PE32 : RVA_COUNT_PE32_PLUS);
    if (countAt + 4 > headBytes)
        return false;
    Exclude(layout, 0, SEAL_OFFSET, SEAL_BYTES);
    Exclude(layout, 1, optional + CHECKSUM_FIELD, 4);
    std::uint64_t security = countAt + 4 + SECURITY_DIRECTORY * DATA_DIRECTORY_BYTES;
    // Directories are numbered from zero, so entry 4 exists only when the count is at least 5.
    // With fewer, slot 2 and both signature fields keep their zeros, which reads as an unsigned
    // file.
    if (ReadLittleEndian32(head + countAt) > SECURITY_DIRECTORY) {
        if (security + DATA_DIRECTORY_BYTES > headBytes)
            return false;
        Exclude(layout, 2, security, DATA_DIRECTORY_BYTES);
        layout->signatureOffset = ReadLittleEndian32(head + security);
        layout->signatureBytes = ReadLittleEndian32(head + security + 4);
    }
    layout->sealed = HasMagic(head);
    layout->sealedLength = ReadLittleEndian32(head + SEAL_OFFSET + 4);
    layout->storedCrc = ReadLittleEndian32(head + SEAL_OFFSET + 8);
    return true;
}

// With 1001 sealed bytes, a 512-byte signature named at 1008 passes in a file of 1520 bytes: the
// gap of 7 is under 8, and 1008 + 512 reaches the end. Named at 1016 it fails, the gap being 15.
SealState CheckSealLength(const SealLayout& layout, std::uint64_t fileBytes)
{
    if (!layout.sealed)
        return SealState::Unsealed;
    std::uint64_t sealed = layout.sealedLength;
    // A signature the headers name lies after the sealed bytes: a file of just those bytes has
    // lost it (cut where it starts), which no signing tool leaves.
    if (fileBytes == sealed)
        return layout.signatureBytes == 0 ? SealState::Intact : SealState::LengthDiffers;
    if (fileBytes < sealed || layout.signatureBytes == 0)
        return SealState::LengthDiffers;
    // What follows the sealed bytes must be the signature, after its padding, to the file's end.
    bool signature = layout.signatureOffset >= sealed && layout.signatureOffset - sealed < SIGNATURE_ALIGNMENT &&
                     layout.signatureOffset + layout.signatureBytes == fileBytes;
    return signature ? SealState::Intact : SealState::LengthDiffers;
}

// The sum keeps a pointer to layout, so layout must outlive it. A crc of 0 is that of no bytes,
// where Crc32cExtend starts.
SealSum StartSealSum(const SealLayout& layout, std::uint64_t length)
{
    return SealSum{&layout, length, 0, 0};
}

// Cuts the bytes where an excluded field starts or ends, so that each part is summed either as it
// is or as zeros. The first 4096 bytes of a longer file give 40 bytes of data, 12 zeros for the
// seal, then data up to the next field. Since offset lasts between calls, a field split across two
// pieces is zeroed in both.
void AddToSealSum(SealSum* sum, const unsigned char* bytes, std::size_t count)
{
    static const unsigned char ZEROS[SEAL_BYTES] = {0};
    const SealLayout& layout = *sum->layout;
    while (count > 0 && sum->offset < sum->length) {
        std::uint64_t stop = sum->length - sum->offset < count ? sum->length : sum->offset + count;
        bool excluded = false;
        for (int i = 0; i < 3; ++i) {
            std::uint64_t start = layout.excludedStart[i], end = start + layout.excludedBytes[i];
            if (start == end)
                continue;
            if (start <= sum->offset && sum->offset < end) {
                excluded = true;
                stop = end < stop ? end : stop;
            } else if (sum->offset < start && start < stop) {
                stop = start;
            }
        }
        std::size_t part = static_cast<std::size_t>(stop - sum->offset);
        // An excluded field is at most SEAL_BYTES long, so ZEROS always holds its part.
        sum->crc = Crc32cExtend(sum->crc, excluded ? ZEROS : bytes, part);
        bytes += part;
        count -= part;
        sum->offset += part;
    }
}

// ReadSealLayout has already bounded the headers up to the directory count, so those fields are
// read again here without a second check; a file lacking the seal's magic is accepted too. On
// false, section is left as it was.
bool FindResourceSection(const unsigned char* head, std::size_t headBytes, SealSection* section)
{
    const std::uint64_t RESOURCE_DIRECTORY = 2, SECTION_HEADER_BYTES = 40, COFF_HEADER_AT = 4;
    SealLayout layout;
    if (!ReadSealLayout(head, headBytes, &layout))
        return false;
    std::uint64_t pe = ReadLittleEndian32(head + PE_OFFSET_FIELD);
    std::uint64_t optional = pe + OPTIONAL_HEADER_AT;
    std::uint32_t magic = ReadLittleEndian16(head + optional);
    std::uint64_t countAt = optional + (magic == MAGIC_PE32 ? RVA_COUNT_PE32 : RVA_COUNT_PE32_PLUS);
    std::uint64_t directory = countAt + 4 + RESOURCE_DIRECTORY * DATA_DIRECTORY_BYTES;
    if (ReadLittleEndian32(head + countAt) <= RESOURCE_DIRECTORY || directory + DATA_DIRECTORY_BYTES > headBytes)
        return false;
    std::uint32_t rva = ReadLittleEndian32(head + directory);
    std::uint32_t sections = ReadLittleEndian16(head + pe + COFF_HEADER_AT + 2);
    std::uint64_t table = optional + ReadLittleEndian16(head + pe + COFF_HEADER_AT + 16);
    for (std::uint32_t i = 0; i < sections; ++i) {
        std::uint64_t at = table + i * SECTION_HEADER_BYTES;
        if (at + SECTION_HEADER_BYTES > headBytes)
            return false;
        const unsigned char* header = head + at;
        SealSection found = {ReadLittleEndian32(header + 20), ReadLittleEndian32(header + 16), ReadLittleEndian32(header + 12), ReadLittleEndian32(header + 8)};
        // Subtracting the section's start, instead of adding its size to it, keeps the 32-bit test
        // from wrapping. An rva of 0x5010 in a section at 0x5000 leaves 0x10, inside a virtualSize
        // of 0x200.
        if (rva >= found.virtualAddress && rva - found.virtualAddress < found.virtualSize) {
            *section = found;
            return true;
        }
    }
    return false;
}

SealState CheckProgramSeal(const unsigned char* file, std::uint64_t fileBytes)
{
    SealLayout layout;
    std::size_t head = fileBytes < SEAL_HEAD_BYTES ? static_cast<std::size_t>(fileBytes) : SEAL_HEAD_BYTES;
    if (!ReadSealLayout(file, head, &layout))
        return SealState::Unsealed;
    SealState length = CheckSealLength(layout, fileBytes);
    // Past this test the sealed length is at most fileBytes, so the sum below stays inside file.
    if (length != SealState::Intact)
        return length;
    SealSum sum = StartSealSum(layout, layout.sealedLength);
    AddToSealSum(&sum, file, layout.sealedLength);
    return sum.crc == layout.storedCrc ? SealState::Intact : SealState::ChecksumDiffers;
}

bool WriteProgramSeal(unsigned char* file, std::uint64_t fileBytes)
{
    SealLayout layout;
    std::size_t head = fileBytes < SEAL_HEAD_BYTES ? static_cast<std::size_t>(fileBytes) : SEAL_HEAD_BYTES;
    if (fileBytes > UINT32_MAX || !ReadSealLayout(file, head, &layout) || layout.signatureBytes != 0)
        return false;
    // The seal's own bytes count as zeros, so the sum taken before they are written is the one a
    // later check gets, and sealing the file again yields the same seal.
    SealSum sum = StartSealSum(layout, fileBytes);
    AddToSealSum(&sum, file, static_cast<std::size_t>(fileBytes));
    for (std::size_t i = 0; i < sizeof MAGIC; ++i)
        file[SEAL_OFFSET + i] = MAGIC[i];
    WriteLittleEndian32(file + SEAL_OFFSET + 4, static_cast<std::uint32_t>(fileBytes));
    WriteLittleEndian32(file + SEAL_OFFSET + 8, sum.crc);
    return true;
}

const char* DescribeSealState(SealState state)
{
    switch (state) {
    case SealState::Intact:
        return "intact";
    case SealState::Unsealed:
        return "damaged: the checksum of the whole program file, which the build stores in it, is missing";
    case SealState::LengthDiffers:
        return "damaged: the program file's length differs from the one the build stored (cut short, or bytes "
               "added that are no signature)";
    case SealState::ChecksumDiffers:
        return "damaged: the program file's checksum differs from the one the build stored";
    }
    // Reached only by a value that is none of the enumerators.
    return "damaged";
}
