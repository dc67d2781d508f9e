// Arbitrary bytes as the program's table of checksums, checked against a resource cut from the same
// bytes: the check reads nothing outside either, and calls intact only what the table's own entry
// says, size and checksum.
#include "carried_checksums.h"
#include "crc32c.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    std::size_t split = data[0] % (size - 2) + 1;
    const std::uint8_t* rest = data + 1;
    std::size_t restSize = size - 1;
    // Copies, so that the sanitizer sees either one's end.
    std::vector<std::uint8_t> table(rest, rest + split);
    std::vector<std::uint8_t> resource(rest + split, rest + restSize);
    CarriedKind kind = (data[0] & 0x80) != 0 ? CarriedKind::Payload : CarriedKind::Recording;
    std::uint16_t id = static_cast<std::uint16_t>(261 - (data[0] & 1) * 11);
    CarriedState state = CheckCarriedResource(table.data(), table.size(), kind, id, resource.data(), resource.size());
    if (state == CarriedState::Intact) {
        // The table the writer makes for the same resource reads the same.
        CarriedChecksum entry = ChecksumOf(kind, id, resource.data(), static_cast<std::uint32_t>(resource.size()));
        std::vector<std::uint8_t> own(ChecksumTableBytes(1));
        WriteChecksumTable(&entry, 1, own.data());
        if (CheckCarriedResource(own.data(), own.size(), kind, id, resource.data(), resource.size()) != CarriedState::Intact)
            std::abort();
    }
    if (Crc32cInstructionAvailable() &&
        Crc32cByInstruction(resource.data(), resource.size()) != Crc32cByTable(resource.data(), resource.size()))
        std::abort();
    return 0;
}
