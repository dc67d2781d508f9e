// The rules of an installation, applied to one run before it starts: see installation_rules.h.
#include "installation_rules.h"
#include "made_folders.h"
#include "payload_record.h"
#include "payload_rules.h"
#include "sound_archive_file.h"
#include "sound_archive_format.h"
#include "upgrade_plan.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// CreateDirectory's own bound: MAX_PATH less a NUL and room for an 8.3 name (12 characters).
const std::size_t NEW_FOLDER_PATH_MAX_LENGTH = 247;

// A folder that the run makes, by its name where it stands in the image (the records stay where
// they lie for the whole look).

struct Look {
    const UpgradeRun* run;
    const InstallationEdge* edge;
    const VolumeFacts* volume;
    void (*report)(void*, const Finding&);
    void* reportContext;
    Finding first;
    std::uint64_t grown;   // what the run has added to the volume so far, in whole clusters
    MadeFolders made;
    char lastLinkOut[PAYLOAD_PATH_BYTES];   // the link last reported, which folders below it share
    RunMeasures* measures;                  // or null
    Finding last;                           // the obstacle met last (a link's, when told once)
    Finding lastLinkOutFinding;
};

// A payload file that finding stops, for the measures.
void StopFile(Look* look, const char* name, const Finding& finding)
{
    if (look->measures != nullptr && look->measures->fileStopped != nullptr)
        look->measures->fileStopped(look->measures->fileStoppedContext, name, finding);
}

// The run has added bytes to the volume at this point.
void MeasureNeed(Look* look, std::uint64_t bytes)
{
    if (look->measures != nullptr && bytes > look->measures->neededBytes)
        look->measures->neededBytes = bytes;
}

void CopyName(const char* name, std::size_t length, char* out)
{
    if (length > sizeof Finding::name - 1)
        length = sizeof Finding::name - 1;
    std::memcpy(out, name, length);
    out[length] = '\0';
}

void Meet(Look* look, Obstacle obstacle, std::size_t step, const char* name, std::size_t nameLength,
          std::uint64_t needed = 0)
{
    Finding finding;
    finding.obstacle = obstacle;
    finding.step = step;
    CopyName(name, nameLength, finding.name);
    finding.neededBytes = needed;
    finding.freeBytes = look->volume->freeBytes;
    if (look->first.obstacle == Obstacle::None)
        look->first = finding;
    look->last = finding;
    if (look->report != nullptr)
        look->report(look->reportContext, finding);
}

void Meet(Look* look, Obstacle obstacle, std::size_t step, const char* name)
{
    Meet(look, obstacle, step, name, std::strlen(name));
}

// A link that leads out, at its own name where the edge tells it: the folders below it are
// reported with it, once.
void MeetLinkOut(Look* look, std::size_t step, const char* name, const NameFacts& facts)
{
    std::size_t length = std::strlen(name);
    if (facts.linkLength > 0 && facts.linkLength < length)
        length = facts.linkLength;
    char link[PAYLOAD_PATH_BYTES];
    CopyName(name, length, link);
    if (look->first.obstacle != Obstacle::None && std::strcmp(link, look->lastLinkOut) == 0) {
        look->last = look->lastLinkOutFinding;
        return;
    }
    std::memcpy(look->lastLinkOut, link, sizeof link);
    Meet(look, Obstacle::LeadsOut, step, link);
    look->lastLinkOutFinding = look->last;
}

// Without a report only the first obstacle counts, and the look ends there.
bool Done(const Look& look)
{
    return look.report == nullptr && look.first.obstacle != Obstacle::None;
}

NameFacts LookAt(Look* look, const char* name, NameRole role, std::uint64_t writtenBytes = 0,
                 const unsigned char* writtenData = nullptr)
{
    NameFacts facts;
    facts.writtenBytes = writtenBytes;
    facts.writtenData = writtenData;
    look->edge->look(look->edge->context, name, role, &facts);
    return facts;
}

// The room a file of that length takes: whole clusters.
std::uint64_t Clusters(const Look& look, std::uint64_t bytes)
{
    std::uint64_t cluster = look.volume->clusterBytes > 0 ? look.volume->clusterBytes : 1;
    if (bytes > UINT64_MAX - cluster)
        return bytes;
    return (bytes + cluster - 1) / cluster * cluster;
}

// The length of name's folder part: everything before its last backslash (0: the installation
// folder). The run's names are printable ASCII, so a backslash is always one.
std::size_t FolderLengthOf(const char* name, std::size_t length)
{
    for (std::size_t at = length; at > 0; --at) {
        if (name[at - 1] == '\\')
            return at - 1;
    }
    return 0;
}

// The plan's rows first .. last-1 (which name one archive) on a copy of its index, as the append
// would run them: false, with the obstacle met, where a row fails. *newBytes is the archive's
// length afterwards, *takes whether any row adds to it.
bool PlanArchiveRows(Look* look, std::size_t first, std::size_t last, const NameFacts& facts,
                     std::uint64_t* newBytes, bool* takes)
{
    const RunSoundStep* steps = look->run->steps;
    *newBytes = facts.bytes;
    *takes = false;
    std::uint64_t room = facts.indexBytes + (last - first) * SOUND_INDEX_ENTRY_BYTES;
    // A file too short to hold its count has no index to read.
    bool readable = facts.index != nullptr || facts.bytes < SOUND_COUNT_BYTES;
    unsigned char* index = nullptr;
    if (readable && room <= SIZE_MAX)
        index = static_cast<unsigned char*>(std::malloc(room > 0 ? static_cast<std::size_t>(room) : 1));
    // An index that the edge could not read, or no memory for its copy: the rows are left to the
    // append itself, and the archive counted as taking every recording.
    if (index == nullptr) {
        for (std::size_t row = first; row < last; ++row)
            *newBytes += SOUND_INDEX_ENTRY_BYTES + steps[row].recordingBytes;
        *takes = true;
        return true;
    }
    if (facts.indexBytes > 0)
        std::memcpy(index, facts.index, static_cast<std::size_t>(facts.indexBytes));
    std::uint64_t indexBytes = facts.indexBytes;
    bool planned = true;
    for (std::size_t row = first; row < last; ++row) {
        SoundAppendPlan plan;
        SoundAppendResult outcome;
        if (!PlanSoundAppendOnIndex(index, indexBytes, *newBytes, steps[row].entryId, steps[row].recordingBytes, &plan,
                                    &outcome)) {
            if (outcome == SoundAppendResult::AlreadyPresent) {
                if (look->measures != nullptr && look->measures->alreadyPresent != nullptr)
                    look->measures->alreadyPresent[row] = true;
                continue;
            }
            Meet(look, Obstacle::ArchiveMalformed, row, steps[row].archivePath);
            planned = false;
            break;
        }
        ApplySoundAppendToIndex(index, plan, steps[row].entryId);
        indexBytes = SoundIndexEnd(plan.entryCount) + SOUND_INDEX_ENTRY_BYTES;
        *newBytes = SoundAppendedBytes(plan);
        *takes = true;
    }
    std::free(index);
    return planned;
}

// What stands at the archive's temporary name is removed before the new copy is made there: a
// folder, a read-only or held file, or anything else stops the step.
bool TemporaryNameIsFree(Look* look, std::size_t step)
{
    char temporary[PAYLOAD_PATH_BYTES];
    if (!TemporaryPathOf(look->run->steps[step].archivePath, temporary, sizeof temporary))
        return true;
    NameFacts facts = LookAt(look, temporary, NameRole::TemporaryName);
    bool free = facts.kind == StandingKind::Nothing || facts.kind == StandingKind::Link ||
                (facts.kind == StandingKind::File && facts.usable);
    if (!free)
        Meet(look, Obstacle::TemporaryNameInTheWay, step, temporary);
    return free;
}

// The archive of rows first .. last-1, as its steps would meet it.
void LookAtArchive(Look* look, std::size_t first, std::size_t last)
{
    const char* path = look->run->steps[first].archivePath;
    std::size_t length = std::strlen(path);
    if (look->run->folderLength + length > PAYLOAD_PATH_MAX_LENGTH) {
        Meet(look, Obstacle::PathTooLong, first, path);
        return;
    }
    char folder[PAYLOAD_PATH_BYTES];
    CopyName(path, FolderLengthOf(path, length), folder);
    NameFacts folderFacts = LookAt(look, folder, NameRole::Folder);
    if (folderFacts.kind == StandingKind::Folder && folderFacts.leadsOut) {
        MeetLinkOut(look, first, folder, folderFacts);
        return;
    }
    NameFacts facts = folderFacts.kind == StandingKind::Folder ? LookAt(look, path, NameRole::Archive) : NameFacts();
    if (facts.kind == StandingKind::Nothing) {
        Meet(look, Obstacle::ArchiveMissing, first, path);
        return;
    }
    if (facts.kind != StandingKind::File && facts.kind != StandingKind::Link) {
        Meet(look, Obstacle::ArchiveNotAFile, first, path);
        return;
    }
    if (facts.leadsOut) {
        Meet(look, Obstacle::LeadsOut, first, path);
        return;
    }
    if (!facts.usable) {
        Meet(look, Obstacle::ArchiveInUse, first, path);
        return;
    }
    std::uint64_t newBytes = 0;
    bool takes = false;
    if (!PlanArchiveRows(look, first, last, facts, &newBytes, &takes) || !takes)
        return;
    if (!facts.replaceable) {
        Meet(look, Obstacle::ArchiveInUse, first, path);
        return;
    }
    if (!folderFacts.usable) {
        Meet(look, Obstacle::FolderNotWritable, first, folder);
        return;
    }
    if (!TemporaryNameIsFree(look, first))
        return;
    // The new copy stands beside the old one until it is moved over it.
    std::uint64_t peak = look->grown + Clusters(*look, newBytes);
    MeasureNeed(look, peak);
    if (look->measures != nullptr && peak > look->measures->archivePeakBytes)
        look->measures->archivePeakBytes = peak;
    if (look->volume->known && peak > look->volume->freeBytes)
        Meet(look, Obstacle::NotEnoughSpace, first, path, length, peak);
    std::uint64_t before = Clusters(*look, facts.bytes);
    std::uint64_t after = Clusters(*look, newBytes);
    look->grown += after > before ? after - before : 0;
}

void LookAtArchives(Look* look)
{
    const UpgradeRun& run = *look->run;
    for (std::size_t first = 0; first < run.stepCount && !Done(*look);) {
        std::size_t last = first + 1;
        while (last < run.stepCount && std::strcmp(run.steps[last].archivePath, run.steps[first].archivePath) == 0)
            ++last;
        LookAtArchive(look, first, last);
        first = last;
    }
}

// A payload file's folder, as the extractor meets it: there, made by this record (it is missing
// and the folder above it there or made before), or in the way.
enum class FolderState { There, Made, Blocked };

struct FolderMemo {
    const char* name;      // in the image
    std::size_t length;
    bool known;
    FolderState state;
    bool usable;
    Finding blocked;       // where state is Blocked: the obstacle that stops the folder's files
};

FolderState JudgeMissingFolder(Look* look, const char* folder, std::size_t length, const char* name)
{
    std::size_t step = look->run->stepCount;
    char parent[PAYLOAD_PATH_BYTES];
    std::size_t parentLength = FolderLengthOf(folder, length);
    // A file directly in a missing installation folder: the fallback would make the installation
    // folder itself, which the run never means to do; the archives have failed before it anyway.
    if (length == 0) {
        Meet(look, Obstacle::FoldersMissing, step, name);
        return FolderState::Blocked;
    }
    if (!NewFolderPathFits(look->run->folderLength + length)) {
        Meet(look, Obstacle::FolderPathTooLong, step, folder, length);
        return FolderState::Blocked;
    }
    if (!IsMadeFolder(look->made, folder, parentLength)) {
        CopyName(folder, parentLength, parent);
        NameFacts facts = LookAt(look, parent, NameRole::Folder);
        if (facts.kind != StandingKind::Folder) {
            Meet(look, Obstacle::FoldersMissing, step, folder, length);
            return FolderState::Blocked;
        }
        if (facts.leadsOut) {
            MeetLinkOut(look, step, parent, facts);
            return FolderState::Blocked;
        }
        if (!facts.usable) {
            Meet(look, Obstacle::FolderNotWritable, step, parent);
            return FolderState::Blocked;
        }
    }
    // A folder that can't be remembered is looked for on disk again, where it is still missing:
    // the look then refuses its later files' folders below it, which is the safe side.
    RememberMadeFolder(&look->made, folder, length);
    look->grown += Clusters(*look, 1);
    return FolderState::Made;
}

void JudgeFolder(Look* look, const char* name, std::size_t length, FolderMemo* memo)
{
    memo->name = name;
    memo->length = length;
    memo->known = true;
    memo->usable = true;
    char folder[PAYLOAD_PATH_BYTES];
    CopyName(name, length, folder);
    NameFacts facts = LookAt(look, folder, NameRole::Folder);
    std::size_t step = look->run->stepCount;
    if (facts.kind == StandingKind::Folder) {
        memo->state = facts.leadsOut ? FolderState::Blocked : FolderState::There;
        memo->usable = facts.usable;
        if (facts.leadsOut) {
            MeetLinkOut(look, step, folder, facts);
            memo->blocked = look->last;
        }
        return;
    }
    if (facts.kind != StandingKind::Nothing) {
        memo->state = FolderState::Blocked;
        Meet(look, Obstacle::FolderIsAFile, step, folder);
        memo->blocked = look->last;
        return;
    }
    memo->state = IsMadeFolder(look->made, name, length) ? FolderState::Made : JudgeMissingFolder(look, name, length, name);
    if (memo->state == FolderState::Blocked)
        memo->blocked = look->last;
}

// One payload file in a folder that is there (or made): *growth gains what it adds.
void LookAtPayloadFile(Look* look, const PayloadRecord& record, const FolderMemo& memo, std::uint64_t* growth)
{
    std::size_t step = look->run->stepCount;
    std::uint64_t size = Clusters(*look, record.size);
    NameFacts facts;
    if (memo.state == FolderState::There)
        facts = LookAt(look, record.name, NameRole::PayloadFile, record.size, record.data);
    std::uint64_t had = Clusters(*look, facts.occupiedBytes < facts.bytes ? facts.occupiedBytes : facts.bytes);
    switch (facts.kind) {
    case StandingKind::File:
        if (!facts.usable) {
            Meet(look, Obstacle::FileInUse, step, record.name);
            StopFile(look, record.name, look->last);
            return;
        }
        *growth += size > had ? size - had : 0;
        return;
    case StandingKind::Folder:
        Meet(look, Obstacle::FolderAtFileName, step, record.name);
        StopFile(look, record.name, look->last);
        return;
    case StandingKind::Other:
        Meet(look, Obstacle::OtherAtFileName, step, record.name);
        StopFile(look, record.name, look->last);
        return;
    case StandingKind::Nothing:
    case StandingKind::Link:
        // Made new, in a folder that must take it.
        if (!memo.usable) {
            Meet(look, Obstacle::FolderNotWritable, step, memo.name, memo.length);
            StopFile(look, record.name, look->last);
            return;
        }
        *growth += size;
        return;
    }
}

void LookAtPayload(Look* look)
{
    const UpgradeRun& run = *look->run;
    std::size_t step = run.stepCount;
    std::uint64_t growth = 0;
    FolderMemo memo = {nullptr, 0, false, FolderState::There, true, Finding()};
    for (std::uint64_t offset = 0; offset < run.imageSize && !Done(*look);) {
        PayloadRecord record;
        if (ReadPayloadRecord(run.image, run.imageSize, offset, &record) != PayloadRecordStatus::Ok) {
            Meet(look, Obstacle::RecordMalformed, step, "");
            return;
        }
        std::size_t length = std::strlen(record.name);
        // The walk refuses a name that breaks the build's rules (one that would leave the folder
        // among them) before it opens anything: so does the look, before it looks at such a path.
        if (CheckPayloadName(record.name, length) != PayloadNameProblem::None) {
            Meet(look, Obstacle::RecordMalformed, step, "");
            return;
        }
        const char* name = reinterpret_cast<const char*>(run.image + offset);
        std::size_t folderLength = FolderLengthOf(record.name, length);
        offset = record.next;
        if (run.folderLength + length > PAYLOAD_PATH_MAX_LENGTH) {
            Meet(look, Obstacle::PathTooLong, step, record.name);
            StopFile(look, record.name, look->last);
            continue;
        }
        // A folder is looked at once for the records that stand together in it.
        if (!memo.known || memo.length != folderLength || !SameNameIgnoringAsciiCase(memo.name, name, folderLength))
            JudgeFolder(look, name, folderLength, &memo);
        if (memo.state != FolderState::Blocked)
            LookAtPayloadFile(look, record, memo, &growth);
        else
            StopFile(look, record.name, memo.blocked);
    }
    std::uint64_t need = look->grown + growth;
    MeasureNeed(look, need);
    if (look->measures != nullptr) {
        look->measures->grownBytes = need;
        look->measures->foldersMade = look->made.count;
    }
    if (!Done(*look) && look->volume->known && need > look->volume->freeBytes)
        Meet(look, Obstacle::NotEnoughSpace, step, "", 0, need);
}

}  // namespace

Finding LookAtUpgradeRun(const UpgradeRun& run, const InstallationEdge& edge, const VolumeFacts& volume,
                         void (*report)(void* context, const Finding& finding), void* reportContext,
                         RunMeasures* measures)
{
    Look look = {&run, &edge, &volume, report, reportContext, Finding(), 0, MadeFolders(), "", measures, Finding(),
                 Finding()};
    if (measures != nullptr)
        measures->volume = volume;
    LookAtArchives(&look);
    if (!Done(look))
        LookAtPayload(&look);
    ForgetMadeFolders(&look.made);
    return look.first;
}

const char* DescribeObstacle(Obstacle obstacle)
{
    switch (obstacle) {
    case Obstacle::None: return "nothing in the way";
    case Obstacle::PathTooLong: return "its path is longer than 259 characters";
    case Obstacle::FolderPathTooLong: return "a folder it makes would have a path longer than 247 characters";
    case Obstacle::ArchiveMissing: return "the archive is missing";
    case Obstacle::ArchiveNotAFile: return "something other than a file stands at the archive's name";
    case Obstacle::ArchiveInUse: return "the archive is held by another program or read-only";
    case Obstacle::ArchiveMalformed: return "the archive is malformed";
    case Obstacle::TemporaryNameInTheWay: return "the archive's temporary name is taken by what the upgrade can't remove";
    case Obstacle::FileInUse: return "the file is held by another program or read-only";
    case Obstacle::FolderAtFileName: return "a folder stands at the file's name";
    case Obstacle::OtherAtFileName: return "something the upgrade can't write through stands at the file's name";
    case Obstacle::FolderIsAFile: return "its folder is a file";
    case Obstacle::FoldersMissing: return "its folder and the folder above it are missing";
    case Obstacle::FolderNotWritable: return "a folder that would take a new file or folder is read-only";
    case Obstacle::LeadsOut: return "a link leads out of the installation folder";
    case Obstacle::NotEnoughSpace: return "not enough free space";
    case Obstacle::RecordMalformed: return "the payload image is malformed";
    }
    return "";
}

bool NewFolderPathFits(std::size_t length)
{
    return length <= NEW_FOLDER_PATH_MAX_LENGTH;
}

bool LiesUnder(const char* resolved, std::size_t resolvedLength, const char* folder, std::size_t folderLength,
               char separator, bool (*equal)(const char* a, const char* b, std::size_t length))
{
    if (resolvedLength < folderLength || !equal(resolved, folder, folderLength))
        return false;
    return resolvedLength == folderLength || resolved[folderLength] == separator;
}

UpgradeRun PlanUpgradeRun(const std::uint64_t* recordingBytes, std::size_t recordingCount, const unsigned char* image,
                          std::uint64_t imageSize, std::size_t folderLength, RunSoundStep* steps)
{
    for (std::size_t i = 0; i < UpgradePlanSteps; ++i)
        steps[i] = {UpgradePlan[i].archivePath, UpgradePlan[i].entryId, i < recordingCount ? recordingBytes[i] : 0};
    return {steps, UpgradePlanSteps, image, PayloadImageIsWritten(imageSize) ? imageSize : 0, folderLength};
}

const char* PlanStepTarget(std::size_t step)
{
    return step < UpgradePlanSteps ? UpgradePlan[step].archivePath : PAYLOAD_TYPE_NAME;
}
