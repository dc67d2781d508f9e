// The look before a run: a table of installations, each told by the facts an edge would gather,
// and the first obstacle the run would meet there (its step and name), or none; every obstacle in
// order for the tools' report; and one look per folder and per file.
#include "installation_rules.h"
#include "payload_record.h"
#include "sound_archive_layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

const char VOICES[] = "sounds\\German\\voices.mrf";
const char SOUNDS[] = "sounds\\sounds.mrf";

// Two archives and three rows, as the plan's shape: one row for the first archive, two for the
// second.
const RunSoundStep STEPS[] = {
    {VOICES, 0x10000038, 100},
    {SOUNDS, 0xCA, 1000},
    {SOUNDS, 0x01, 2000},
};
const std::size_t STEP_COUNT = 3;
const std::size_t PAYLOAD_STEP = STEP_COUNT;

struct Record {
    std::string name;
    std::uint32_t size;
};

// Two files in Data (there), two in Maps\New (missing, made by the run below Maps), one at the top.
const std::vector<Record> RECORDS = {
    {"Read Me.txt", 5000},
    {"Data\\a.dat", 3000},
    {"Data\\b.dat", 3000},
    {"Maps\\New\\one.map", 4000},
    {"Maps\\New\\two.map", 4000},
};

std::vector<unsigned char> ImageOf(const std::vector<Record>& records)
{
    std::vector<unsigned char> image;
    for (const Record& record : records) {
        unsigned char header[PAYLOAD_HEADER_BYTES];
        EXPECT_TRUE(EncodePayloadHeader(record.name.c_str(), record.size, header));
        image.insert(image.end(), header, header + PAYLOAD_HEADER_BYTES);
        image.insert(image.end(), record.size, 'x');
    }
    return image;
}

// A well-formed archive of two entries, 0x500 and entryId (0 for none of the plan's).
std::vector<unsigned char> ArchiveHolding(std::uint32_t entryId)
{
    std::vector<unsigned char> archive;
    EXPECT_TRUE(BuildSoundArchive({{0x500, std::vector<unsigned char>(40, 1)}, {entryId, {2, 2}}}, &archive));
    return archive;
}

// An installation as an edge would tell it: every name it holds, by its role's name.
class FakeInstallation {
public:
    FakeInstallation()
    {
        Folder("");
        Folder("sounds");
        Folder("sounds\\German");
        Archive(VOICES, ArchiveHolding(0));
        Archive(SOUNDS, ArchiveHolding(0));
        Folder("Data");
        Folder("Maps");
        File("Data\\a.dat", 1000);
    }

    NameFacts& Folder(const std::string& name)
    {
        NameFacts& facts = names_[name];
        facts.kind = StandingKind::Folder;
        return facts;
    }

    NameFacts& File(const std::string& name, std::uint64_t bytes)
    {
        NameFacts& facts = names_[name];
        facts.kind = StandingKind::File;
        facts.bytes = bytes;
        return facts;
    }

    NameFacts& Archive(const std::string& name, const std::vector<unsigned char>& bytes)
    {
        archives_[name] = bytes;
        NameFacts& facts = File(name, bytes.size());
        return facts;
    }

    void Other(const std::string& name) { names_[name].kind = StandingKind::Other; }

    void Remove(const std::string& name) { names_.erase(name); }

    // An archive whose count and index the edge could not read.
    void Unreadable(const std::string& name) { archives_.erase(name); }

    InstallationEdge Edge() { return {this, &FakeInstallation::Look}; }

    int LooksAt(const std::string& name) const
    {
        auto found = looks_.find(name);
        return found == looks_.end() ? 0 : found->second;
    }

private:
    static void Look(void* context, const char* name, NameRole, NameFacts* facts)
    {
        FakeInstallation* self = static_cast<FakeInstallation*>(context);
        ++self->looks_[name];
        auto found = self->names_.find(name);
        if (found == self->names_.end())
            return;
        *facts = found->second;
        auto archive = self->archives_.find(name);
        if (archive != self->archives_.end()) {
            facts->index = archive->second.data();
            facts->indexBytes = archive->second.size();
        }
    }

    std::map<std::string, NameFacts> names_;
    std::map<std::string, std::vector<unsigned char>> archives_;
    std::map<std::string, int> looks_;
};

struct Verdict {
    Obstacle obstacle;
    std::size_t step;
    std::string name;
};

Finding LookAt(FakeInstallation& installation, const VolumeFacts& volume = VolumeFacts(),
               const std::vector<Record>& records = RECORDS, std::size_t folderLength = 30,
               std::vector<Finding>* reported = nullptr)
{
    std::vector<unsigned char> image = ImageOf(records);
    UpgradeRun run = {STEPS, STEP_COUNT, image.data(), image.size(), folderLength};
    InstallationEdge edge = installation.Edge();
    auto report = [](void* context, const Finding& finding) {
        static_cast<std::vector<Finding>*>(context)->push_back(finding);
    };
    return LookAtUpgradeRun(run, edge, volume, reported != nullptr ? +report : nullptr, reported);
}

VolumeFacts Volume(std::uint64_t freeBytes, std::uint64_t cluster = 1)
{
    VolumeFacts volume;
    volume.known = true;
    volume.freeBytes = freeBytes;
    volume.clusterBytes = cluster;
    return volume;
}

struct Case {
    const char* story;
    std::function<void(FakeInstallation&)> change;
    Verdict expected;
};

// What the run needs here, from the figures above with clusters of one byte: each archive is 70
// bytes; voices.mrf grows by 112 (an index entry of 12 and 100 bytes), sounds.mrf by 3024, the
// payload by 5000 + 2000 + 3000 + 8000 and the one folder it makes, a cluster. The peak comes at
// sounds.mrf: its new copy of 70 + 3024 bytes beside the old one, after voices.mrf's growth.
const std::uint64_t ARCHIVES_PEAK = 112 + 70 + 3024;
const std::uint64_t WHOLE_RUN = 112 + 3024 + 5000 + 2000 + 3000 + 8000 + 1;

const std::vector<Case>& Cases()
{
    static const std::vector<Case> cases = {
        {"an installation that takes the run", [](FakeInstallation&) {}, {Obstacle::None, 0, ""}},
        {"voices.mrf missing", [](FakeInstallation& i) { i.Remove(VOICES); }, {Obstacle::ArchiveMissing, 0, VOICES}},
        {"the folder of voices.mrf missing", [](FakeInstallation& i) { i.Remove("sounds\\German"); },
         {Obstacle::ArchiveMissing, 0, VOICES}},
        {"a folder at sounds.mrf", [](FakeInstallation& i) { i.Folder(SOUNDS); }, {Obstacle::ArchiveNotAFile, 1, SOUNDS}},
        {"sounds.mrf held by the game", [](FakeInstallation& i) { i.File(SOUNDS, 3094).usable = false; },
         {Obstacle::ArchiveInUse, 1, SOUNDS}},
        {"sounds.mrf opened, but not to be moved over",
         [](FakeInstallation& i) { i.Archive(SOUNDS, ArchiveHolding(0)).replaceable = false; },
         {Obstacle::ArchiveInUse, 1, SOUNDS}},
        {"sounds.mrf cut short inside its index, with the first row's identifier before the cut",
         [](FakeInstallation& i) {
             std::vector<unsigned char> archive;
             ASSERT_TRUE(BuildSoundArchive({{0xCA, {1}}, {0x600, {2}}}, &archive));
             archive.resize(20);
             i.Archive(SOUNDS, archive);
         },
         {Obstacle::ArchiveMalformed, 2, SOUNDS}},
        {"sounds.mrf whose index the edge could not read, which is left to the append",
         [](FakeInstallation& i) { i.Unreadable(SOUNDS); }, {Obstacle::None, 0, ""}},
        {"a folder at sounds.mr~", [](FakeInstallation& i) { i.Folder("sounds\\sounds.mr~"); },
         {Obstacle::TemporaryNameInTheWay, 1, "sounds\\sounds.mr~"}},
        {"a read-only file at voices.mr~", [](FakeInstallation& i) { i.File("sounds\\German\\voices.mr~", 5).usable = false; },
         {Obstacle::TemporaryNameInTheWay, 0, "sounds\\German\\voices.mr~"}},
        {"a leftover at voices.mr~, which the run takes over", [](FakeInstallation& i) { i.File("sounds\\German\\voices.mr~", 5); },
         {Obstacle::None, 0, ""}},
        {"sounds a link out of the installation", [](FakeInstallation& i) { i.Folder("sounds\\German").leadsOut = true; },
         {Obstacle::LeadsOut, 0, "sounds\\German"}},
        {"sounds.mrf a link to a file outside", [](FakeInstallation& i) { i.Archive(SOUNDS, ArchiveHolding(0)).leadsOut = true; },
         {Obstacle::LeadsOut, 1, SOUNDS}},
        {"a payload file held by the game", [](FakeInstallation& i) { i.File("Data\\a.dat", 1000).usable = false; },
         {Obstacle::FileInUse, PAYLOAD_STEP, "Data\\a.dat"}},
        {"a folder at a payload file's name", [](FakeInstallation& i) { i.Folder("Data\\b.dat"); },
         {Obstacle::FolderAtFileName, PAYLOAD_STEP, "Data\\b.dat"}},
        {"a device at a payload file's name", [](FakeInstallation& i) { i.Other("Read Me.txt"); },
         {Obstacle::OtherAtFileName, PAYLOAD_STEP, "Read Me.txt"}},
        {"a link at a payload file's name, which the run replaces", [](FakeInstallation& i) {
             i.File("Data\\b.dat", 10).kind = StandingKind::Link;
         },
         {Obstacle::None, 0, ""}},
        {"Data a link out of the installation", [](FakeInstallation& i) { i.Folder("Data").leadsOut = true; },
         {Obstacle::LeadsOut, PAYLOAD_STEP, "Data"}},
        {"Maps a link out, above the folder the run makes", [](FakeInstallation& i) { i.Folder("Maps").leadsOut = true; },
         {Obstacle::LeadsOut, PAYLOAD_STEP, "Maps"}},
        {"Maps missing, so Maps\\New can't be made", [](FakeInstallation& i) { i.Remove("Maps"); },
         {Obstacle::FoldersMissing, PAYLOAD_STEP, "Maps\\New"}},
        {"Maps read-only, so Maps\\New can't be made", [](FakeInstallation& i) { i.Folder("Maps").usable = false; },
         {Obstacle::FolderNotWritable, PAYLOAD_STEP, "Maps"}},
        {"a file at Data", [](FakeInstallation& i) { i.File("Data", 1); }, {Obstacle::FolderIsAFile, PAYLOAD_STEP, "Data"}},
    };
    return cases;
}

}  // namespace

TEST(InstallationRulesTest, FirstObstacleInTheRunsOrder)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.story);
        FakeInstallation installation;
        c.change(installation);
        Finding finding = LookAt(installation);
        EXPECT_EQ(finding.obstacle, c.expected.obstacle) << DescribeObstacle(finding.obstacle);
        if (c.expected.obstacle != Obstacle::None) {
            EXPECT_EQ(finding.step, c.expected.step);
            EXPECT_EQ(std::string(finding.name), c.expected.name);
        }
    }
}

// Free space in the run's order: the peak at the larger archive's new copy, then the whole
// growth at the payload; whole clusters count.
TEST(InstallationRulesTest, FreeSpaceFailsTheStepWhereItRunsOut)
{
    FakeInstallation installation;
    EXPECT_EQ(LookAt(installation, Volume(WHOLE_RUN)).obstacle, Obstacle::None);
    Finding payload = LookAt(installation, Volume(WHOLE_RUN - 1));
    EXPECT_EQ(payload.obstacle, Obstacle::NotEnoughSpace);
    EXPECT_EQ(payload.step, PAYLOAD_STEP);
    EXPECT_EQ(payload.neededBytes, WHOLE_RUN);
    Finding archive = LookAt(installation, Volume(ARCHIVES_PEAK - 1));
    EXPECT_EQ(archive.obstacle, Obstacle::NotEnoughSpace);
    EXPECT_EQ(archive.step, 1u);
    EXPECT_EQ(std::string(archive.name), SOUNDS);
    EXPECT_EQ(archive.neededBytes, ARCHIVES_PEAK);
    // In clusters of 4096 the new copies and every file take more than their bytes.
    EXPECT_EQ(LookAt(installation, Volume(WHOLE_RUN, 4096)).obstacle, Obstacle::NotEnoughSpace);
    EXPECT_EQ(LookAt(installation, Volume(16 * 4096, 4096)).obstacle, Obstacle::None);
}

// A second run: the archives hold their recordings and take nothing, so no new copy is made and
// their temporary names are not looked at; the payload rewrites files of the same length.
TEST(InstallationRulesTest, ArchivesThatTakeNothingNeedNoRoom)
{
    FakeInstallation installation;
    installation.Archive(VOICES, ArchiveHolding(0x10000038));
    std::vector<unsigned char> sounds;
    ASSERT_TRUE(BuildSoundArchive({{0xCA, {1}}, {0x01, {2}}}, &sounds));
    installation.Archive(SOUNDS, sounds);
    installation.Folder("sounds\\sounds.mr~");
    std::vector<Record> written = {{"Data\\a.dat", 1000}};
    EXPECT_EQ(LookAt(installation, Volume(0), written).obstacle, Obstacle::None);
    EXPECT_EQ(installation.LooksAt("sounds\\sounds.mr~"), 0);
}

// Every path counts the installation folder: 259 characters in all fit, 260 don't.
TEST(InstallationRulesTest, PathsLongerThan259CharactersStopTheirStep)
{
    FakeInstallation installation;
    const std::string name = "Data\\" + std::string(40, 'n') + ".dat";
    std::vector<Record> records = {{"Data\\a.dat", 1}, {name, 1}};
    EXPECT_EQ(LookAt(installation, VolumeFacts(), records, 259 - name.size()).obstacle, Obstacle::None);
    Finding payload = LookAt(installation, VolumeFacts(), records, 260 - name.size());
    EXPECT_EQ(payload.obstacle, Obstacle::PathTooLong);
    EXPECT_EQ(payload.step, PAYLOAD_STEP);
    EXPECT_EQ(std::string(payload.name), name);
    Finding archive = LookAt(installation, VolumeFacts(), records, 260 - (sizeof VOICES - 1));
    EXPECT_EQ(archive.obstacle, Obstacle::PathTooLong);
    EXPECT_EQ(archive.step, 0u);
}

// A folder the run makes counts the installation folder too: CreateDirectory takes 247 characters
// in all, not 248 (it keeps room for an 8.3 name below), while the files in it take up to 259.
TEST(InstallationRulesTest, NewFoldersLongerThan247CharactersStopThePayload)
{
    FakeInstallation installation;
    const std::string folder = "Data\\" + std::string(40, 'n');
    std::vector<Record> records = {{folder + "\\a.dat", 1}};
    EXPECT_EQ(LookAt(installation, VolumeFacts(), records, 247 - folder.size()).obstacle, Obstacle::None);
    Finding finding = LookAt(installation, VolumeFacts(), records, 248 - folder.size());
    EXPECT_EQ(finding.obstacle, Obstacle::FolderPathTooLong);
    EXPECT_EQ(finding.step, PAYLOAD_STEP);
    EXPECT_EQ(std::string(finding.name), folder);
}

// The tools' report: every obstacle in the run's order, a folder's once for all its files.
TEST(InstallationRulesTest, ReportTellsEveryObstacleInOrder)
{
    FakeInstallation installation;
    installation.File(SOUNDS, 3094).usable = false;
    installation.Folder("Data").leadsOut = true;
    installation.Remove("Maps");
    std::vector<Finding> reported;
    Finding first = LookAt(installation, Volume(10), RECORDS, 30, &reported);
    EXPECT_EQ(first.obstacle, Obstacle::NotEnoughSpace);
    EXPECT_EQ(first.step, 0u);
    std::vector<std::pair<Obstacle, std::string>> seen;
    for (const Finding& finding : reported)
        seen.emplace_back(finding.obstacle, finding.name);
    std::vector<std::pair<Obstacle, std::string>> expected = {
        {Obstacle::NotEnoughSpace, VOICES},
        {Obstacle::ArchiveInUse, SOUNDS},
        {Obstacle::LeadsOut, "Data"},
        {Obstacle::FoldersMissing, "Maps\\New"},
        {Obstacle::NotEnoughSpace, ""},
    };
    EXPECT_EQ(seen, expected);
}

// What a tool's report takes from the look besides its findings: what the run needs, in whole
// clusters, as the free-space verdict counts it; the folders it makes; the rows already present;
// and the files each obstacle stops, a folder's files under the folder's one finding.
TEST(InstallationRulesTest, MeasuresAreTheVerdictsOwnFigures)
{
    std::vector<std::pair<std::string, std::string>> stopped;   // file, the finding's name
    auto stop = [](void* context, const char* name, const Finding& finding) {
        static_cast<std::vector<std::pair<std::string, std::string>>*>(context)->emplace_back(name, finding.name);
    };
    auto look = [&](FakeInstallation& installation, const VolumeFacts& volume, const std::vector<Record>& records,
                    RunMeasures* measures, std::vector<Finding>* reported) {
        std::vector<unsigned char> image = ImageOf(records);
        UpgradeRun run = {STEPS, STEP_COUNT, image.data(), image.size(), 30};
        auto report = [](void* context, const Finding& finding) {
            static_cast<std::vector<Finding>*>(context)->push_back(finding);
        };
        measures->fileStopped = stop;
        measures->fileStoppedContext = &stopped;
        return LookAtUpgradeRun(run, installation.Edge(), volume, report, reported, measures);
    };

    FakeInstallation installation;
    installation.Archive(VOICES, ArchiveHolding(0x10000038));
    bool present[STEP_COUNT] = {};
    RunMeasures measures;
    measures.alreadyPresent = present;
    std::vector<Finding> reported;
    look(installation, Volume(WHOLE_RUN), RECORDS, &measures, &reported);
    EXPECT_TRUE(reported.empty());
    EXPECT_TRUE(present[0]);
    EXPECT_FALSE(present[1] || present[2]);
    EXPECT_EQ(measures.archivePeakBytes, 70 + 3024u);
    EXPECT_EQ(measures.grownBytes, WHOLE_RUN - 112);
    EXPECT_EQ(measures.neededBytes, WHOLE_RUN - 112);
    EXPECT_EQ(measures.foldersMade, 1u);

    // Data leads out and Maps is missing: their files stop under the folder's finding.
    FakeInstallation blocked;
    blocked.Folder("Data").leadsOut = true;
    blocked.Remove("Maps");
    measures = RunMeasures();
    look(blocked, Volume(WHOLE_RUN), RECORDS, &measures, &reported);
    std::vector<std::pair<std::string, std::string>> expected = {
        {"Data\\a.dat", "Data"}, {"Data\\b.dat", "Data"},
        {"Maps\\New\\one.map", "Maps\\New"}, {"Maps\\New\\two.map", "Maps\\New"}};
    EXPECT_EQ(stopped, expected);

    // 3,000 files of 100 bytes on a volume of 3,530,752 free bytes in clusters of 4096: each file
    // takes a cluster, and the figure the tool prints is the one the verdict failed on.
    std::vector<Record> many;
    for (int i = 0; i < 3000; ++i)
        many.push_back({"Data\\f" + std::to_string(i) + ".dat", 100});
    FakeInstallation fresh;
    measures = RunMeasures();
    reported.clear();
    Finding first = look(fresh, Volume(3530752, 4096), many, &measures, &reported);
    ASSERT_EQ(first.obstacle, Obstacle::NotEnoughSpace);
    EXPECT_EQ(first.step, PAYLOAD_STEP);
    EXPECT_EQ(first.neededBytes, measures.neededBytes);
    EXPECT_GE(measures.neededBytes, 3000u * 4096);
    EXPECT_EQ(measures.volume.freeBytes, 3530752u);
}

// One look per folder for the records that stand together in it, one per file that may be there,
// none for the files of a folder the run makes.
TEST(InstallationRulesTest, LooksAtEachFolderAndFileOnce)
{
    FakeInstallation installation;
    EXPECT_EQ(LookAt(installation).obstacle, Obstacle::None);
    EXPECT_EQ(installation.LooksAt("Data"), 1);
    EXPECT_EQ(installation.LooksAt("Data\\a.dat"), 1);
    EXPECT_EQ(installation.LooksAt("Data\\b.dat"), 1);
    EXPECT_EQ(installation.LooksAt("Maps\\New"), 1);
    EXPECT_EQ(installation.LooksAt("Maps"), 1);
    EXPECT_EQ(installation.LooksAt("Maps\\New\\one.map"), 0);
    EXPECT_EQ(installation.LooksAt("Maps\\New\\two.map"), 0);
}

// A malformed image stops the look at its record, as the walk stops there: a record cut short, or
// a name the walk refuses before it opens anything (one that would leave the folder among them),
// which the look then never looks at either.
TEST(InstallationRulesTest, MalformedRecordStopsThePayloadStep)
{
    std::vector<unsigned char> cut = ImageOf(RECORDS);
    cut.resize(cut.size() - 1);
    std::vector<std::pair<std::string, std::vector<unsigned char>>> images = {
        {"cut short", cut},
        {"..\\escape.txt", ImageOf({{"Data\\a.dat", 10}, {"..\\escape.txt", 10}})},
        {"\\lead.txt", ImageOf({{"\\lead.txt", 10}})},
    };
    for (const auto& [label, image] : images) {
        SCOPED_TRACE(label);
        FakeInstallation installation;
        UpgradeRun run = {STEPS, STEP_COUNT, image.data(), image.size(), 30};
        Finding finding = LookAtUpgradeRun(run, installation.Edge(), VolumeFacts(), nullptr, nullptr);
        EXPECT_EQ(finding.obstacle, Obstacle::RecordMalformed);
        EXPECT_EQ(finding.step, PAYLOAD_STEP);
        EXPECT_EQ(installation.LooksAt(label), 0);
    }
}

TEST(InstallationRulesTest, LiesUnderTakesWholeComponents)
{
    auto same = [](const char* a, const char* b, std::size_t n) { return std::strncmp(a, b, n) == 0; };
    const char folder[] = "/games/Varnhold";
    std::size_t length = sizeof folder - 1;
    EXPECT_TRUE(LiesUnder("/games/Varnhold", 15, folder, length, '/', same));
    EXPECT_TRUE(LiesUnder("/games/Varnhold/Data", 20, folder, length, '/', same));
    EXPECT_FALSE(LiesUnder("/games/Varnhold2/Data", 21, folder, length, '/', same));
    EXPECT_FALSE(LiesUnder("/games", 6, folder, length, '/', same));
    EXPECT_TRUE(LiesUnder("/anything", 9, "", 0, '/', same));
}
