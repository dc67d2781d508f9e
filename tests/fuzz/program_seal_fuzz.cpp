// Arbitrary bytes as a program file, checked against its seal whole and piece by piece: the check
// reads nothing outside the file, gives one verdict however the file is cut into pieces, and a
// file sealed here is intact until one of its summed bytes changes.
#include "program_seal.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    std::size_t piece = data[0] + 1u;
    // A copy, so that the sanitizer sees its end.
    std::vector<std::uint8_t> file(data + 1, data + size);
    SealState whole = CheckProgramSeal(file.data(), file.size());
    SealLayout layout;
    std::size_t head = file.size() < SEAL_HEAD_BYTES ? file.size() : SEAL_HEAD_BYTES;
    if (ReadSealLayout(file.data(), head, &layout) && CheckSealLength(layout, file.size()) == SealState::Intact) {
        SealSum sum = StartSealSum(layout, layout.sealedLength);
        for (std::size_t at = 0; at < file.size(); at += piece)
            AddToSealSum(&sum, file.data() + at, file.size() - at < piece ? file.size() - at : piece);
        if ((sum.crc == layout.storedCrc) != (whole == SealState::Intact))
            std::abort();
    }
    SealSection section;
    FindResourceSection(file.data(), head, &section);
    if (WriteProgramSeal(file.data(), file.size()) && CheckProgramSeal(file.data(), file.size()) != SealState::Intact)
        std::abort();
    return 0;
}
