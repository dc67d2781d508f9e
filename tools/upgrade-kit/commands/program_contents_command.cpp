// upgrade-kit inspect: what a built program carries, read from its resources without running it:
// the plan's six recordings and the payload image, and whether each is well-formed.
#include "commands.h"
#include "payload_record.h"
#include "payload_rules.h"
#include "program_file.h"
#include "wave_reader.h"

#include <nlohmann/json.hpp>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char INSPECT_HELP[] =
    "usage: upgrade-kit inspect [--json] [--files] EXE\n"
    "Reads the resources of a built VarnholdUpgrade.exe without running it and prints the six\n"
    "recordings in the order the upgrade adds them (resource number, bytes, format, length in\n"
    "seconds, the archive and identifier they go to) and the payload image (records, bytes, the\n"
    "longest name and so the longest installation folder it leaves room for), each with whether\n"
    "it is well-formed and intact (as the checksum the build stored for it says, which the\n"
    "program checks at start-up), and whether the program is signed. The resources are found as\n"
    "the Windows loader finds them; a table out of its order, or a resource the program reads\n"
    "that is there in more than one language, is a fault. The payload is checked whole by the\n"
    "rules of upgrade-kit list and the build. The whole file is checked too, against the checksum\n"
    "the build wrote into it after the link (all but what signing changes), as the program checks\n"
    "itself: any changed byte of code, headers or resources makes it damaged.\n"
    "  --files  lists the payload's files too (size and name)\n"
    "  --json   prints the same as one JSON object, the files always among it; on any failure, an\n"
    "           object with \"error\"\n"
    "Options may stand anywhere. Exits 1, naming the first fault, when the file is no such\n"
    "program or anything in it is missing, malformed or damaged.\n";

struct InspectArguments {
    bool json = false;
    bool files = false;
    const char* path = nullptr;
};

// Parsing goes on past a bad argument, so --json is noticed even when it stands after the mistake
// and FailInspect can still answer with an object. For "a.exe b.exe --json" the error is "expected
// one EXE", json is true and path stays a.exe. A later error replaces an earlier one. A lone "-"
// is taken as the path, not as an option.
bool ParseInspectArguments(int argc, char** argv, InspectArguments* arguments, std::string* error)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--json") == 0)
            arguments->json = true;
        else if (std::strcmp(argv[i], "--files") == 0)
            arguments->files = true;
        else if (argv[i][0] == '-' && argv[i][1] != '\0')
            *error = std::string("unknown option ") + argv[i];
        else if (arguments->path != nullptr)
            *error = "expected one EXE";
        else
            arguments->path = argv[i];
    }
    // Set only when nothing else went wrong, so that an unknown option is not hidden behind the
    // missing path.
    if (error->empty() && arguments->path == nullptr)
        *error = "expected [--json] [--files] EXE";
    return error->empty();
}

// What is known of one recording. A problem of None does not by itself mean well-formed: it also
// stays None when the resource was not found, so found.status has to be asked first.
// RecordingWellFormed and RecordingState both do this.
struct RecordingReport {
    // Points at the caller's row of the plan and owns nothing.
    const SoundStep* step;
    ProgramResource found;
    WaveProblem problem;
    // Filled by ReadWaveInfo only when the resource was found; the printers use it only for a
    // well-formed recording.
    WaveInfo wave;
    CarriedState integrity;
};

struct PayloadReport {
    ProgramResource found;
    CarriedState integrity;
    std::vector<PayloadRecord> records;   // those read before a fault, when there is one
    // Sum of the records' sizes, kept in 64 bits because the sizes it adds are 32-bit.
    std::uint64_t contentBytes;
    std::string longestName;
    std::string problem;    // empty when well-formed
};

// Keeps the address of step, so the caller must pass a row that outlives the report, as
// UpgradePlan's rows do, and never a temporary.
RecordingReport ReportRecording(const SoundStep& step, const ProgramResource& found, CarriedState integrity)
{
    RecordingReport report = {&step, found, WaveProblem::None, {}, integrity};
    // Without a found resource there are no bytes to parse, so problem and wave keep their
    // starting values.
    if (found.status == PeStatus::Ok)
        report.problem = ReadWaveInfo(found.resource.data, found.resource.size, &report.wave);
    return report;
}

// The whole-image check of list and the build: the first fault found is kept.
PayloadReport ReportPayload(const ProgramResource& found, CarriedState integrity)
{
    // The values stand in the order of the struct's fields; a field added to PayloadReport in the
    // middle has to be added here at the same place.
    PayloadReport report = {found, integrity, {}, 0, std::string(), std::string()};
    if (found.status != PeStatus::Ok)
        return report;
    std::string fault;
    if (!CheckPayloadImage(found.resource.data, found.resource.size, &report.records, &fault))
        report.problem = "malformed at " + fault;
    // Runs after a fault too, so the count, the total and the longest name then cover just the
    // records read before it.
    for (const PayloadRecord& record : report.records) {
        report.contentBytes += record.size;
        // The comparison is strict, so of several names of the longest length the first is kept:
        // lengths 5, 9, 9 give the second name. Length is counted in bytes.
        if (std::strlen(record.name) > report.longestName.size())
            report.longestName = record.name;
    }
    return report;
}

std::string FormatOf(const WaveInfo& wave)
{
    char text[96];
    // A description too long for the buffer is cut off rather than written past its end. One
    // channel at 22050 Hz and 8 bits ends in "1 channel, 22050 Hz, 8-bit"; any other number of
    // channels takes the plural.
    std::snprintf(text, sizeof text, "%s, %u channel%s, %" PRIu32 " Hz, %u-bit",
                  DescribeWaveFormat(wave).c_str(),
                  wave.channels, wave.channels == 1 ? "" : "s", wave.sampleRate, wave.bitsPerSample);
    return text;
}

std::string RecordingState(const RecordingReport& report)
{
    // The resource's status is looked at before the wave's, since a missing resource still has the
    // problem None and would otherwise be called well-formed.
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

std::size_t RoomForFolder(const PayloadReport& report)
{
    std::size_t longest = report.longestName.size();
    // Both lengths are unsigned, so a name longer than the limit must give 0 here: one that is 3
    // over would otherwise wrap round to a huge number. A name of exactly the limit gives 0 as
    // well.
    return longest > PAYLOAD_PATH_MAX_LENGTH ? 0 : PAYLOAD_PATH_MAX_LENGTH - longest;
}

void PrintRecording(const RecordingReport& report)
{
    const SoundStep& step = *report.step;
    std::printf("  %-9s", RecordingLabel(step).c_str());
    if (report.found.status == PeStatus::Ok)
        std::printf(" %8" PRIu32 " bytes", report.found.resource.size);
    // Format and length come from the parsed wave header, so they are left out when parsing
    // failed.
    if (RecordingWellFormed(report))
        std::printf("  %s, %.2f s", FormatOf(report.wave).c_str(), WaveSeconds(report.wave));
    // Printed for a missing or malformed recording too, so that each step shows where it was to go
    // and what is wrong with it.
    std::printf("  -> %s as 0x%" PRIX32 ": %s, %s\n", step.archivePath, step.entryId, RecordingState(report).c_str(),
                DescribeCarriedState(report.integrity));
}

void PrintPayload(const PayloadReport& report, bool files)
{
    // The line is left open: the found branch ends it with the totals, the other with a bare
    // newline.
    std::printf("payload %s:", PayloadLabel().c_str());
    if (report.found.status == PeStatus::Ok) {
        std::printf(" %zu records, %" PRIu64 " bytes of content, %" PRIu32 " bytes in all\n",
                    report.records.size(), report.contentBytes, report.found.resource.size);
        std::printf("  longest name: %zu characters (%s)\n", report.longestName.size(),
                    ShowName(report.longestName).c_str());
        std::printf("  longest installation folder it leaves room for: %zu characters\n", RoomForFolder(report));
    } else {
        std::printf("\n");
    }
    std::printf("  %s, %s\n", PayloadState(report).c_str(), DescribeCarriedState(report.integrity));
    if (!files)
        return;
    std::printf("files:\n");
    for (const PayloadRecord& record : report.records)
        std::printf("  %10" PRIu32 "  %s\n", record.size, ShowName(record.name).c_str());
}

// The keys set here are present in each recording's object. Size, offset and language are added
// only when the resource was found, format and seconds only when it is well-formed, so a reader of
// the object must test "found" and "wellFormed" before using them.
nlohmann::json RecordingJson(const RecordingReport& report)
{
    nlohmann::json json = {
        {"resource", report.step->resourceId},
        {"archive", report.step->archivePath},
        {"entryId", report.step->entryId},
        {"found", report.found.status == PeStatus::Ok},
        {"wellFormed", RecordingWellFormed(report)},
        {"state", RecordingState(report)},
        {"intact", report.integrity == CarriedState::Intact},
        {"integrity", DescribeCarriedState(report.integrity)},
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
        {"intact", report.integrity == CarriedState::Intact},
        {"integrity", DescribeCarriedState(report.integrity)},
    };
    // Depends on found, not on well-formed: a malformed payload still lists the records read
    // before its fault, and "state" tells that the list stopped there.
    if (report.found.status == PeStatus::Ok) {
        json["bytes"] = report.found.resource.size;
        json["fileOffset"] = report.found.resource.fileOffset;
        json["records"] = report.records.size();
        json["contentBytes"] = report.contentBytes;
        // Made an array before the loop, so that a payload without records gives [] and not a
        // missing key.
        json["files"] = nlohmann::json::array();
        for (const PayloadRecord& record : report.records)
            json["files"].push_back({{"name", record.name}, {"bytes", record.size}});
        json["longestName"] = report.longestName;
        json["longestNameLength"] = report.longestName.size();
        json["longestInstallFolder"] = RoomForFolder(report);
    }
    return json;
}

// Damage of any part, malformed or not: the program refuses to run.
bool AllIntact(const RecordingReport* recordings, const PayloadReport& payload, SealState file)
{
    // Goes by UpgradePlanSteps, the number of reports RunInspect filled, and not by the size of
    // its array.
    for (std::size_t i = 0; i < UpgradePlanSteps; ++i) {
        if (recordings[i].integrity != CarriedState::Intact)
            return false;
    }
    return payload.integrity == CarriedState::Intact && file == SealState::Intact;
}

std::string SignatureText(std::uint32_t signatureBytes)
{
    if (signatureBytes == 0)
        return "unsigned";
    return "signed (an Authenticode signature of " + std::to_string(signatureBytes) + " bytes)";
}

// firstFault is the first fault of any kind, damage among them; wellFormed says whether one of
// form came before it.
void PrintJson(const char* path, const ProgramContents& program, const RecordingReport* recordings,
               const PayloadReport& payload, SealState file, const std::string& firstFault, bool wellFormed)
{
    // "wellFormed" and "intact" are separate answers: the first is about the form of the
    // recordings and payload, the second about the stored checksums, and either can be false while
    // the other is true.
    nlohmann::json json = {
        {"file", path},
        {"fileBytes", program.file.size()},
        {"resourceDirectory", {{"fileOffset", program.image.resourceOffset}, {"bytes", program.image.resourceBytes}}},
        {"wellFormed", wellFormed},
        {"intact", AllIntact(recordings, payload, file)},
        {"wholeFile", {{"intact", file == SealState::Intact}, {"integrity", DescribeSealState(file)}}},
        {"signed", SignatureBytes(program) > 0},
        {"signatureBytes", SignatureBytes(program)},
        {"recordings", nlohmann::json::array()},
        {"payload", PayloadJson(payload)},
    };
    for (std::size_t i = 0; i < UpgradePlanSteps; ++i)
        json["recordings"].push_back(RecordingJson(recordings[i]));
    // The key is there only when a fault was found. Its text is the same as the message RunInspect
    // then gives to FailCommand.
    if (!firstFault.empty())
        json["error"] = std::string(path) + ": " + firstFault;
    // Names are bytes of the program's code page: what is not UTF-8 is shown replaced.
    std::puts(json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
}

// A failure: with --json also one object on standard output, so that a script always has one.
int FailInspect(const InspectArguments& arguments, const std::string& message, bool usage)
{
    if (arguments.json) {
        nlohmann::json json = {{"wellFormed", false}, {"error", message}};
        // The path is null when the command line named no EXE, and a string cannot be made from a
        // null pointer, so the key is left out then.
        if (arguments.path != nullptr)
            json["file"] = arguments.path;
        std::puts(json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    }
    return usage ? FailUsage("inspect", message) : FailCommand("inspect", message);
}

}  // namespace

int RunInspect(int argc, char** argv)
{
    if (IsHelpRequest(argc, argv)) {
        std::fputs(INSPECT_HELP, stdout);
        return EXIT_DONE;
    }
    InspectArguments arguments;
    std::string error;
    if (!ParseInspectArguments(argc, argv, &arguments, &error))
        return FailInspect(arguments, error, true);
    const char* path = arguments.path;

    ProgramContents program;
    if (!LoadProgram(path, &program, &error))
        return FailInspect(arguments, error, false);

    // Computed once for all parts. Its recordings, program.recordings and UpgradePlan share one
    // index, so entry i of each is the same recording.
    ProgramIntegrity integrity = CheckProgramIntegrity(program);
    // Sized for the longest plan. Only the first UpgradePlanSteps entries are filled, and the
    // others must not be read.
    RecordingReport recordings[UPGRADE_PLAN_MAX_STEPS];
    std::string firstFault;
    // Does not stop at a fault, since the report shows all recordings. If the second and the
    // fourth are faulty, both show their state but firstFault names the second.
    for (std::size_t i = 0; i < UpgradePlanSteps; ++i) {
        recordings[i] = ReportRecording(UpgradePlan[i], program.recordings[i], integrity.recordings[i]);
        if (!RecordingWellFormed(recordings[i]) && firstFault.empty())
            firstFault = RecordingLabel(UpgradePlan[i]) + ": " + RecordingState(recordings[i]);
    }
    PayloadReport payload = ReportPayload(program.payload, integrity.payload);
    if (!PayloadWellFormed(payload) && firstFault.empty())
        firstFault = PayloadLabel() + ": " + PayloadState(payload);
    // Taken before the damage check, which may also set firstFault; taken later, a well-formed but
    // damaged program would be reported as malformed.
    bool wellFormed = firstFault.empty();
    std::string damage;
    // Damage is looked for only when the form is right, so a fault of form is named first. The
    // message is taken to begin with the path and ": ", which are cut off because both users of
    // firstFault put the path in front again: for "a.exe" the text is kept from position 7.
    if (wellFormed && FindIntegrityDamage(path, program, &damage))
        firstFault = damage.substr(std::strlen(path) + 2);

    if (arguments.json) {
        PrintJson(path, program, recordings, payload, integrity.file, firstFault, wellFormed);
    } else {
        std::printf("%s: a %s program of %zu bytes, %s\n", path, program.image.pe32Plus ? "PE32+" : "PE32",
                    program.file.size(), SignatureText(SignatureBytes(program)).c_str());
        std::printf("recordings, in the order the upgrade adds them:\n");
        for (std::size_t i = 0; i < UpgradePlanSteps; ++i)
            PrintRecording(recordings[i]);
        PrintPayload(payload, arguments.files);
        std::printf("the whole file: %s\n", DescribeSealState(integrity.file));
        // Speaks of checksums alone. A malformed part whose checksum matches still counts as
        // intact here, and the command then fails through firstFault.
        std::printf("%s\n", AllIntact(recordings, payload, integrity.file) ? "intact: every part as the build stored it"
                                                                           : "damaged: the program refuses to run");
    }
    // Comes after the printing, so a faulty program gets its full report as well as the failure.
    if (!firstFault.empty())
        return FailCommand("inspect", std::string(path) + ": " + firstFault);
    return EXIT_DONE;
}
