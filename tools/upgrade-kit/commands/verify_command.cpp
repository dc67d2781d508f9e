// upgrade-kit verify: checks that an installation folder holds every file of a payload image,
// byte for byte, as the program writes them; given a built program, also that each sound archive
// holds the program's recording under its identifier.
#include "commands.h"
#include "kit_files.h"
#include "native_path.h"
#include "payload_record.h"
#include "payload_rules.h"
#include "program_file.h"
#include "report_words.h"
#include "sound_archive_layout.h"
#include "upgrade_plan.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <nlohmann/json.hpp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

const char VERIFY_HELP[] =
    "usage: upgrade-kit verify [--json] IMAGE|EXE DIR\n"
    "Checks every record of the payload image IMAGE, or of the payload that the built program EXE\n"
    "carries, against the file of that name under DIR (backslashes in names are folder\n"
    "separators; names are matched without regard to case, as Windows matches them). Given a\n"
    "program, it also checks that each sound archive under DIR holds the program's recording\n"
    "under its identifier, byte for byte (sounds\\German\\voices.mrf 0x10000038 for 250.wav, and\n"
    "so on): the installation as a whole run of that program leaves it. A damaged program is\n"
    "refused, as inspect would call it. Prints each file or recording that is missing or\n"
    "differs, then the number of files and bytes checked. Exits 1 when any does not match, when\n"
    "DIR is not a folder or IMAGE not a valid payload image (EXE not a whole, intact program);\n"
    "2 for a wrong command line. --json prints one JSON object instead of lines: matches (true or\n"
    "false), error (why nothing could be checked, \"\" otherwise), files and bytes checked, differing\n"
    "(the payload files missing or not as the payload holds them), recordingsChecked (true for a\n"
    "program) and recordingsDiffering (each recording not in its archive, and why).\n";

// What verify found, as lines as it goes, or with --json as one object at the end (the schema is
// in the man page and the README).
struct VerifyOutcome {
    bool json = false;
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    std::vector<std::string> differing;            // payload files missing or not as the payload holds them
    bool recordingsChecked = false;
    std::vector<std::string> recordingsDiffering;

    __attribute__((format(printf, 2, 3))) void Say(const char* format, ...) const
    {
        if (json)
            return;
        va_list values;
        va_start(values, format);
        std::vfprintf(stdout, format, values);
        va_end(values);
    }
    void Differs(const std::string& name)
    {
        differing.push_back(name);
        Say("differs or missing: %s\n", name.c_str());
    }
};

int FinishVerify(VerifyOutcome* outcome, const std::string& error)
{
    bool matches = error.empty() && outcome->differing.empty() && outcome->recordingsDiffering.empty();
    if (outcome->json) {
        nlohmann::json json = {{"matches", matches}, {"error", error}, {"files", outcome->files},
                               {"bytes", outcome->bytes}, {"differing", outcome->differing},
                               {"recordingsChecked", outcome->recordingsChecked},
                               {"recordingsDiffering", outcome->recordingsDiffering}};
        std::printf("%s\n", json.dump(2).c_str());
    }
    if (!error.empty())
        return FailCommand("verify", error);
    return matches ? EXIT_DONE : EXIT_FAILED;
}

// The file a name stands for under dir, found as Windows finds it, without regard to case.
std::string HostPath(const std::string& dir, const char* name)
{
    std::string path;
    NativePathUnder(dir, name, &path);
    return path;
}

// Whether the file under dir holds exactly the record's data.
bool FileMatchesRecord(const std::string& dir, const PayloadRecord& record)
{
    std::vector<unsigned char> bytes;
    std::string error;
    if (!ReadWholeFile(HostPath(dir, record.name), &bytes, &error))
        return false;
    return bytes.size() == record.size &&
           (record.size == 0 || std::memcmp(bytes.data(), record.data, record.size) == 0);
}

// Whether the file at path begins as a Windows program does ("MZ"). Opened as a regular file
// only, and no more than its first two bytes read.
bool IsProgramFile(const char* path)
{
    int fd = -1;
    std::uint64_t size = 0;
    std::string error;
    if (!OpenRegularFile(path, &fd, &size, &error))
        return false;
    unsigned char start[2] = {0, 0};
    bool program = size >= 2 && pread(fd, start, 2, 0) == 2 && start[0] == 'M' && start[1] == 'Z';
    close(fd);
    return program;
}

// "" when the archive at path holds, as its first entry of the identifier, exactly the bytes of
// recording; otherwise why not.
std::string ArchiveEntryMismatch(const std::string& path, std::uint32_t entryId, const PeResource& recording)
{
    // A regular file only: a FIFO planted at an archive's name is refused, never waited on.
    int fd = -1;
    std::uint64_t size = 0;
    std::string error;
    if (!OpenRegularFile(path, &fd, &size, &error))
        return error.substr(error.rfind(": ") == std::string::npos ? 0 : error.rfind(": ") + 2);
    std::FILE* file = fdopen(fd, "rb");
    if (file == nullptr) {
        close(fd);
        return std::strerror(errno);
    }
    SoundArchiveIndex index;
    std::size_t at = 0;
    std::string why;
    if (!ReadSoundArchiveIndex(file, &index))
        why = "could not be read";
    else if (SoundArchiveFault fault = CheckSoundArchive(index, &at); fault != SoundArchiveFault::None)
        why = std::string("not a well-formed sound archive: ") + DescribeSoundArchiveFault(fault);
    const SoundIndexEntry* entry = nullptr;
    for (std::size_t i = 0; why.empty() && entry == nullptr && i < index.entries.size(); ++i) {
        if (index.entries[i].entryId == entryId)
            entry = &index.entries[i];
    }
    if (why.empty() && entry == nullptr)
        why = "no entry of that identifier";
    else if (why.empty() && entry->dataSize != recording.size)
        why = "the entry holds " + std::to_string(entry->dataSize) + " bytes, the recording " +
              std::to_string(recording.size);
    // The well-formed archive's entries lie inside the file; the data is compared in pieces.
    std::vector<unsigned char> chunk(1 << 16);
    for (std::uint64_t done = 0; why.empty() && done < recording.size;) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), recording.size - done));
        if (std::fseek(file, static_cast<long>(entry->dataOffset + done), SEEK_SET) != 0 ||
            std::fread(chunk.data(), 1, want, file) != want)
            why = "could not be read";
        else if (std::memcmp(chunk.data(), recording.data + done, want) != 0)
            why = "the entry's bytes differ from the recording";
        done += want;
    }
    std::fclose(file);
    return why;
}

// Each row of the plan: the archive under dir holds the program's recording under its identifier.
std::size_t CheckRecordingsInArchives(const std::string& dir, const ProgramContents& program, VerifyOutcome* outcome)
{
    std::size_t mismatched = 0;
    for (std::size_t i = 0; i < UpgradePlanSteps; ++i) {
        const SoundStep& step = UpgradePlan[i];
        std::string why = ArchiveEntryMismatch(HostPath(dir, step.archivePath), step.entryId,
                                               program.recordings[i].resource);
        if (!why.empty()) {
            char entry[16];
            std::snprintf(entry, sizeof entry, "0x%" PRIX32, step.entryId);
            outcome->recordingsDiffering.push_back(std::string(step.archivePath) + " entry " + entry + " (" +
                                                   RecordingLabel(step) + "): " + why);
            outcome->Say("differs or missing: %s\n", outcome->recordingsDiffering.back().c_str());
            ++mismatched;
        }
    }
    return mismatched;
}

}  // namespace

int RunVerify(int argc, char** argv)
{
    if (IsHelpRequest(argc, argv)) {
        std::fputs(VERIFY_HELP, stdout);
        return EXIT_DONE;
    }
    std::vector<const char*> positional;
    bool json = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--json") == 0)
            json = true;
        else if (argv[i][0] == '-' && argv[i][1] != '\0')
            return FailUsage("verify", std::string("unknown option ") + argv[i]);
        else
            positional.push_back(argv[i]);
    }
    if (positional.size() != 2)
        return FailUsage("verify", "expected IMAGE (or EXE) and DIR");
    const char* input = positional[0];
    const char* dir = positional[1];
    VerifyOutcome outcome;
    outcome.json = json;

    std::vector<unsigned char> image;
    std::vector<PayloadRecord> records;
    ProgramContents program;
    std::string error;
    bool fromProgram = IsProgramFile(input);
    if (fromProgram) {
        if (!LoadProgram(input, &program, &error))
            return FinishVerify(&outcome, error);
        if (!CheckProgramWhole(input, program, &records, &error))
            return FinishVerify(&outcome, DamagedCopy(error));
    } else if (!ReadPayloadImage(input, &image, &records, &error)) {
        return FinishVerify(&outcome, error);
    }
    if (std::string problem = NotAFolder(dir); !problem.empty())
        return FinishVerify(&outcome, std::string(dir) + ": " + problem);

    for (const PayloadRecord& record : records) {
        if (!FileMatchesRecord(dir, record))
            outcome.Differs(ShowName(record.name));
        outcome.bytes += record.size;
    }
    outcome.files = records.size();
    outcome.Say("%zu files, %" PRIu64 " bytes%s checked: %s\n", records.size(), outcome.bytes,
                InUnits(outcome.bytes).c_str(), outcome.differing.empty() ? "every file matches the payload"
                : (std::to_string(outcome.differing.size()) + " do not match").c_str());
    if (fromProgram) {
        outcome.recordingsChecked = true;
        std::size_t missing = CheckRecordingsInArchives(dir, program, &outcome);
        outcome.Say("%zu recordings checked: %s\n", UpgradePlanSteps,
                    missing == 0 ? "each archive holds its recording under its identifier"
                                 : (std::to_string(missing) + " are not in their archive as the program carries them").c_str());
    }
    return FinishVerify(&outcome, "");
}
