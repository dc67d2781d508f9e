// The table of checksums that the build stores in the program beside what it carries (the payload
// image and the recordings), and the check of one carried resource against it.
#pragma once
#include <cstddef>
#include <cstdint>

// The table, all numbers little-endian:
//   offset  width  field
//   0       4      magic "VHCK"
//   4       4      count N of entries
//   8 + 12i 12     entry i:
//     0       2      resource number
//     2       2      kind: 1 the payload image (type BINARY), 2 a recording (type WAVE)
//     4       4      the resource's size in bytes
//     8       4      CRC-32C of its bytes
// The table is exactly 8 + 12N bytes long; anything else is no table.
enum class CarriedKind : std::uint16_t {
    Payload = 1,
    Recording = 2,
};

struct CarriedChecksum {
    std::uint16_t resourceId;
    CarriedKind kind;
    std::uint32_t size;
    std::uint32_t crc;
};

// The resource type the program carries the table under (its number is IDR_CHECKSUMS).
extern const char CHECKSUM_TYPE_NAME[];

constexpr std::size_t CHECKSUM_TABLE_HEADER_BYTES = 8;
constexpr std::size_t CHECKSUM_ENTRY_BYTES = 12;

// The entry for a resource's bytes as they are.
CarriedChecksum ChecksumOf(CarriedKind kind, std::uint16_t resourceId, const unsigned char* data, std::uint32_t size);

// The table of count entries: out must hold ChecksumTableBytes(count) bytes.
std::size_t ChecksumTableBytes(std::size_t count);
void WriteChecksumTable(const CarriedChecksum* entries, std::size_t count, unsigned char* out);

enum class CarriedState {
    Intact,
    NoTable,          // the table is missing or malformed
    NotListed,        // the table holds no entry for the resource
    ResourceMissing,  // the program lacks the resource itself
    SizeDiffers,
    ChecksumDiffers,
};

// Whether the resource of that kind and number, data[0 .. size) (data null when the program
// lacks it), is as the table table[0 .. tableBytes) says (table null when there is none).
CarriedState CheckCarriedResource(const unsigned char* table, std::size_t tableBytes, CarriedKind kind,
                                  std::uint16_t resourceId, const unsigned char* data, std::size_t size);

// The same without the checksum: found, listed and of the stored size. For the program, whose seal
// (program_seal.h) covers the bytes of every resource already.
CarriedState CheckCarriedSize(const unsigned char* table, std::size_t tableBytes, CarriedKind kind,
                              std::uint16_t resourceId, const unsigned char* data, std::size_t size);

// A short text for messages: "its checksum differs from the one the build stored", ...
const char* DescribeCarriedState(CarriedState state);
