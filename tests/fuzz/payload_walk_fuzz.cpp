// Walks arbitrary bytes as a payload image with the extractor's own checks: every record handed
// out lies inside the image, its name is terminated, and its target path and folder cut stay
// inside their buffers. Then the tools' check of a whole image, and the folder rule on its names.
#include "payload_record.h"
#include "payload_rules.h"

#include <string>
#include <vector>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

const char INSTALL_FOLDER[] = "C:\\Program Files\\Brackenfold\\Tolvex\\Varnhold\\";
// The fuzzer's names hold any byte; the folder cut walks them as the Japanese page does, in steps
// of one or two bytes.
const CodePageLeadBytes JAPANESE = {{0x81, 0x9F, 0xE0, 0xFC}, false};

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void CheckRecord(const std::uint8_t* data, std::size_t size, std::uint64_t offset,
                 const PayloadRecord& record)
{
    Check(record.next > offset && record.next <= size);
    Check(record.data == data + offset + PAYLOAD_HEADER_BYTES);
    Check(record.next - offset - PAYLOAD_HEADER_BYTES == record.size);
    std::size_t nameLength = strnlen(record.name, PAYLOAD_NAME_BYTES);
    Check(nameLength < PAYLOAD_NAME_BYTES);
    CheckPayloadName(record.name, nameLength);

    char target[PAYLOAD_PATH_BYTES];
    if (!ComposeTargetPath(INSTALL_FOLDER, record.name, target))
        return;
    Check(std::strlen(target) <= PAYLOAD_PATH_MAX_LENGTH);
    CutPathToFolder(target, JAPANESE);

    unsigned char header[PAYLOAD_HEADER_BYTES];
    Check(EncodePayloadHeader(record.name, record.size, header));
    Check(std::memcmp(header + PAYLOAD_SIZE_OFFSET, data + offset + PAYLOAD_SIZE_OFFSET, 4) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::uint64_t offset = 0;
    while (offset < size) {
        PayloadRecord record;
        if (ReadPayloadRecord(data, size, offset, &record) != PayloadRecordStatus::Ok)
            break;
        CheckRecord(data, size, offset, record);
        offset = record.next;
    }
    std::vector<PayloadRecord> records;
    std::string fault;
    bool whole = CheckPayloadImage(data, size, &records, &fault);
    Check(whole == fault.empty());
    std::vector<std::string> names;
    for (const PayloadRecord& record : records)
        names.push_back(record.name);
    FoldersToHoldBeforehand(names);
    return 0;
}
