// Every volume one run writes on, each measured on its own: see installation_volumes.h.
#include "installation_volumes.h"
#include "made_folders.h"
#include "payload_record.h"
#include "payload_rules.h"
#include "sound_archive_format.h"

#include <cstdlib>
#include <cstring>

namespace {

// Volumes beyond this many are left unmeasured here (the installation's own is measured by the
// rules in any case); a run meets a handful at most.
constexpr std::size_t MAX_VOLUMES = 16;

// One volume's running account. grown and files hold what has been added up to the current point
// of the run, while the two peaks keep the highest need seen on the way. Only the peaks are
// compared with the free space at the end.
struct VolumeTally {
    VolumeAt volume;
    std::size_t step;                 // where the run first writes on it
    char where[sizeof Finding::name];
    std::uint64_t grown;              // in whole clusters, by now
    std::uint64_t peakBytes;
    std::uint64_t files;              // files and folders made, by now
    std::uint64_t peakFiles;
};

// State shared by the tallying steps of one look. The pointers are borrowed from the caller, and
// only the first tallyCount tallies are in use.
struct VolumeLook {
    const UpgradeRun* run;
    const InstallationEdge* edge;
    const VolumeEdge* volumes;
    VolumeTally tallies[MAX_VOLUMES];
    std::size_t tallyCount;
    // 0 also when the installation's volume is unknown, so an id may be compared with it only
    // after checking that it was known.
    std::uint64_t mainId;
    MadeFolders made;
};

// Cuts a name that doesn't fit and always terminates it; room must be at least 1.
void CopyName(const char* name, std::size_t length, char* out, std::size_t room)
{
    if (length > room - 1)
        length = room - 1;
    std::memcpy(out, name, length);
    out[length] = '\0';
}

// Length of the part before the last backslash: "data\x.bin" gives 4, and "x.bin" gives 0, which
// stands for the installation folder itself.
std::size_t FolderLengthOf(const char* name, std::size_t length)
{
    for (std::size_t at = length; at > 0; --at) {
        if (name[at - 1] == '\\')
            return at - 1;
    }
    return 0;
}

// The tally of the volume that folder's files land on, first met at step; null when the edge
// can't tell it or there is no room left to count it.
VolumeTally* TallyOf(VolumeLook* look, const char* folder, std::size_t step)
{
    VolumeAt volume;
    look->volumes->volumeOf(look->volumes->context, folder, &volume);
    if (!volume.known)
        return nullptr;
    // Searching before the limit is checked lets a volume already counted go on being tallied when
    // the table is full.
    for (std::size_t i = 0; i < look->tallyCount; ++i) {
        if (look->tallies[i].volume.id == volume.id)
            return &look->tallies[i];
    }
    if (look->tallyCount == MAX_VOLUMES)
        return nullptr;
    VolumeTally* tally = &look->tallies[look->tallyCount++];
    *tally = VolumeTally();
    tally->volume = volume;
    tally->step = step;
    CopyName(folder, std::strlen(folder), tally->where, sizeof tally->where);
    return tally;
}

// Rounds up to whole clusters: with 4096-byte clusters, 5000 bytes become 8192 and 0 stays 0. A
// size too near the 64-bit limit is returned unrounded, because the addition would wrap.
std::uint64_t Clusters(const VolumeTally& tally, std::uint64_t bytes)
{
    std::uint64_t cluster = tally.volume.clusterBytes > 0 ? tally.volume.clusterBytes : 1;
    if (bytes > UINT64_MAX - cluster)
        return bytes;
    return (bytes + cluster - 1) / cluster * cluster;
}

// Stops at the maximum instead of wrapping, so an enormous need can't turn into a small one that
// seems to fit.
std::uint64_t Sum(std::uint64_t a, std::uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// Adds what stays on the volume and raises the peaks to match. The totals never go down, as room
// given back by a smaller file isn't credited.
void Grow(VolumeTally* tally, std::uint64_t bytes, std::uint64_t files)
{
    tally->grown = Sum(tally->grown, bytes);
    tally->files = Sum(tally->files, files);
    if (tally->grown > tally->peakBytes)
        tally->peakBytes = tally->grown;
    if (tally->files > tally->peakFiles)
        tally->peakFiles = tally->files;
}

// The archive of rows first .. last-1: its new copy stands beside it on its folder's volume until
// it is moved over it.
void TallyArchive(VolumeLook* look, std::size_t first, std::size_t last, const bool* alreadyPresent)
{
    const RunSoundStep* steps = look->run->steps;
    const char* path = steps[first].archivePath;
    std::uint64_t bytes = 0;
    if (!look->volumes->archiveBytes(look->volumes->context, path, &bytes))
        return;
    std::uint64_t newBytes = bytes;
    // Each recording not yet present costs its index entry plus its bytes. Without flags, every
    // row counts as new.
    for (std::size_t row = first; row < last; ++row) {
        if (alreadyPresent == nullptr || !alreadyPresent[row])
            newBytes = Sum(newBytes, Sum(SOUND_INDEX_ENTRY_BYTES, steps[row].recordingBytes));
    }
    // With nothing to add, no new copy is counted, so the archive needs no room.
    if (newBytes == bytes)
        return;
    char folder[sizeof Finding::name];
    std::size_t length = std::strlen(path);
    CopyName(path, FolderLengthOf(path, length), folder, sizeof folder);
    VolumeTally* tally = TallyOf(look, folder, first);
    if (tally == nullptr)
        return;
    // The old archive already takes its room, so the new copy needs its full size on top of the
    // growth so far. From 8192 to 12288 bytes with nothing grown yet, the peak is 12288, but only
    // 4096 remain as growth after the move. The copy likewise counts as one extra file in the peak
    // only.
    std::uint64_t before = Clusters(*tally, bytes), after = Clusters(*tally, newBytes);
    if (Sum(tally->grown, after) > tally->peakBytes)
        tally->peakBytes = Sum(tally->grown, after);
    if (Sum(tally->files, 1) > tally->peakFiles)
        tally->peakFiles = Sum(tally->files, 1);
    Grow(tally, after > before ? after - before : 0, 0);
}

// The payload's files and the folders made for them, each on its folder's volume.
void TallyPayload(VolumeLook* look)
{
    const UpgradeRun& run = *look->run;
    std::size_t step = run.stepCount;
    const char* lastFolder = nullptr;
    std::size_t lastLength = 0;
    VolumeTally* tally = nullptr;
    for (std::uint64_t offset = 0; offset < run.imageSize;) {
        PayloadRecord record;
        // A record that can't be read, or a refused name below, ends the tally; what was counted
        // before it stands.
        if (ReadPayloadRecord(run.image, run.imageSize, offset, &record) != PayloadRecordStatus::Ok)
            return;
        std::size_t length = std::strlen(record.name);
        if (CheckPayloadName(record.name, length) != PayloadNameProblem::None)
            return;
        // Points into the image rather than into record, which lasts for one turn of the loop, so
        // that lastFolder stays valid in later turns.
        const char* name = reinterpret_cast<const char*>(run.image + offset);
        offset = record.next;
        std::size_t folderLength = FolderLengthOf(record.name, length);
        // Neighbouring records in one folder share one lookup. The null test matters for a first
        // file directly in the installation folder, whose folder length 0 equals the initial
        // lastLength.
        if (lastFolder == nullptr || lastLength != folderLength || !SameNameIgnoringAsciiCase(lastFolder, name, folderLength)) {
            lastFolder = name;
            lastLength = folderLength;
            char folder[sizeof Finding::name];
            CopyName(name, folderLength, folder, sizeof folder);
            tally = TallyOf(look, folder, step);
            NameFacts facts;
            look->edge->look(look->edge->context, folder, NameRole::Folder, &facts);
            // The look creates nothing, so a missing folder still looks missing when later records
            // return to it; the remembered names keep it from being counted again.
            if (tally != nullptr && facts.kind == StandingKind::Nothing && !IsMadeFolder(look->made, name, folderLength)) {
                // A folder that can't be remembered may be counted twice: the safe side.
                RememberMadeFolder(&look->made, name, folderLength);
                Grow(tally, Clusters(*tally, 1), 1);
            }
        }
        if (tally == nullptr)
            continue;
        NameFacts facts;
        look->edge->look(look->edge->context, record.name, NameRole::PayloadFile, &facts);
        std::uint64_t size = Clusters(*tally, record.size);
        if (facts.kind == StandingKind::File) {
            // An overwritten file costs only its extra clusters: from 5000 to 9000 bytes, 8192
            // become 12288 and 4096 are added. A shrinking file adds 0.
            std::uint64_t before = Clusters(*tally, facts.bytes);
            Grow(tally, size > before ? size - before : 0, 0);
        } else if (facts.kind == StandingKind::Nothing) {
            Grow(tally, size, 1);
        } else if (facts.kind == StandingKind::Link) {
            // The link is removed before the file is made in its place.
            Grow(tally, size, 0);
        }
    }
}

}  // namespace

Finding LookAtRunVolumes(const UpgradeRun& run, const InstallationEdge& edge, const VolumeEdge& volumes,
                         const bool* alreadyPresent, void (*report)(void* context, const Finding& finding),
                         void* reportContext)
{
    // Zeroed memory starts the tally count and the made folders empty. If the allocation fails,
    // the result is None and nothing is reported.
    VolumeLook* look = static_cast<VolumeLook*>(std::calloc(1, sizeof(VolumeLook)));
    Finding first;
    if (look == nullptr)
        return first;
    look->run = &run;
    look->edge = &edge;
    look->volumes = &volumes;
    VolumeAt main;
    volumes.volumeOf(volumes.context, "", &main);
    look->mainId = main.known ? main.id : 0;
    bool mainKnown = main.known;
    for (std::size_t from = 0; from < run.stepCount;) {
        // Neighbouring steps with the same archive path are tallied as one rewrite, with one new
        // copy for all their recordings.
        std::size_t to = from + 1;
        while (to < run.stepCount && std::strcmp(run.steps[to].archivePath, run.steps[from].archivePath) == 0)
            ++to;
        TallyArchive(look, from, to, alreadyPresent);
        from = to;
    }
    // Comes after the archives because their growth still takes room while the payload is written.
    TallyPayload(look);
    for (std::size_t i = 0; i < look->tallyCount; ++i) {
        const VolumeTally& tally = look->tallies[i];
        // Bytes on the installation's own volume are left out here, but its free files are still
        // judged below.
        bool bytesShort = !(mainKnown && tally.volume.id == look->mainId) && tally.peakBytes > tally.volume.freeBytes;
        bool filesShort = tally.volume.filesKnown && tally.peakFiles > tally.volume.freeFiles;
        if (!bytesShort && !filesShort)
            continue;
        Finding finding;
        finding.obstacle = Obstacle::NotEnoughSpace;
        finding.step = tally.step;
        std::memcpy(finding.name, tally.where, sizeof finding.name);
        finding.neededBytes = tally.peakBytes;
        finding.freeBytes = tally.volume.freeBytes;
        // The file counts are filled only when bytes aren't the reason, which lets a reader of the
        // finding tell the two shortages apart.
        if (!bytesShort) {
            finding.neededFiles = tally.peakFiles;
            finding.freeFiles = tally.volume.freeFiles;
        }
        if (first.obstacle == Obstacle::None)
            first = finding;
        if (report != nullptr)
            report(reportContext, finding);
    }
    // The list lives inside look, so it must be let go before look is freed.
    ForgetMadeFolders(&look->made);
    std::free(look);
    return first;
}
