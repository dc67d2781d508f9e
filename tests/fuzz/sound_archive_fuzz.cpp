// Arbitrary bytes as a sound archive, given two rows on disk in one run: never a read or write out
// of bounds, and the file afterwards is exactly what the model gives for the rows applied one after
// another up to the first that fails; no temporary file is left.
#include "sound_archive_file.h"
#include "sound_archive_model.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

const Bytes FIRST_RECORDING = {'R', 'I', 'F', 'F', 0, 1, 2};
const Bytes SECOND_RECORDING = {'W', 'A', 'V', 'E', 9};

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

Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The model's rows: each either appends, finds its identifier, or ends the run.
std::size_t ModelRows(const Bytes& archive, const std::uint32_t* ids, const Bytes* recordings, std::size_t count,
                      Bytes* after)
{
    *after = archive;
    for (std::size_t i = 0; i < count; ++i) {
        Bytes appended;
        bool found = false;
        if (ModelAppend(*after, ids[i], recordings[i], &appended, &found))
            *after = appended;
        else if (!found)
            return i;
    }
    return count;
}

}  // namespace

// The first 8 bytes choose the two identifiers; the rest is the archive.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 8)
        return 0;
    const std::uint32_t ids[2] = {ReadLittleEndian32(data), ReadLittleEndian32(data + 4)};
    const Bytes recordings[2] = {FIRST_RECORDING, SECOND_RECORDING};
    Bytes archive(data + 8, data + size);
    const std::string path = std::string(Folder()) + "/sounds.mrf";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
    }

    const SoundAppendRow rows[2] = {
        {path.c_str(), ids[0], recordings[0].data(), recordings[0].size()},
        {path.c_str(), ids[1], recordings[1].data(), recordings[1].size()},
    };
    SoundAppendResult outcome;
    std::size_t done = AppendSoundRows(rows, 2, &outcome);
    Bytes expected;
    if (done != ModelRows(archive, ids, recordings, 2, &expected))
        std::abort();
    if (ReadFile(path) != expected)
        std::abort();
    // Whatever happened, no temporary file stays behind.
    if (std::distance(std::filesystem::directory_iterator(Folder()), std::filesystem::directory_iterator()) != 1)
        std::abort();
    return 0;
}
