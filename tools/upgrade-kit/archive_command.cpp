// archive list FILE, archive append FILE ENTRYID WAVEFILE: reads and extends sound archives by
// hand, with the same append as the program's.
#include "commands.h"
#include "sound_archive_file.h"
#include "sound_archive_layout.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const char USAGE[] =
    "usage: upgrade-kit archive list FILE\n"
    "       upgrade-kit archive append FILE ENTRYID WAVEFILE\n"
    "  list    prints entryCount and each index entry (entryId in hex, dataOffset, dataSize), and\n"
    "          whether the archive is well-formed; exits 1, naming the fault, when it is not.\n"
    "  append  appends WAVEFILE's bytes as a new last entry under ENTRYID (decimal or 0x-hex), as\n"
    "          the upgrade does; an ENTRYID already in the index leaves the archive unchanged.\n";

// Decimal, or hexadecimal after "0x"; the whole text must be a number of at most 32 bits.
bool ParseEntryId(const char* text, std::uint32_t* entryId)
{
    int base = 10;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text += 2;
    }
    const char* digits = base == 16 ? "0123456789abcdefABCDEF" : "0123456789";
    if (text[0] == '\0' || std::strspn(text, digits) != std::strlen(text))
        return false;
    errno = 0;
    unsigned long long value = std::strtoull(text, nullptr, base);
    if (errno != 0 || value > 0xFFFFFFFFull)
        return false;
    *entryId = static_cast<std::uint32_t>(value);
    return true;
}

bool ReadWholeFile(const char* path, std::vector<unsigned char>* bytes)
{
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return false;
    bytes->clear();
    unsigned char chunk[16384];
    std::size_t count;
    while ((count = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes->insert(bytes->end(), chunk, chunk + count);
    bool complete = std::ferror(file) == 0;
    std::fclose(file);
    return complete;
}

void PrintIndex(const char* path, const SoundArchiveIndex& index)
{
    std::printf("%s: %llu bytes, entryCount %ld\n", path,
                static_cast<unsigned long long>(index.fileBytes), static_cast<long>(index.entryCount));
    for (std::size_t i = 0; i < index.entries.size(); ++i) {
        const SoundIndexEntry& entry = index.entries[i];
        std::printf("  entry %zu: entryId 0x%08lX, dataOffset %lu, dataSize %lu\n", i,
                    static_cast<unsigned long>(entry.entryId), static_cast<unsigned long>(entry.dataOffset),
                    static_cast<unsigned long>(entry.dataSize));
    }
}

int ListArchive(const char* path)
{
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        std::fprintf(stderr, "upgrade-kit archive list: can't open %s\n", path);
        return 1;
    }
    SoundArchiveIndex index;
    bool read = ReadSoundArchiveIndex(file, &index);
    std::fclose(file);
    if (!read) {
        std::fprintf(stderr, "upgrade-kit archive list: can't read %s\n", path);
        return 1;
    }
    PrintIndex(path, index);
    std::size_t entry = 0;
    SoundArchiveFault fault = CheckSoundArchive(index, &entry);
    if (fault == SoundArchiveFault::EntryStartsInsideIndex || fault == SoundArchiveFault::EntryEndsPastLastEntry) {
        std::fprintf(stderr, "upgrade-kit archive list: %s is malformed: entry %zu: %s\n", path, entry,
                     DescribeSoundArchiveFault(fault));
        return 1;
    }
    if (fault != SoundArchiveFault::None) {
        std::fprintf(stderr, "upgrade-kit archive list: %s is malformed: %s\n", path,
                     DescribeSoundArchiveFault(fault));
        return 1;
    }
    std::printf("well-formed: data region %llu..%llu, the end of the file\n",
                static_cast<unsigned long long>(SoundIndexEnd(index.entryCount)),
                static_cast<unsigned long long>(index.fileBytes));
    return 0;
}

int AppendToArchive(const char* path, const char* entryIdText, const char* wavePath)
{
    std::uint32_t entryId;
    if (!ParseEntryId(entryIdText, &entryId)) {
        std::fprintf(stderr, "upgrade-kit archive append: ENTRYID '%s' is not a 32-bit number\n", entryIdText);
        return 2;
    }
    std::vector<unsigned char> bytes;
    if (!ReadWholeFile(wavePath, &bytes)) {
        std::fprintf(stderr, "upgrade-kit archive append: can't read %s\n", wavePath);
        return 1;
    }
    SoundAppendResult result = AppendSoundArchiveEntry(path, entryId, bytes.data(), bytes.size());
    if (result == SoundAppendResult::AlreadyPresent) {
        std::printf("%s: already holds entryId 0x%08lX; left unchanged\n", path, static_cast<unsigned long>(entryId));
        return 0;
    }
    if (result != SoundAppendResult::Appended) {
        std::fprintf(stderr, "upgrade-kit archive append: %s: %s; the archive is unchanged\n", path,
                     DescribeSoundAppendResult(result));
        return 1;
    }
    std::printf("%s: appended entryId 0x%08lX, %zu bytes\n", path, static_cast<unsigned long>(entryId), bytes.size());
    return 0;
}

}  // namespace

int RunArchive(int argc, char** argv)
{
    if (argc >= 2 && IsHelpArgument(argv[argc - 1])) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "list") == 0)
        return ListArchive(argv[2]);
    if (argc == 5 && std::strcmp(argv[1], "append") == 0)
        return AppendToArchive(argv[2], argv[3], argv[4]);
    std::fprintf(stderr, "upgrade-kit archive: expected list FILE or append FILE ENTRYID WAVEFILE (see --help)\n");
    return 2;
}
