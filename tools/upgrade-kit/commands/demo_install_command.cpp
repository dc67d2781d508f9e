// upgrade-kit demo-install: writes an installation of the game, version 1.14, that the sample
// payload and the upgrade's plan fit, to try the upgrade on.
#include "commands.h"
#include "kit_files.h"
#include "new_folder.h"
#include "payload_rules.h"
#include "program_file.h"
#include "sample_payload.h"
#include "sound_archive_layout.h"
#include "upgrade_plan.h"
#include "wave_writer.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char DEMO_HELP[] =
    "usage: upgrade-kit demo-install DIR [IMAGE|EXE]\n"
    "Writes a demo installation of Varnhold 1.14 into DIR, which must be new or empty, that the\n"
    "payload image IMAGE fits, or the payload of the built program EXE (checked as check checks\n"
    "it), or the sample payload without either: every folder its files lie in\n"
    "and above (one leaf folder left out, for the upgrade to create), Uninst.isu, older copies of\n"
    "some payload files, and the sound archives sounds\\German\\voices.mrf and sounds\\sounds.mrf\n"
    "filled with generated recordings whose identifiers differ from those the upgrade adds.\n"
    "When a write fails, the system's reason is given and nothing is left in DIR (DIR is removed\n"
    "again when demo-install made it). Exit codes: 0 written, 1 failed, 2 a wrong command line.\n";

const char VOICES_ARCHIVE[] = "sounds\\German\\voices.mrf";
// PlanFolders climbs from this one name to get the folders of both archives, "sounds\German" and
// then "sounds", so it must change together with the two archive paths.
const char ARCHIVE_FOLDER[] = "sounds\\German";  // voices.mrf's folder, inside sounds.mrf's
const char SOUNDS_ARCHIVE[] = "sounds\\sounds.mrf";

// The archives' shapes: voices are short 8-bit clips; sounds.mrf is the large one, tens of MB.
struct ArchiveShape {
    // Compared byte for byte with the plan's archivePath, so it must be spelt as there,
    // backslashes and case included.
    const char* path;
    // Identifiers count up from here, passing over those the plan adds to this archive.
    std::uint32_t firstId;
    std::uint32_t entries;
    // The smallest size asked for; maxBytes is an exclusive bound and must be the larger, since
    // their difference is used as a divisor.
    std::uint32_t minBytes;
    std::uint32_t maxBytes;
};
const ArchiveShape VOICES_SHAPE = {VOICES_ARCHIVE, 0x10000001, 72, 4000, 60000};
// 320 recordings of about 120000 bytes on average come to some 38 MB; the 72 voices, averaging
// about 32000, to some 2.3 MB.
const ArchiveShape SOUNDS_SHAPE = {SOUNDS_ARCHIVE, 2, 320, 20000, 220000};

// Every OLD_COPY_EVERY-th payload file is already installed in an older version.
const std::size_t OLD_COPY_EVERY = 8;

// A name with backslashes as the relative path below DIR.
std::string Relative(const std::string& name)
{
    std::string relative = name;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    return relative;
}

// Gives an empty string once no folder is left above, which ends the climbing loops in
// PlanFolders.
std::string FolderOf(const std::string& name)
{
    return PayloadFolderOf(name);
}

// A small deterministic generator, so every demo installation is the same.
std::uint32_t NextRandom(std::uint32_t* state)
{
    *state = *state * 1664525u + 1013904223u;
    // The low bits of such a generator repeat quickly (the lowest merely alternates), so they are
    // dropped. The 24 bits left reach 16777215, well above the largest span used here.
    return *state >> 8;
}

// An identifier clashes only within its own archive, so both the number and the path must match.
bool IsPlanEntry(const char* archivePath, std::uint32_t entryId)
{
    for (std::size_t i = 0; i < UpgradePlanSteps; ++i) {
        if (UpgradePlan[i].entryId == entryId && std::strcmp(UpgradePlan[i].archivePath, archivePath) == 0)
            return true;
    }
    return false;
}

// The folders the payload needs: every ancestor of every file's folder, and the archives' folders.
// The leaf folder left out is one that holds files, has a parent in the tree, no folders below
// it and is not an archive's, so that only its own files need the extractor to create it.
void PlanFolders(const std::vector<std::string>& names, std::set<std::string>* folders, std::string* leftOut)
{
    for (const std::string& name : names) {
        // For a file "a\b\c.txt" this adds "a\b" and then "a".
        for (std::string folder = FolderOf(name); !folder.empty(); folder = FolderOf(folder))
            folders->insert(folder);
    }
    std::set<std::string> archiveFolders;
    for (std::string folder = ARCHIVE_FOLDER; !folder.empty(); folder = FolderOf(folder))
        archiveFolders.insert(folder);
    leftOut->clear();
    for (const std::string& name : names) {
        std::string folder = FolderOf(name);
        // A folder at the top level has no parent in the tree, and the archives' folders must
        // exist for the archives to be written, so neither may be left out.
        if (FolderOf(folder).empty() || archiveFolders.count(folder) != 0)
            continue;
        auto below = folders->upper_bound(folder);
        bool hasSubfolders = below != folders->end() && below->rfind(folder + "\\", 0) == 0;
        // Later names replace earlier ones, so the last folder that qualifies is taken; with none,
        // leftOut stays empty and the erase below removes nothing.
        if (!hasSubfolders)
            *leftOut = folder;
    }
    folders->erase(*leftOut);
    // Added separately because the payload may hold no file in these folders.
    folders->insert(archiveFolders.begin(), archiveFolders.end());
}

bool WriteOldCopies(const fs::path& dir, const std::vector<std::string>& names, const std::string& leftOut,
                    std::size_t* copies, std::string* error)
{
    *copies = 0;
    // Takes indices 0, 8, 16 and so on: 20 names give at most three copies.
    for (std::size_t i = 0; i < names.size(); i += OLD_COPY_EVERY) {
        // A copy here would bring back the folder that the upgrade is to create. The file is
        // passed over, not replaced by its neighbour, and isn't counted.
        if (FolderOf(names[i]) == leftOut)
            continue;
        std::string text = "Varnhold 1.14: " + names[i] + "\r\n";
        if (!WriteNewFileUnder(dir.string(), Relative(names[i]), text.data(), text.size(), error))
            return false;
        ++*copies;
    }
    return true;
}

// The seed is taken by value and the draws below come in a fixed order, so the same shape and seed
// ask for the same recordings. Adding or moving a draw changes everything after it.
bool BuildDemoArchive(const ArchiveShape& shape, std::uint32_t seed, std::vector<unsigned char>* archive)
{
    std::vector<SoundArchiveItem> items;
    std::uint32_t entryId = shape.firstId;
    while (items.size() < shape.entries) {
        // A skipped identifier uses up no draw and no place, so the archive still gets
        // shape.entries recordings.
        if (IsPlanEntry(shape.path, entryId)) {
            ++entryId;
            continue;
        }
        std::uint32_t span = shape.maxBytes - shape.minBytes;
        // The size is made even so that it holds whole 16-bit samples. For the voices the span is
        // 56000: a draw of 60001 leaves 4001, the sum is 8001 and the size 8000.
        std::uint32_t bytes = (shape.minBytes + NextRandom(&seed) % span) & ~1u;
        unsigned bits = NextRandom(&seed) % 3 == 0 ? 16 : 8;
        // Braces evaluate their values from left to right, which keeps these two draws in order:
        // first 200 to 999, then 200 to 1799.
        WaveSweep sweep = {200 + NextRandom(&seed) % 800, 200 + NextRandom(&seed) % 1600};
        SoundArchiveItem item;
        item.entryId = entryId++;
        if (!BuildWave(bytes, bits, sweep, &item.bytes))
            return false;
        items.push_back(std::move(item));
    }
    return BuildSoundArchive(items, archive);
}

bool WriteDemoArchive(const fs::path& dir, const ArchiveShape& shape, std::uint32_t seed,
                      std::uint64_t* bytes, std::string* error)
{
    std::vector<unsigned char> archive;
    if (!BuildDemoArchive(shape, seed, &archive)) {
        *error = std::string(shape.path) + ": can't be built";
        return false;
    }
    *bytes = archive.size();
    return WriteNewFileUnder(dir.string(), Relative(shape.path), archive.data(), archive.size(), error);
}

// The names of the files the installation is made for: the image's, or the sample's.
bool PayloadNames(const char* imagePath, std::vector<std::string>* names, std::string* error)
{
    if (imagePath == nullptr) {
        for (const SampleFile& file : SamplePayloadFiles())
            names->push_back(file.name);
        return true;
    }
    std::vector<unsigned char> image;
    std::vector<PayloadRecord> records;
    ProgramContents program;
    std::string programError;
    // Only a file that starts as a program is loaded as one, and its records count only if the
    // whole program passes the check.
    bool fromProgram = StartsAsProgram(imagePath) && LoadProgram(imagePath, &program, &programError) &&
                       CheckProgramWhole(imagePath, program, &records, &programError);
    if (!fromProgram && !ReadPayloadImage(imagePath, &image, &records, error)) {
        // When the file looked like a program, the reason it failed as one says more than the
        // image reader's complaint, so it replaces that.
        if (!programError.empty())
            *error = programError;
        return false;
    }
    // The names are copied into strings, since image and program end with this function.
    for (const PayloadRecord& record : records)
        names->push_back(record.name);
    return true;
}

}  // namespace

int RunDemoInstall(int argc, char** argv)
{
    if (IsHelpRequest(argc, argv)) {
        std::fputs(DEMO_HELP, stdout);
        return EXIT_DONE;
    }
    if (argc != 2 && argc != 3)
        return FailUsage("demo-install", "expected DIR [IMAGE|EXE]");
    fs::path dir = argv[1];
    std::vector<std::string> names;
    std::string error;
    NewFolder installation;
    // The names are read before DIR is opened, so an unusable IMAGE or EXE fails without touching
    // DIR.
    if (!PayloadNames(argc == 3 ? argv[2] : nullptr, &names, &error) || !installation.Open(argv[1], &error))
        return FailCommand("demo-install", error);

    std::set<std::string> folders;
    std::string leftOut;
    PlanFolders(names, &folders, &leftOut);

    // Every folder and file below DIR is made without following a link (kit_files.h).
    for (const std::string& folder : folders) {
        // The set sorts a folder before those below it, "sounds" before "sounds\German", so
        // parents are made first.
        if (!MakeFoldersUnder(dir.string(), Relative(folder), &error))
            return FailCommand("demo-install", error + "; " + installation.Discard());
    }

    const char uninstallLog[] = "Varnhold 1.14 installation log\r\n";
    std::size_t oldCopies;
    std::uint64_t voicesBytes, soundsBytes;
    // The folders must stand before this chain, which stops at the first failure and then discards
    // the whole installation. The size less one keeps the text's closing NUL out of the file, and
    // the two seeds give the archives different recordings.
    if (!WriteNewFileUnder(dir.string(), "Uninst.isu", uninstallLog, sizeof uninstallLog - 1, &error) ||
        !WriteOldCopies(dir, names, leftOut, &oldCopies, &error) ||
        !WriteDemoArchive(dir, VOICES_SHAPE, 1, &voicesBytes, &error) ||
        !WriteDemoArchive(dir, SOUNDS_SHAPE, 2, &soundsBytes, &error))
        return FailCommand("demo-install", error + "; " + installation.Discard());

    // Reached only when every write succeeded, so the counts and sizes printed below have all been
    // set.
    std::printf("demo installation in %s\n", ShowName(dir.string()).c_str());
    std::printf("  %zu folders; left for the upgrade to create: %s\n", folders.size(),
                leftOut.empty() ? "none" : leftOut.c_str());
    std::printf("  %zu payload files in an older version\n", oldCopies);
    std::printf("  %s: %" PRIu32 " entries, %" PRIu64 " bytes\n", VOICES_ARCHIVE, VOICES_SHAPE.entries, voicesBytes);
    std::printf("  %s: %" PRIu32 " entries, %" PRIu64 " bytes\n", SOUNDS_ARCHIVE, SOUNDS_SHAPE.entries, soundsBytes);
    return EXIT_DONE;
}
