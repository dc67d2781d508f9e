// libFuzzer target for the resource directory reader, looking resources up as upgrade-kit looks
// up a built program. An input that starts with "MZ" is the program file itself; any other input
// damages a small well-formed program instead, so that the walk of the directory is reached at
// once: each 5 bytes are an offset (4, little-endian, wrapped into the file) and a byte to put
// there, and a last odd byte cuts the file short by that many bytes. Every byte of a resource
// found is read, so that AddressSanitizer sees one reaching outside the file.
#include "little_endian.h"
#include "pe_resource.h"
#include "pe_test_program.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

const PeResourceType LOOKUPS[] = {{"WAVE", 0}, {"binary", 0}, {nullptr, 10}, {nullptr, 3}};
const std::uint16_t IDS[] = {228, 250, 261, 7};
const std::size_t PATCH_BYTES = 5;

std::vector<unsigned char> DamagedProgram(const std::uint8_t* data, std::size_t size)
{
    static pe_test::Layout layout;
    static const std::vector<unsigned char> base = pe_test::BuildProgram(pe_test::SAMPLE, &layout);
    std::vector<unsigned char> file = base;
    std::size_t i = 0;
    for (; i + PATCH_BYTES <= size; i += PATCH_BYTES) {
        std::uint32_t offset = ReadLittleEndian32(data + i);
        file[offset % file.size()] = data[i + 4];
    }
    if (i < size)
        file.resize(file.size() - std::min<std::size_t>(data[i], file.size()));
    return file;
}

void LookUpAll(const std::vector<unsigned char>& file)
{
    PeImage image;
    if (ReadPeImage(file.data(), file.size(), &image) != PeStatus::Ok)
        return;
    volatile unsigned sum = 0;
    for (const PeResourceType& type : LOOKUPS) {
        for (std::uint16_t id : IDS) {
            PeResource resource;
            if (FindPeResource(image, type, id, &resource) != PeStatus::Ok)
                continue;
            for (std::uint32_t i = 0; i < resource.size; ++i)
                sum = sum + resource.data[i];
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A copy of exactly the input's size: a read past the file's end is one past the buffer's.
    if (size >= 2 && data[0] == 'M' && data[1] == 'Z')
        LookUpAll(std::vector<unsigned char>(data, data + size));
    else
        LookUpAll(DamagedProgram(data, size));
    return 0;
}
