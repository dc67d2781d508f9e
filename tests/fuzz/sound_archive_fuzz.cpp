// Arbitrary bytes as a sound archive, appended to on disk: never a read or write out of bounds, and
// the file afterwards is either unchanged or exactly what an in-memory model of the append gives.
#include "sound_archive_file.h"
#include "sound_archive_format.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

const unsigned char RESOURCE[] = {'R', 'I', 'F', 'F', 0, 1, 2};

// One folder for the run, made on first use and removed at exit.
char FOLDER[] = "/tmp/sound_archive_fuzz.XXXXXX";

void RemoveFolder()
{
    std::filesystem::remove_all(FOLDER);
}

const char* Folder()
{
    static bool made = false;
    if (!made) {
        if (mkdtemp(FOLDER) == nullptr)
            std::abort();
        std::atexit(RemoveFolder);
        made = true;
    }
    return FOLDER;
}

std::uint32_t Word(const Bytes& bytes, std::uint64_t at)
{
    return ReadSoundWord(bytes.data() + at);
}

// The append worked out on the bytes in memory, straight from the archive's rules. Returns false
// where the append must fail or find the identifier (the file then stays as it was).
bool ModelAppend(const Bytes& old, std::uint32_t entryId, Bytes* appended)
{
    if (old.size() < 4)
        return false;
    std::int32_t count = static_cast<std::int32_t>(Word(old, 0));
    std::uint64_t indexEnd = 4;
    for (std::int32_t i = 0; i < count; ++i, indexEnd += 12) {
        if (indexEnd + 12 > old.size() || Word(old, indexEnd) == entryId)
            return false;
    }
    if (count <= 0)
        return false;
    std::uint64_t end = static_cast<std::uint64_t>(Word(old, indexEnd - 8)) + Word(old, indexEnd - 4);
    std::uint64_t newSize = end + 12 + sizeof RESOURCE;
    if (end < indexEnd || end > old.size() || newSize > 0xFFFFFFFFu)
        return false;

    *appended = old;
    appended->resize(std::max<std::uint64_t>(newSize, old.size()));
    unsigned char* out = appended->data();
    WriteSoundWord(out, static_cast<std::uint32_t>(count) + 1);
    for (std::uint64_t at = 4; at < indexEnd; at += 12)
        WriteSoundWord(out + at + 4, Word(old, at + 4) + 12);
    WriteSoundWord(out + indexEnd, entryId);
    WriteSoundWord(out + indexEnd + 4, static_cast<std::uint32_t>(end + 12));
    WriteSoundWord(out + indexEnd + 8, sizeof RESOURCE);
    std::copy(old.begin() + static_cast<std::ptrdiff_t>(indexEnd), old.begin() + static_cast<std::ptrdiff_t>(end),
              appended->begin() + static_cast<std::ptrdiff_t>(indexEnd + 12));
    std::copy(RESOURCE, RESOURCE + sizeof RESOURCE, appended->begin() + static_cast<std::ptrdiff_t>(end + 12));
    return true;
}

Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// The first 4 bytes choose the identifier; the rest is the archive.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    std::uint32_t entryId = ReadSoundWord(data);
    Bytes archive(data + 4, data + size);
    const std::string path = std::string(Folder()) + "/sounds.mrf";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
    }

    SoundAppendResult result = AppendSoundArchiveEntry(path.c_str(), entryId, RESOURCE, sizeof RESOURCE);
    Bytes expected;
    bool appends = ModelAppend(archive, entryId, &expected);
    if (appends != (result == SoundAppendResult::Appended))
        std::abort();
    if (ReadFile(path) != (appends ? expected : archive))
        std::abort();
    // Whatever happened, no temporary file stays behind.
    if (std::distance(std::filesystem::directory_iterator(Folder()), std::filesystem::directory_iterator()) != 1)
        std::abort();
    return 0;
}
