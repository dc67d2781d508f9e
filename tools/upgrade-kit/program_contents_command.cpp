// upgrade-kit inspect: what a built program carries, read from its resources without running it:
// the plan's six recordings and the payload image, and whether each is well-formed.
#include "commands.h"
#include "payload_record.h"
#include "program_file.h"
#include "wave_reader.h"

#include <nlohmann/json.hpp>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Loads the program once, turns each looked-up resource into a small report, and prints the
// reports as text or JSON. ReportRecording and ReportPayload do the checking, and the State and
// WellFormed helpers then read the finished reports, so both output forms and the exit code rest
// on the same judgement. A missing or malformed resource does not stop the run: the rest is still
// examined and printed, and the command fails only at the end with the first fault.
const char INSPECT_HELP[] =
    "usage: upgrade-kit inspect [--json] EXE\n"
    "Reads the resources of a built VarnholdUpgrade.exe without running it and prints the six\n"
    "recordings in the order the upgrade adds them (resource number, bytes, format, length in\n"
    "seconds, the archive and identifier they go to) and the payload image (records, bytes, the\n"
    "longest name and so the longest installation folder it leaves room for), each with whether\n"
    "it is well-formed. --json prints the same as one JSON object. Exits 1, naming the first\n"
    "fault, when the file is no such program or anything in it is missing or malformed.\n";

// The step pointer is borrowed from the plan entry passed in, and found copies the resource's data
// pointer, not its bytes. The wave fields mean something only when found is Ok and problem is
// None.
struct RecordingReport {
    const SoundStep* step;
    ProgramResource found;
    WaveProblem problem;
    WaveInfo wave;
};

// The totals stay zero and longestName empty when the resource was not found. An empty problem
// alone does not mean a good payload, because a missing one is never walked; found.status has to
// be tested too.
struct PayloadReport {
    ProgramResource found;
    std::uint64_t records;
    std::uint64_t contentBytes;
    std::string longestName;
    std::string problem;    // empty when well-formed
};

// A resource that could not be looked up keeps WaveProblem::None, since its bytes are never read.
// The lookup status alone marks it as bad.
RecordingReport ReportRecording(const SoundStep& step, const ProgramResource& found)
{
    RecordingReport report = {&step, found, WaveProblem::None, {0, 0, 0, 0, 0}};
    if (found.status == PeStatus::Ok)
        report.problem = ReadWaveInfo(found.resource.data, found.resource.size, &report.wave);
    return report;
}

std::string RecordProblem(std::uint64_t offset, const std::string& reason)
{
    return "the record at offset " + std::to_string(offset) + ": " + reason;
}

// The walk of the extractor, with the rules of the names on top: the first fault found is kept.
PayloadReport ReportPayload(const ProgramResource& found)
{
    PayloadReport report = {found, 0, 0, std::string(), std::string()};
    if (found.status != PeStatus::Ok)
        return report;
    const PeResource& image = found.resource;
    // Each record gives the offset of the next, and the walk ends once the offset reaches the
    // image size. In a 300-byte image with records at 0 and 120, offset goes 0, 120, 300 and two
    // records are counted. An image of zero bytes yields no records and no problem.
    for (std::uint64_t offset = 0; offset < image.size;) {
        PayloadRecord record;
        PayloadRecordStatus status = ReadPayloadRecord(image.data, image.size, offset, &record);
        // Without a readable record there is no trustworthy next offset, so the walk has to end
        // here. The totals then cover only the records before this one.
        if (status != PayloadRecordStatus::Ok) {
            report.problem = RecordProblem(offset, DescribePayloadRecordStatus(status));
            return report;
        }
        // A bad name leaves the record's bounds intact, so the walk goes on and the record still
        // counts in the totals. Later bad names do not replace the first one reported.
        PayloadNameProblem name = CheckPayloadName(record.name, std::strlen(record.name));
        if (name != PayloadNameProblem::None && report.problem.empty())
            report.problem = RecordProblem(offset, DescribePayloadNameProblem(name));
        ++report.records;
        report.contentBytes += record.size;
        // The strict comparison keeps the earliest of several names of equal length.
        if (std::strlen(record.name) > report.longestName.size())
            report.longestName = record.name;
        offset = record.next;
    }
    return report;
}

// Format tag 1 is shown as PCM and others by number: tag 1, two channels, 44100 Hz and 16 bits
// give "PCM, 2 channels, 44100 Hz, 16-bit", while tag 3 starts with "format 3". The temporary
// string behind c_str() lives until snprintf has returned.
std::string FormatOf(const WaveInfo& wave)
{
    char text[96];
    std::snprintf(text, sizeof text, "%s, %u channel%s, %" PRIu32 " Hz, %u-bit",
                  wave.formatTag == 1 ? "PCM" : ("format " + std::to_string(wave.formatTag)).c_str(),
                  wave.channels, wave.channels == 1 ? "" : "s", wave.sampleRate, wave.bitsPerSample);
    return text;
}

// The lookup status is tested first because problem is still None for a recording that was never
// read.
std::string RecordingState(const RecordingReport& report)
{
    if (report.found.status != PeStatus::Ok)
        return DescribePeStatus(report.found.status);
    if (report.problem != WaveProblem::None)
        return DescribeWaveProblem(report.problem);
    return "well-formed";
}

std::string PayloadState(const PayloadReport& report)
{
    if (report.found.status != PeStatus::Ok)
        return DescribePeStatus(report.found.status);
    return report.problem.empty() ? "well-formed" : report.problem;
}

bool RecordingWellFormed(const RecordingReport& report)
{
    return report.found.status == PeStatus::Ok && report.problem == WaveProblem::None;
}

bool PayloadWellFormed(const PayloadReport& report)
{
    return report.found.status == PeStatus::Ok && report.problem.empty();
}

// Lengths are unsigned, so a name longer than the limit is answered with 0 instead of wrapping
// round to a huge number. A name of 40 characters leaves PAYLOAD_PATH_MAX_LENGTH less 40.
std::size_t RoomForFolder(const PayloadReport& report)
{
    std::size_t longest = report.longestName.size();
    return longest > PAYLOAD_PATH_MAX_LENGTH ? 0 : PAYLOAD_PATH_MAX_LENGTH - longest;
}

void PrintRecording(const RecordingReport& report)
{
    const SoundStep& step = *report.step;
    std::printf("  %-9s", RecordingLabel(step).c_str());
    if (report.found.status == PeStatus::Ok)
        std::printf(" %8" PRIu32 " bytes", report.found.resource.size);
    // Format and length are left out for a malformed recording, whose wave fields may be unset;
    // the state at the end of the line says why.
    if (RecordingWellFormed(report))
        std::printf("  %s, %.2f s", FormatOf(report.wave).c_str(), WaveSeconds(report.wave));
    std::printf("  -> %s as 0x%" PRIX32 ": %s\n", step.archivePath, step.entryId, RecordingState(report).c_str());
}

void PrintPayload(const PayloadReport& report)
{
    std::printf("payload %s:", PayloadLabel().c_str());
    if (report.found.status == PeStatus::Ok) {
        // The content figure adds up the record sizes alone, while the last figure is the size of
        // the whole resource.
        std::printf(" %" PRIu64 " records, %" PRIu64 " bytes of content, %" PRIu32 " bytes in all\n",
                    report.records, report.contentBytes, report.found.resource.size);
        std::printf("  longest name: %zu characters (%s)\n", report.longestName.size(), report.longestName.c_str());
        std::printf("  longest installation folder it leaves room for: %zu characters\n", RoomForFolder(report));
    } else {
        std::printf("\n");
    }
    std::printf("  %s\n", PayloadState(report).c_str());
}

// The keys from bytes onward are present only when the resource was found, and format and seconds
// only when it is well-formed, so a reader of the JSON must test found and wellFormed before using
// them.
nlohmann::json RecordingJson(const RecordingReport& report)
{
    nlohmann::json json = {
        {"resource", report.step->resourceId},
        {"archive", report.step->archivePath},
        {"entryId", report.step->entryId},
        {"found", report.found.status == PeStatus::Ok},
        {"wellFormed", RecordingWellFormed(report)},
        {"state", RecordingState(report)},
    };
    if (report.found.status == PeStatus::Ok) {
        json["bytes"] = report.found.resource.size;
        json["fileOffset"] = report.found.resource.fileOffset;
        json["language"] = report.found.resource.language;
    }
    if (RecordingWellFormed(report)) {
        json["format"] = {{"formatTag", report.wave.formatTag}, {"channels", report.wave.channels},
                          {"sampleRate", report.wave.sampleRate}, {"bitsPerSample", report.wave.bitsPerSample}};
        json["seconds"] = WaveSeconds(report.wave);
    }
    return json;
}

nlohmann::json PayloadJson(const PayloadReport& report)
{
    nlohmann::json json = {
        {"resource", PAYLOAD_RESOURCE_ID},
        {"found", report.found.status == PeStatus::Ok},
        {"wellFormed", PayloadWellFormed(report)},
        {"state", PayloadState(report)},
    };
    // A malformed payload still gets these keys, with the totals as far as the walk came.
    if (report.found.status == PeStatus::Ok) {
        json["bytes"] = report.found.resource.size;
        json["fileOffset"] = report.found.resource.fileOffset;
        json["records"] = report.records;
        json["contentBytes"] = report.contentBytes;
        json["longestName"] = report.longestName;
        json["longestNameLength"] = report.longestName.size();
        json["longestInstallFolder"] = RoomForFolder(report);
    }
    return json;
}

// The recordings array must hold UpgradePlanSteps entries and keeps plan order. Object keys print
// in alphabetical order, as nlohmann::json sorts them by default. Without the replace handler,
// dump would throw on a name that is not valid UTF-8.
void PrintJson(const char* path, const ProgramContents& program, const RecordingReport* recordings,
               const PayloadReport& payload, bool wellFormed)
{
    nlohmann::json json = {
        {"file", path},
        {"fileBytes", program.file.size()},
        {"resourceDirectory", {{"fileOffset", program.image.resourceOffset}, {"bytes", program.image.resourceBytes}}},
        {"wellFormed", wellFormed},
        {"recordings", nlohmann::json::array()},
        {"payload", PayloadJson(payload)},
    };
    for (std::size_t i = 0; i < UpgradePlanSteps; ++i)
        json["recordings"].push_back(RecordingJson(recordings[i]));
    // Names are bytes of the program's code page: what is not UTF-8 is shown replaced.
    std::puts(json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
}

}  // namespace

int RunInspect(int argc, char** argv)
{
    if (IsHelpRequest(argc, argv)) {
        std::fputs(INSPECT_HELP, stdout);
        return EXIT_DONE;
    }
    // The option is recognised only in front of the path, with argc 3. The path is then argv[2];
    // without the option argc must be 2 and the path is argv[1].
    bool json = argc == 3 && std::strcmp(argv[1], "--json") == 0;
    if (argc != 2 + (json ? 1 : 0)) {
        return FailUsage("inspect", "expected [--json] EXE");
    }
    const char* path = argv[json ? 2 : 1];

    ProgramContents program;
    std::string error;
    if (!LoadProgram(path, &program, &error))
        return FailCommand("inspect", error);

    RecordingReport recordings[UPGRADE_PLAN_MAX_STEPS];
    std::string firstFault;
    // Plan order decides which fault is named, with the payload last. If the second and fifth
    // recordings are bad, both show in the report but only the second reaches the final message.
    for (std::size_t i = 0; i < UpgradePlanSteps; ++i) {
        recordings[i] = ReportRecording(UpgradePlan[i], program.recordings[i]);
        if (!RecordingWellFormed(recordings[i]) && firstFault.empty())
            firstFault = RecordingLabel(UpgradePlan[i]) + ": " + RecordingState(recordings[i]);
    }
    PayloadReport payload = ReportPayload(program.payload);
    if (!PayloadWellFormed(payload) && firstFault.empty())
        firstFault = PayloadLabel() + ": " + PayloadState(payload);

    if (json) {
        PrintJson(path, program, recordings, payload, firstFault.empty());
    } else {
        std::printf("%s: a %s program of %zu bytes\n", path, program.image.pe32Plus ? "PE32+" : "PE32",
                    program.file.size());
        std::printf("recordings, in the order the upgrade adds them:\n");
        for (std::size_t i = 0; i < UpgradePlanSteps; ++i)
            PrintRecording(recordings[i]);
        PrintPayload(payload);
    }
    // Comes after the printing, so the full report is on standard output even when the command
    // fails.
    if (!firstFault.empty())
        return FailCommand("inspect", std::string(path) + ": " + firstFault);
    return EXIT_DONE;
}
