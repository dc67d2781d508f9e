// Arbitrary bytes as a sound archive held in memory, appended to twice by the rule alone: never a
// read or write out of bounds, and each step's outcome and bytes are exactly the model's. No file
// is touched, so a run covers many more inputs than the fuzzer on disk.
#include "sound_archive_layout.h"
#include "sound_archive_model.h"

#include <cstdlib>

namespace {

const Bytes RECORDINGS[2] = {{'R', 'I', 'F', 'F', 0, 1, 2}, {}};

}  // namespace

// The first 8 bytes choose the two identifiers; the rest is the archive.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 8)
        return 0;
    Bytes archive(data + 8, data + size);
    for (int step = 0; step < 2; ++step) {
        std::uint32_t entryId = ReadLittleEndian32(data + 4 * step);
        Bytes expected;
        bool found = false;
        bool appends = ModelAppend(archive, entryId, RECORDINGS[step], &expected, &found);
        Bytes before = archive;
        SoundAppendResult result =
            AppendSoundEntryInBytes(&archive, entryId, RECORDINGS[step].data(), RECORDINGS[step].size());
        if (appends != (result == SoundAppendResult::Appended) || found != (result == SoundAppendResult::AlreadyPresent))
            std::abort();
        if (archive != (appends ? expected : before))
            std::abort();
        if (!appends)
            return 0;
    }
    return 0;
}
