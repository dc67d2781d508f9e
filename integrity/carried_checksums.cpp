// The checksum table the program carries: see carried_checksums.h.
#include "carried_checksums.h"

#include "little_endian.h"
#include "crc32c.h"

// Writes a table of sizes and checksums and checks resources against it. WriteChecksumTable lays
// out entries such as ChecksumOf makes, into a buffer sized by ChecksumTableBytes. Both public
// checks go through CheckAgainstTable, which has ReadTableCount validate the whole table before it
// reads an entry, and they differ only in whether the CRC is computed. Writer and reader share the
// entry offsets, so a change to one needs the same change in the other.
const char CHECKSUM_TYPE_NAME[] = "CHECKSUM";

namespace {

const unsigned char MAGIC[4] = {'V', 'H', 'C', 'K'};

// The table's entry count when table[0 .. tableBytes) is a whole table; false otherwise.
bool ReadTableCount(const unsigned char* table, std::size_t tableBytes, std::uint32_t* count)
{
    if (table == nullptr || tableBytes < CHECKSUM_TABLE_HEADER_BYTES)
        return false;
    for (std::size_t i = 0; i < sizeof MAGIC; ++i) {
        if (table[i] != MAGIC[i])
            return false;
    }
    *count = ReadLittleEndian32(table + 4);
    // Widened before multiplying, so a huge count can't wrap: 357913942 entries times 12 would
    // come to 8 in 32 bits, and a 16-byte table would pass.
    std::uint64_t expected = CHECKSUM_TABLE_HEADER_BYTES + static_cast<std::uint64_t>(*count) * CHECKSUM_ENTRY_BYTES;
    // An exact match refuses trailing bytes as well as missing ones: two entries need 32 bytes, no
    // more and no fewer.
    return expected == tableBytes;
}

}  // namespace

CarriedChecksum ChecksumOf(CarriedKind kind, std::uint16_t resourceId, const unsigned char* data, std::uint32_t size)
{
    return CarriedChecksum{resourceId, kind, size, Crc32c(data, size)};
}

std::size_t ChecksumTableBytes(std::size_t count)
{
    return CHECKSUM_TABLE_HEADER_BYTES + count * CHECKSUM_ENTRY_BYTES;
}

void WriteChecksumTable(const CarriedChecksum* entries, std::size_t count, unsigned char* out)
{
    for (std::size_t i = 0; i < sizeof MAGIC; ++i)
        out[i] = MAGIC[i];
    WriteLittleEndian32(out + 4, static_cast<std::uint32_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        // Entry 0 starts at byte 8, entry 1 at byte 20. Entries keep the caller's order, and
        // duplicates are written as they come.
        unsigned char* entry = out + CHECKSUM_TABLE_HEADER_BYTES + i * CHECKSUM_ENTRY_BYTES;
        WriteLittleEndian16(entry, entries[i].resourceId);
        WriteLittleEndian16(entry + 2, static_cast<std::uint16_t>(entries[i].kind));
        WriteLittleEndian32(entry + 4, entries[i].size);
        WriteLittleEndian32(entry + 8, entries[i].crc);
    }
}

namespace {

// The resource against its entry; its checksum too when withChecksum.
CarriedState CheckAgainstTable(const unsigned char* table, std::size_t tableBytes, CarriedKind kind,
                               std::uint16_t resourceId, const unsigned char* data, std::size_t size,
                               bool withChecksum)
{
    std::uint32_t count = 0;
    // A bad table is reported before anything else, even when the resource is missing too.
    if (!ReadTableCount(table, tableBytes, &count))
        return CarriedState::NoTable;
    for (std::uint32_t i = 0; i < count; ++i) {
        const unsigned char* entry = table + CHECKSUM_TABLE_HEADER_BYTES + static_cast<std::size_t>(i) * CHECKSUM_ENTRY_BYTES;
        // Number and kind must both match, since a payload and a recording may share a number. The
        // first matching entry decides; a later duplicate is never reached.
        if (ReadLittleEndian16(entry) != resourceId || ReadLittleEndian16(entry + 2) != static_cast<std::uint32_t>(kind))
            continue;
        // Tested before the size and checksum, so Crc32c never gets the null pointer.
        if (data == nullptr)
            return CarriedState::ResourceMissing;
        // The cheap comparison comes first, so bytes are read for a checksum only when the length
        // already agrees.
        if (ReadLittleEndian32(entry + 4) != size)
            return CarriedState::SizeDiffers;
        if (!withChecksum)
            return CarriedState::Intact;
        return Crc32c(data, size) == ReadLittleEndian32(entry + 8) ? CarriedState::Intact : CarriedState::ChecksumDiffers;
    }
    return data == nullptr ? CarriedState::ResourceMissing : CarriedState::NotListed;
}

}  // namespace

CarriedState CheckCarriedResource(const unsigned char* table, std::size_t tableBytes, CarriedKind kind,
                                  std::uint16_t resourceId, const unsigned char* data, std::size_t size)
{
    return CheckAgainstTable(table, tableBytes, kind, resourceId, data, size, true);
}

CarriedState CheckCarriedSize(const unsigned char* table, std::size_t tableBytes, CarriedKind kind,
                              std::uint16_t resourceId, const unsigned char* data, std::size_t size)
{
    // A resource whose bytes changed but whose length did not still comes back Intact here.
    return CheckAgainstTable(table, tableBytes, kind, resourceId, data, size, false);
}

const char* DescribeCarriedState(CarriedState state)
{
    switch (state) {
    case CarriedState::Intact:
        return "intact";
    case CarriedState::NoTable:
        return "damaged: the program's table of checksums is missing or malformed";
    case CarriedState::NotListed:
        return "damaged: the program's table of checksums has no entry for it";
    case CarriedState::ResourceMissing:
        return "damaged: missing from the program";
    case CarriedState::SizeDiffers:
        return "damaged: its size differs from the one the build stored";
    case CarriedState::ChecksumDiffers:
        return "damaged: its checksum differs from the one the build stored";
    }
    // Reached only by a value outside the enumerators, so the caller still gets a text and not
    // null.
    return "damaged";
}
