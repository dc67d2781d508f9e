// The table of checksums the program carries: written and read back, and every way a resource or
// the table itself can differ from what the build stored.
#include "carried_checksums.h"
#include "crc32c.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Both arrays are string literals, so sizeof counts the closing NUL: the payload is 14 bytes and
// the recording 13, and the table stores those sizes.
const unsigned char PAYLOAD[] = "payload bytes";
const unsigned char RECORDING[] = "RIFF....WAVE";

std::vector<unsigned char> TableOf(const std::vector<CarriedChecksum>& entries)
{
    // The writer is given no buffer length, so the vector must already have the size that
    // ChecksumTableBytes gives for this number of entries.
    std::vector<unsigned char> table(ChecksumTableBytes(entries.size()));
    WriteChecksumTable(entries.data(), entries.size(), table.data());
    return table;
}

std::vector<unsigned char> SampleTable()
{
    // Two entries of different kinds and numbers, so a lookup has to pick the right one. At 8
    // bytes of header and 12 per entry, the table is 32 bytes.
    return TableOf({
        ChecksumOf(CarriedKind::Recording, 250, RECORDING, sizeof RECORDING),
        ChecksumOf(CarriedKind::Payload, 261, PAYLOAD, sizeof PAYLOAD),
    });
}

TEST(CarriedChecksumsTest, TheTableByteForByte)
{
    // Taken from Crc32c itself, so this test pins the layout of the table and not the checksum's
    // arithmetic.
    std::uint32_t crc = Crc32c(PAYLOAD, sizeof PAYLOAD);
    // Numbers are stored low byte first: 261 is 0x0105, hence 0x05, 0x01. One entry makes 20 bytes
    // in all.
    std::vector<unsigned char> expected = {
        'V', 'H', 'C', 'K', 1, 0, 0, 0,             // magic, one entry
        0x05, 0x01, 1, 0, sizeof PAYLOAD, 0, 0, 0,  // resource 261, the payload, its size
        static_cast<unsigned char>(crc), static_cast<unsigned char>(crc >> 8),
        static_cast<unsigned char>(crc >> 16), static_cast<unsigned char>(crc >> 24),
    };
    EXPECT_EQ(TableOf({ChecksumOf(CarriedKind::Payload, 261, PAYLOAD, sizeof PAYLOAD)}), expected);
}

TEST(CarriedChecksumsTest, EachWayOfDiffering)
{
    std::vector<unsigned char> table = SampleTable();
    unsigned char changed[sizeof PAYLOAD];
    std::memcpy(changed, PAYLOAD, sizeof PAYLOAD);
    // Flips one bit of the "l" (0x6C becomes 0x7C) and keeps the length, so only the checksum can
    // tell the difference.
    changed[3] ^= 0x10;
    std::vector<unsigned char> wrongMagic = table;
    wrongMagic[0] = 'X';
    std::vector<unsigned char> longer = table;
    // The count still says two entries, so 33 bytes no longer match the 32 it calls for.
    longer.push_back(0);
    std::vector<unsigned char> countTooLarge = table;
    // Byte 4 is the low byte of the count; three entries would need 44 bytes where 32 are present.
    countTooLarge[4] = 3;
    // Keeps the magic but not the count, so the length has to be checked before the count is read.
    std::vector<unsigned char> headerOnly(table.begin(), table.begin() + 4);

    struct Case {
        const char* what;
        const std::vector<unsigned char>* table;   // null: no table at all
        CarriedKind kind;
        std::uint16_t id;
        const unsigned char* data;
        std::size_t size;
        CarriedState expected;
    };
    // An entry is found by kind and number together, and a size that differs is reported as such,
    // not as a checksum. The last five rows pass an unchanged payload, so their verdict comes from
    // the table alone.
    const Case cases[] = {
        {"the payload as built", &table, CarriedKind::Payload, 261, PAYLOAD, sizeof PAYLOAD, CarriedState::Intact},
        {"the recording as built", &table, CarriedKind::Recording, 250, RECORDING, sizeof RECORDING, CarriedState::Intact},
        {"one bit changed", &table, CarriedKind::Payload, 261, changed, sizeof changed, CarriedState::ChecksumDiffers},
        {"one byte short", &table, CarriedKind::Payload, 261, PAYLOAD, sizeof PAYLOAD - 1, CarriedState::SizeDiffers},
        {"the resource missing", &table, CarriedKind::Payload, 261, nullptr, 0, CarriedState::ResourceMissing},
        {"a number the table lacks", &table, CarriedKind::Recording, 228, RECORDING, sizeof RECORDING, CarriedState::NotListed},
        {"the right number of the other kind", &table, CarriedKind::Recording, 261, PAYLOAD, sizeof PAYLOAD, CarriedState::NotListed},
        {"no table", nullptr, CarriedKind::Payload, 261, PAYLOAD, sizeof PAYLOAD, CarriedState::NoTable},
        {"another magic", &wrongMagic, CarriedKind::Payload, 261, PAYLOAD, sizeof PAYLOAD, CarriedState::NoTable},
        {"a byte after the entries", &longer, CarriedKind::Payload, 261, PAYLOAD, sizeof PAYLOAD, CarriedState::NoTable},
        {"a count past the end", &countTooLarge, CarriedKind::Payload, 261, PAYLOAD, sizeof PAYLOAD, CarriedState::NoTable},
        {"shorter than its header", &headerOnly, CarriedKind::Payload, 261, PAYLOAD, sizeof PAYLOAD, CarriedState::NoTable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A case without a table passes null and a size of zero.
        const unsigned char* bytes = c.table != nullptr ? c.table->data() : nullptr;
        std::size_t bytesSize = c.table != nullptr ? c.table->size() : 0;
        EXPECT_EQ(CheckCarriedResource(bytes, bytesSize, c.kind, c.id, c.data, c.size), c.expected);
    }
}

}  // namespace
