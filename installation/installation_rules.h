// The rules of an installation: what one run of the upgrade will meet below the installation
// folder, judged before its first change from facts that the platform's edge gathers (what stands
// at each name, whether it can be written now, where a folder really lies, the volume's free
// space). The program's look, upgrade-kit check and upgrade-kit apply all take their verdict
// from here, so that the tool foresees what the program does.
#pragma once
#include <cstddef>
#include <cstdint>

// What stands at a name, as the edge found it.
enum class StandingKind : unsigned char {
    Nothing,
    File,
    Folder,
    Link,    // a link seen as itself at a file's name, which the run removes and writes in its place
    Other,   // what the run's writes refuse: a device, a FIFO, a link it can't tell from its file
};

// How the run meets a name: it tells the edge how it would open it.
enum class NameRole : unsigned char {
    Archive,        // read, then replaced by a new copy moved over it
    TemporaryName,  // removed, then made new
    PayloadFile,    // opened for writing (emptied), or made new
    Folder,         // a folder on the way; "" is the installation folder itself
};

// The edge's facts about one name (relative to the installation folder, backslashes between
// components).
struct NameFacts {
    StandingKind kind = StandingKind::Nothing;
    // A file that can be opened now as its role needs (not held by another process, not
    // read-only); a folder that a file or folder can be made in.
    bool usable = true;
    // An archive that can be replaced now (moved over) besides being opened.
    bool replaceable = true;
    // A file or folder whose resolved path, after every link on its way, is not under the
    // installation folder's own resolved path (or can't be told).
    bool leadsOut = false;
    // Where leadsOut: the length of the leading part of the name that is the link leading out
    // (0: the name itself, or it can't be told).
    std::size_t linkLength = 0;
    std::uint64_t bytes = 0;                // a file's length
    // Where it is known and less than its length (a sparse file): the room the file takes now,
    // which its rewrite fills to its length.
    std::uint64_t occupiedBytes = UINT64_MAX;
    // Given to the edge, not found: the length the run writes at a payload file's name, so that
    // the edge can ask what a cut to it needs.
    std::uint64_t writtenBytes = 0;
    // Given with it: the bytes themselves, so that the edge can tell a file that holds them
    // already (null: not given).
    const unsigned char* writtenData = nullptr;
    // An archive's count and index from its start, as far as the file holds them; the edge
    // keeps them until it is asked again.
    const unsigned char* index = nullptr;
    std::uint64_t indexBytes = 0;
};

// The volume that holds the installation folder.
struct VolumeFacts {
    bool known = false;
    std::uint64_t freeBytes = 0;
    std::uint64_t clusterBytes = 1;   // every file takes whole clusters
};

// The edge: look fills facts about a name in its role. The verdict asks about a folder once per
// run of records in it, and about each file once.
struct InstallationEdge {
    void* context;
    void (*look)(void* context, const char* name, NameRole role, NameFacts* facts);
};

// One sound step of the plan: its archive, the identifier and the size of its recording.
struct RunSoundStep {
    const char* archivePath;
    std::uint32_t entryId;
    std::uint64_t recordingBytes;
};

// The run: its sound steps in order, then the payload image (imageSize 0 when the payload step
// writes nothing), with the installation folder's length in characters, which counts against a
// path's 259.
struct UpgradeRun {
    const RunSoundStep* steps;
    std::size_t stepCount;
    const unsigned char* image;
    std::uint64_t imageSize;
    std::size_t folderLength;
};

enum class Obstacle : unsigned char {
    None,
    PathTooLong,            // over 259 characters with the installation folder
    FolderPathTooLong,      // a folder the run makes: over 247 characters with the installation folder
    ArchiveMissing,
    ArchiveNotAFile,        // a folder or something else at the archive's name
    ArchiveInUse,           // held by another process, or read-only
    ArchiveMalformed,       // the append's own rule refuses it
    TemporaryNameInTheWay,  // a folder, a read-only or held file, or something else there
    FileInUse,              // a payload file held by another process, or read-only
    FolderAtFileName,
    OtherAtFileName,
    FolderIsAFile,          // the file's folder is a file (or something else)
    FoldersMissing,         // the file's folder and the folder above it are missing
    FolderNotWritable,      // a folder where a file or folder would be made can't take it
    LeadsOut,               // a link on the way leads out of the installation folder
    NotEnoughSpace,
    RecordMalformed,        // the image's record itself: cut short, unterminated, or a name the build refuses
};

// One obstacle: the step that meets it (an index into the run's steps; stepCount for the payload
// step), the name it was met at, and for NotEnoughSpace the bytes the run needs there.
struct Finding {
    Obstacle obstacle = Obstacle::None;
    std::size_t step = 0;
    char name[260] = "";
    std::uint64_t neededBytes = 0;
    std::uint64_t freeBytes = 0;
    // A volume short of free files (inodes) rather than bytes (installation_volumes.h): the files
    // and folders the run makes there, and what it can take; 0 otherwise.
    std::uint64_t neededFiles = 0;
    std::uint64_t freeFiles = 0;
};

// The run of the plan (upgrade_plan.h) with the inputs a program carries, assembled once for the
// program's look and the tools' alike: row i of the plan with a recording of recordingBytes[i]
// bytes (none from recordingCount on), then the payload image as the payload step takes it (of
// imageSize 0 unless PayloadImageIsWritten), under an installation folder of folderLength
// characters. steps (UPGRADE_PLAN_MAX_STEPS of them) holds the run's sound steps.
UpgradeRun PlanUpgradeRun(const std::uint64_t* recordingBytes, std::size_t recordingCount, const unsigned char* image,
                          std::uint64_t imageSize, std::size_t folderLength, RunSoundStep* steps);

// The target that a failure of the plan's run at step (as a Finding's) names: the archive's path,
// or the payload's type name.
const char* PlanStepTarget(std::size_t step);

// What the look measured on its way, for a tool's report of it, in whole clusters: the volume as
// the edge found it, the most the run adds to it at any point (neededBytes: the larger of
// archivePeakBytes, a new archive beside the old one, and grownBytes, what the archives and the
// payload's files add by the end), the folders the payload makes, and, when the caller gives room
// for one flag per sound step, which steps find their identifier already in the archive.
struct RunMeasures {
    VolumeFacts volume;
    std::uint64_t neededBytes = 0;
    std::uint64_t archivePeakBytes = 0;
    std::uint64_t grownBytes = 0;
    std::size_t foldersMade = 0;
    bool* alreadyPresent = nullptr;   // stepCount flags, or null
    // Told, when not null, of each payload file that an obstacle stops, with the finding that
    // stops it (its own, or its folder's, reported once for all the files in it).
    void (*fileStopped)(void* context, const char* name, const Finding& finding) = nullptr;
    void* fileStoppedContext = nullptr;
};

// Looks at the whole run in its order, changing nothing, and returns the first obstacle (None:
// the run can go). report, when not null, is told every obstacle in that order (a folder's once,
// a link that leads out once, at its own name, the free space once), and the look goes on past
// each where it can. measures, when not null, is filled as the look goes.
Finding LookAtUpgradeRun(const UpgradeRun& run, const InstallationEdge& edge, const VolumeFacts& volume,
                         void (*report)(void* context, const Finding& finding), void* reportContext,
                         RunMeasures* measures = nullptr);

// Whether a folder of that many characters (with the installation folder) can be made: Windows'
// CreateDirectory refuses 248 and more, keeping room for a file's 8.3 name below it.
bool NewFolderPathFits(std::size_t length);

// A short text for a tool's messages: "held by another program or read-only", ...
const char* DescribeObstacle(Obstacle obstacle);

// Whether resolved, a resolved path, lies at or under folder (another resolved path, without a
// separator at its end), comparing with equal(a, b, length) and taking '\\' or '/' (separator)
// after the folder.
bool LiesUnder(const char* resolved, std::size_t resolvedLength, const char* folder, std::size_t folderLength,
               char separator, bool (*equal)(const char* a, const char* b, std::size_t length));
