// archive list FILE, archive append FILE ENTRYID WAVEFILE: reads and extends sound archives by
// hand, with the same append as the program's.
#include "commands.h"
#include "kit_files.h"
#include "payload_rules.h"
#include "recording_check.h"
#include "sound_archive_file.h"
#include "sound_archive_layout.h"
#include "upgrade_plan.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unistd.h>
#include <vector>

namespace {

// The two forms shown here mirror the argument counts tested at the end of RunArchive, so a new
// operand or subcommand has to change in both places.
const char USAGE[] =
    "usage: upgrade-kit archive list FILE\n"
    "       upgrade-kit archive append FILE ENTRYID WAVEFILE\n"
    "  list    checks that FILE is a well-formed sound archive, then prints entryCount and each\n"
    "          index entry (entryId in hex, dataOffset, dataSize); a malformed archive is named\n"
    "          with its fault and nothing of it is printed.\n"
    "  append  appends WAVEFILE's bytes as a new last entry under ENTRYID (decimal or 0x-hex), as\n"
    "          the upgrade does; an ENTRYID already in the index leaves the archive unchanged.\n"
    "          WAVEFILE must be a whole RIFF/WAVE file; one that is not PCM mono at 22050 Hz (with\n"
    "          the width of the game's recording, for an ENTRYID of the upgrade) gets a warning.\n"
    "Exit codes: 0 done, 1 a bad input or a failed append, 2 a wrong command line.\n";

// Decimal, or hexadecimal after "0x"; the whole text must be a number of at most 32 bits.
bool ParseEntryId(const char* text, std::uint32_t* entryId)
{
    // Base 10 is passed explicitly, so a leading zero doesn't mean octal: "010" gives 10, while
    // "0x10" gives 16.
    int base = 10;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text += 2;
    }
    const char* digits = base == 16 ? "0123456789abcdefABCDEF" : "0123456789";
    // The digits are checked here because strtoull itself would accept leading spaces and a sign,
    // turning "-1" into a huge value. A bare "0x" is empty once its prefix is skipped, and is
    // refused too.
    if (text[0] == '\0' || std::strspn(text, digits) != std::strlen(text))
        return false;
    // strtoull reports overflow through errno and never clears it, so an old error left there
    // would make a good number look bad.
    errno = 0;
    unsigned long long value = std::strtoull(text, nullptr, base);
    // The value is parsed in 64 bits so that one just too large is seen rather than cut:
    // 4294967295 passes, 4294967296 is refused. On refusal *entryId is left untouched.
    if (errno != 0 || value > 0xFFFFFFFFull)
        return false;
    *entryId = static_cast<std::uint32_t>(value);
    return true;
}

// Expects an index that CheckSoundArchive has already passed. The casts make each argument match
// its printf format whatever the width of the index's own types.
void PrintIndex(const char* path, const SoundArchiveIndex& index)
{
    std::printf("%s: %llu bytes, entryCount %ld\n", path,
                static_cast<unsigned long long>(index.fileBytes), static_cast<long>(index.entryCount));
    for (std::size_t i = 0; i < index.entries.size(); ++i) {
        const SoundIndexEntry& entry = index.entries[i];
        std::printf("  entry %zu: entryId 0x%lX, dataOffset %lu, dataSize %lu\n", i,
                    static_cast<unsigned long>(entry.entryId), static_cast<unsigned long>(entry.dataOffset),
                    static_cast<unsigned long>(entry.dataSize));
    }
}

// Nothing of a malformed file is printed: random bytes would give a count in the billions and
// thousands of junk entries.
int ListArchive(const char* path)
{
    // Only a regular file is read: a FIFO or a device is refused at once, never waited on.
    int fd;
    // Needed later just for the message about an index too large for memory.
    std::uint64_t size;
    std::string problem;
    if (!OpenRegularFile(path, &fd, &size, &problem))
        return FailCommand("archive list", problem);
    // From here the stream owns the descriptor, and fclose closes both. When fdopen fails the
    // descriptor still belongs to this function.
    std::FILE* file = fdopen(fd, "rb");
    if (file == nullptr) {
        close(fd);
        return FailCommand("archive list", std::string(path) + ": " + std::strerror(errno));
    }
    SoundArchiveIndex index;
    bool read = false;
    try {
        read = ReadSoundArchiveIndex(file, &index);
    } catch (const std::bad_alloc&) {
        // An index the file's length allows but memory doesn't (a sparse file, say).
        std::fclose(file);
        return FailCommand("archive list", ShowName(path) + ": its index is too large to read (" +
                                               std::to_string(size) + " bytes)");
    }
    // The check and the printing below work from the index in memory, so the file can be closed
    // before either the failed read or a fault is reported.
    std::fclose(file);
    if (!read)
        return FailCommand("archive list", std::string(path) + ": could not be read");
    // CheckSoundArchive sets this to the entry at fault. It is put in the message for the two
    // faults that concern a single entry; the others are described without a number.
    std::size_t entry = 0;
    SoundArchiveFault fault = CheckSoundArchive(index, &entry);
    if (fault == SoundArchiveFault::EntryStartsInsideIndex || fault == SoundArchiveFault::EntryEndsPastLastEntry)
        return FailCommand("archive list", std::string(path) + ": not a well-formed sound archive: entry " +
                                               std::to_string(entry) + ": " + DescribeSoundArchiveFault(fault));
    if (fault != SoundArchiveFault::None)
        return FailCommand("archive list", std::string(path) + ": not a well-formed sound archive: " +
                                               DescribeSoundArchiveFault(fault));
    // Reached when the read succeeded and no fault was found, which keeps the promise that a
    // malformed archive prints nothing of its index.
    PrintIndex(path, index);
    std::printf("well-formed: data region %llu..%llu, the end of the file\n",
                static_cast<unsigned long long>(SoundIndexEnd(index.entryCount)),
                static_cast<unsigned long long>(index.fileBytes));
    return EXIT_DONE;
}

// The plan's recording for an identifier of the upgrade, for the warning about its width.
const RecordingShape* ShapeForEntry(std::uint32_t entryId)
{
    // An identifier outside the plan gives null, and CheckRecording is then called without a shape
    // to compare the width against.
    for (std::size_t i = 0; i < UpgradePlanSteps; ++i) {
        if (UpgradePlan[i].entryId == entryId)
            return FindRecordingShape(UpgradePlan[i].resourceId);
    }
    return nullptr;
}

// Arguments, archive path and recording are all checked before AppendSoundArchiveEntry is called,
// so a failure up to that point can't have touched the archive. Keep new checks above that call.
int AppendToArchive(const char* path, const char* entryIdText, const char* wavePath)
{
    std::uint32_t entryId;
    if (!ParseEntryId(entryIdText, &entryId))
        return FailUsage("archive append", std::string("ENTRYID '") + entryIdText + "' is not a 32-bit number");
    // FolderNotFile and OutputInTheWay both answer with a description of the problem, and with an
    // empty string when there is none.
    if (std::string folder = FolderNotFile(path); !folder.empty())
        return FailCommand("archive append", std::string(path) + ": " + folder + "; the archive is unchanged");
    if (std::string inTheWay = OutputInTheWay(path); !inTheWay.empty())
        return FailCommand("archive append", inTheWay);
    std::vector<unsigned char> bytes;
    std::string problem, warning;
    // The order matters: CheckRecording looks at the bytes that ReadWholeFile has just filled in,
    // and is skipped when the read fails. Whichever of the two fails leaves its reason in problem.
    if (!ReadWholeFile(wavePath, &bytes, &problem) ||
        !CheckRecording(wavePath, bytes, ShapeForEntry(entryId), &problem, &warning))
        return FailCommand("archive append", problem + "; the archive is unchanged");
    // A warning doesn't stop the append. It goes to standard error, apart from the result line on
    // standard output.
    if (!warning.empty())
        std::fprintf(stderr, "upgrade-kit archive append: warning: %s\n", warning.c_str());
    SoundAppendResult result = AppendSoundArchiveEntry(path, entryId, bytes.data(), bytes.size());
    // An entry already there counts as success, so running the same append twice ends with exit
    // code 0 both times and a single entry.
    if (result == SoundAppendResult::AlreadyPresent) {
        std::printf("%s: already holds entryId 0x%lX; left unchanged\n", path, static_cast<unsigned long>(entryId));
        return EXIT_DONE;
    }
    if (result != SoundAppendResult::Appended)
        return FailCommand("archive append", std::string(path) + ": " + DescribeSoundAppendResult(result) +
                                                 "; the archive is unchanged");
    std::printf("%s: appended entryId 0x%lX, %zu bytes\n", path, static_cast<unsigned long>(entryId), bytes.size());
    return EXIT_DONE;
}

}  // namespace

// argv[1] is the subcommand and its operands follow. The counts are exact, so an extra or missing
// operand ends in the usage error rather than being ignored.
int RunArchive(int argc, char** argv)
{
    // Tested before the argument counts, which would otherwise turn a help request into a usage
    // error.
    if (IsHelpRequest(argc, argv)) {
        std::fputs(USAGE, stdout);
        return EXIT_DONE;
    }
    if (argc == 3 && std::strcmp(argv[1], "list") == 0)
        return ListArchive(argv[2]);
    if (argc == 5 && std::strcmp(argv[1], "append") == 0)
        return AppendToArchive(argv[2], argv[3], argv[4]);
    return FailUsage("archive", "expected list FILE or append FILE ENTRYID WAVEFILE");
}
