// upgrade-kit pack and list, run as the built program: the round trip from a folder tree to an
// image and back, the same bytes for the same tree, and the trees and images it refuses.
#include "scratch_folder.h"
#include "kit_run.h"
#include "payload_record.h"

#include "test_files.h"
#include "when_opened.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs the built upgrade-kit as a child program and judges it by exit code, printed text and the
// files it leaves. A test builds a small folder tree in its own scratch folder, calls pack on it,
// and then reads the image back through RecordsOf, through the list command, or byte for byte
// against another image. The refusal tests share one idea: a bad tree gives a non-zero exit, a
// message naming the culprit, and no new or altered image. Exit code 2 is expected for a wrong
// command line and 1 for input that is refused or cannot be written.
class UpgradeKitPackTest : public ::testing::Test {
protected:
    // Passes the arguments on and nothing else; the failed-write test calls RunKit itself because
    // it needs the second parameter.
    KitRun Kit(const std::vector<std::string>& args) { return RunKit(args); }

    // Must stay declared before root: members are initialised in declaration order, and root takes
    // its value from scratch.path().
    ScratchFolder scratch{"upgrade-kit-pack"};
    fs::path root = scratch.path();
};

// Serves on both sides of the round trip: as input its name is a path with forward slashes, and as
// an expected or decoded record it is the image's name with backslashes.
struct Record {
    std::string name;
    // A std::string with an explicit length, so content may hold NUL bytes and may be empty.
    std::string data;
};

// Counts matches that do not overlap, since the search resumes after the whole match: "aa" occurs
// twice in "aaaa". The part must not be empty, because an empty one would match at the same
// position for ever.
std::size_t Occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Walks the image from record to record by each record's next offset until the end is reached, so
// an empty image gives an empty vector. Names and data are copied into the result, which lets a
// caller pass a temporary string as the image.
std::vector<Record> RecordsOf(const std::string& image)
{
    std::vector<Record> records;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(image.data());
    std::uint64_t offset = 0;
    while (offset < image.size()) {
        PayloadRecord record;
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
        // returns void. The check below it then has to end the loop, or a failed read would go on
        // with a record that was never filled in.
        EXPECT_EQ(ReadPayloadRecord(bytes, image.size(), offset, &record), PayloadRecordStatus::Ok);
        // HasFailure looks at the whole running test, so an expectation that failed before this
        // call also ends the walk, before the current record is added.
        if (::testing::Test::HasFailure())
            break;
        records.push_back({record.name, std::string(reinterpret_cast<const char*>(record.data),
                                                    record.size)});
        // The next offset counts from the start of the image, not from this record: after "Read
        // Me.txt" with its 6 bytes it is 0 + 264 + 6 = 270.
        offset = record.next;
    }
    return records;
}

// Seven files in four folders, written in an order unlike the packing order.
void WriteSmallTree(const fs::path& dir, bool reversed)
{
    // The three-byte content needs its explicit length: built from the literal alone, the string
    // would stop at the leading NUL and be empty. The list also holds an empty file and a name
    // with two blanks in a row, which a careless format or parser would lose.
    const Record files[] = {
        {"Zeta/z.txt", "last folder"},
        {"Data/Text/strings.dat", std::string("\0\x01\xFF", 3)},
        {"Data/Text/a b  (c)-d_e.txt", "spaces, two in a row, and punctuation"},
        {"Data/Menus/main_menu.mnu", "menu"},
        {"Data/x.dat", "x"},
        {"b.txt", ""},
        {"Read Me.txt", "readme"},
    };
    const std::size_t count = sizeof files / sizeof files[0];
    for (std::size_t i = 0; i < count; ++i) {
        // With seven files and reversed set, i = 0 picks index 6 and i = 6 picks index 0. Only the
        // order of creation changes, which may change the order in which the file system lists the
        // folder.
        const Record& file = files[reversed ? count - 1 - i : i];
        WriteFile(dir / file.name, file.data);
    }
}

// By folder, then by name, byte-wise: "R" sorts before "b", a folder before its subfolders.
const std::vector<Record> SMALL_TREE_RECORDS = {
    {"Read Me.txt", "readme"},
    {"b.txt", ""},
    {"Data\\x.dat", "x"},
    {"Data\\Menus\\main_menu.mnu", "menu"},
    {"Data\\Text\\a b  (c)-d_e.txt", "spaces, two in a row, and punctuation"},
    {"Data\\Text\\strings.dat", std::string("\0\x01\xFF", 3)},
    {"Zeta\\z.txt", "last folder"},
};

// Looks at one image in three ways: pack's own summary, the records decoded in this process, and
// the listing printed by a second run of the program. A mistake in one reader therefore shows up
// against the others.
TEST_F(UpgradeKitPackTest, PackedTreeListsAndReadsBackInPackingOrder)
{
    WriteSmallTree(root / "tree", false);
    KitRun pack = Kit({"pack", (root / "tree").string(), (root / "image.bin").string()});
    ASSERT_EQ(pack.exitCode, 0) << pack.err;
    // The content adds up as 6 + 0 + 1 + 4 + 37 + 3 + 11 = 62 bytes. With seven headers of 264
    // bytes, 1848 in all, the image comes to 1910.
    EXPECT_NE(pack.out.find("packed 7 files, 62 bytes of content"), std::string::npos) << pack.out;
    EXPECT_NE(pack.out.find("(1910 bytes)"), std::string::npos) << pack.out;
    EXPECT_NE(pack.out.find("longest name: 26 characters (Data\\Text\\a b  (c)-d_e.txt)"),
              std::string::npos) << pack.out;
    // The room left is what the longest name does not use of the 259 characters a name may have:
    // 259 - 26 = 233.
    EXPECT_NE(pack.out.find("leaves room for: 233 characters"), std::string::npos) << pack.out;

    std::string image = ReadFile(root / "image.bin");
    ASSERT_EQ(image.size(), 7 * 264u + 62);
    std::vector<Record> records = RecordsOf(image);
    // Fatal on purpose, since the loop below indexes both vectors with one counter.
    ASSERT_EQ(records.size(), SMALL_TREE_RECORDS.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].name, SMALL_TREE_RECORDS[i].name) << i;
        EXPECT_EQ(records[i].data, SMALL_TREE_RECORDS[i].data) << i;
    }

    KitRun list = Kit({"list", (root / "image.bin").string()});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    // Each offset is the one before plus 264 plus that record's size: 534 + 264 + 1 = 799, then
    // 799 + 264 + 4 = 1067. No folder is asked for, although Data\Menus and Data\Text lie below
    // Data: Data\x.dat comes earlier in the image and has Data as its own folder, so Data is there
    // by the time they are needed.
    EXPECT_EQ(list.out,
              "    offset       size  name\n"
              "         0          6  Read Me.txt\n"
              "       270          0  b.txt\n"
              "       534          1  Data\\x.dat\n"
              "       799          4  Data\\Menus\\main_menu.mnu\n"
              "      1067         37  Data\\Text\\a b  (c)-d_e.txt\n"
              "      1368          3  Data\\Text\\strings.dat\n"
              "      1635         11  Zeta\\z.txt\n"
              "7 records, 62 bytes of content, 1910 bytes in all; longest name 26 characters\n"
              "folders the installation must already hold: none beyond the installation folder\n");
}

// The two trees have the same files created in opposite orders, so the images can only agree if
// pack sorts what it finds and stores nothing about when or where a file was made.
TEST_F(UpgradeKitPackTest, SameTreeGivesTheSameBytes)
{
    WriteSmallTree(root / "one", false);
    WriteSmallTree(root / "two", true);
    ASSERT_EQ(Kit({"pack", (root / "one").string(), (root / "one.bin").string()}).exitCode, 0);
    // The trailing slash is part of the test: it must not find its way into the record names.
    ASSERT_EQ(Kit({"pack", (root / "two/").string(), (root / "two.bin").string()}).exitCode, 0);
    EXPECT_EQ(ReadFile(root / "one.bin"), ReadFile(root / "two.bin"));
}

// One row of the refusal table. The text in what only labels a failed expectation; make builds the
// fault and offender is looked for in the message.
struct Refusal {
    const char* what;
    // Called with a folder that exists and is empty, so a maker adds only what its case needs.
    void (*make)(const fs::path& tree);
    const char* offender;  // part of the message that names the file
};

// Folders alone give pack nothing to store, as an image carries files only; nested folders must be
// refused just like a bare one.
void MakeEmptyTree(const fs::path& tree) { fs::create_directories(tree / "only" / "folders"); }

void MakeLongName(const fs::path& tree)
{
    // 3 folders of 80 and a file of 17: 240 + 3 backslashes + 17 = 260 characters.
    std::string folder(80, 'f');
    // A good file beside the bad one shows that one refused name refuses the whole tree instead of
    // being skipped.
    WriteFile(tree / "ok.txt", "fine");
    // The length is spread over several folders because common file systems limit a single
    // component to 255 bytes, so one name of 260 could not be created here.
    WriteFile(tree / folder / folder / folder / "seventeen_chars.x", "too long");
}

// The accented letter is two bytes in UTF-8, both above 0x7E. The dot after the second escape also
// ends it, since a hex escape takes in as many hex digits as follow.
void MakeUtf8Name(const fs::path& tree) { WriteFile(tree / "Data" / "caf\xC3\xA9.txt", ""); }
// The \t is the tab itself, so the file is called "tab", a tab, and "here.txt". A tab is ASCII but
// not printable, which is the half of the rule this case covers.
void MakeTabName(const fs::path& tree) { WriteFile(tree / "tab\there.txt", ""); }
// On Windows a colon after a file name introduces a stream name: "a:b.txt" would mean the stream
// b.txt of a file a, not a file of that name.
void MakeColonName(const fs::path& tree) { WriteFile(tree / "Data" / "a:b.txt", ""); }
// A backslash is an ordinary character in a name here but the separator inside an image. Stored as
// it stands, this file would become b.txt in a folder Data\a.
void MakeBackslashName(const fs::path& tree) { WriteFile(tree / "Data" / "a\\b.txt", ""); }
// The literal's four backslashes are two on disk, so the folder is x\\y; the fault sits in a
// folder name and not in the file's.
void MakeBackslashFolder(const fs::path& tree) { WriteFile(tree / "x\\\\y" / "c.txt", ""); }

// The upgrade adds its recordings to these archives first: as payload files they would be lost.
void MakeSoundsArchive(const fs::path& tree) { WriteFile(tree / "SOUNDS" / "Sounds.MRF", "x"); }
// Differs from the archive's usual spelling only in the case of "german", so an exact comparison
// of paths would let it through.
void MakeVoicesArchive(const fs::path& tree) { WriteFile(tree / "sounds" / "german" / "voices.mrf", "x"); }

// Needs a file system that tells case apart, as the tests' other case clashes do; otherwise the
// second write would replace the first. On Windows the two names mean one file, and one content
// would overwrite the other.
void MakeCaseClash(const fs::path& tree)
{
    WriteFile(tree / "Readme.txt", "one");
    WriteFile(tree / "README.TXT", "two");
}
// The clash is between a file and a mere parent folder, so comparing the file names with each
// other would not find it; each file's folders have to be compared as well.
void MakeFileFolderClash(const fs::path& tree)
{
    WriteFile(tree / "maps", "a file");
    WriteFile(tree / "Maps" / "a.scn", "in a folder");
}
// The file names differ, so no two full paths are equal even when case is ignored. Only comparing
// the spelling of the folders finds this one.
void MakeFolderCaseClash(const fs::path& tree)
{
    WriteFile(tree / "Bin" / "Plug Ins" / "a.dll", "a");
    WriteFile(tree / "Bin" / "plug ins" / "b.dll", "b");
}
// Windows reserves device names in either case and with an extension too, so nul.txt would reach
// the device and create no file.
void MakeDeviceName(const fs::path& tree) { WriteFile(tree / "Data" / "nul.txt", ""); }
// A reserved folder name is refused as a folder, with one message for everything in it.
void MakeDeviceFolder(const fs::path& tree) { WriteFile(tree / "COM1" / "a.txt", ""); }
// Windows drops dots and blanks at the end of a component, so this file would be created as
// "notes" and no longer match its name in the image.
void MakeTrailingDot(const fs::path& tree) { WriteFile(tree / "notes.", ""); }
void MakeTrailingBlank(const fs::path& tree) { WriteFile(tree / "Maps " / "a.scn", ""); }
void MakeQuestionMark(const fs::path& tree) { WriteFile(tree / "what?.txt", ""); }
void MakePipeCharacter(const fs::path& tree) { WriteFile(tree / "a|b.txt", ""); }

// The link's target is relative to the link's own folder and exists, so it is refused for being a
// link and not for leading nowhere.
void MakeSymlink(const fs::path& tree)
{
    WriteFile(tree / "real.txt", "real");
    fs::create_symlink("real.txt", tree / "link.txt");
}

// If the link were followed, real/a.txt would be packed a second time as alias\a.txt.
void MakeFolderSymlink(const fs::path& tree)
{
    WriteFile(tree / "real" / "a.txt", "real");
    fs::create_directory_symlink("real", tree / "alias");
}

void MakeFifo(const fs::path& tree)
{
    WriteFile(tree / "a.txt", "a");
    // Opening a pipe for reading waits for a writer, and none ever comes here: a pack that opened
    // the pipe in the usual way would hang instead of refusing it. The assertion, if it fails,
    // leaves only this function and not the calling test.
    ASSERT_EQ(mkfifo((tree / "pipe").c_str(), 0600), 0);
}

TEST_F(UpgradeKitPackTest, TreesTheExtractorCouldNotWriteBackAreRefusedWithoutAnImage)
{
    // Where an expected text joins a name to its reason, the case cannot pass because the tree was
    // refused for something else. In the case-clash row README.TXT comes first because "E" sorts
    // before "e" byte-wise.
    const Refusal cases[] = {
        {"no files at all", MakeEmptyTree, "empty folder tree"},
        {"a name of 260 characters", MakeLongName, "seventeen_chars.x: a name over 259"},
        {"a name outside ASCII", MakeUtf8Name, "outside printable ASCII"},
        {"a tab in a name", MakeTabName, "outside printable ASCII"},
        {"a colon", MakeColonName, "a:b.txt: a name with a colon"},
        {"a backslash in a file name", MakeBackslashName, "a\\b.txt: a file or folder name holding"},
        {"two backslashes in a folder name", MakeBackslashFolder, "x\\\\y"},
        {"a link to a file", MakeSymlink, "link.txt: not a regular file or folder"},
        {"a link to a folder", MakeFolderSymlink, "alias: not a regular file or folder"},
        {"a named pipe", MakeFifo, "pipe: not a regular file or folder"},
        {"names differing only in case", MakeCaseClash,
         "README.TXT and Readme.txt: names that differ only in case"},
        {"a file and a folder of one name", MakeFileFolderClash,
         "maps and Maps\\a.scn: a file and a folder of one name (Maps;"},
        {"one folder in two cases", MakeFolderCaseClash,
         "Bin\\Plug Ins\\a.dll and Bin\\plug ins\\b.dll: one folder spelt in two cases"},
        {"a device name with an extension", MakeDeviceName, "nul.txt: a name with a device name"},
        {"a device name as a folder", MakeDeviceFolder, "COM1: a folder, with everything in it: a name with a device name"},
        {"a name ending in a dot", MakeTrailingDot, "notes.: a name with a component ending in a dot"},
        {"a folder ending in a blank", MakeTrailingBlank,
         "Maps : a folder, with everything in it: a name with a component ending in a dot or a blank"},
        {"a question mark", MakeQuestionMark, "what?.txt: a name with a character Windows refuses"},
        {"a bar", MakePipeCharacter, "a|b.txt: a name with a character Windows refuses"},
        {"the sounds archive, in another case", MakeSoundsArchive,
         "SOUNDS\\Sounds.MRF: the sound archive sounds\\sounds.mrf, which the upgrade adds its recordings to"},
        {"the voices archive", MakeVoicesArchive, "the sound archive sounds\\German\\voices.mrf"},
    };
    for (const Refusal& c : cases) {
        fs::path tree = root / "tree";
        // Cleared before each case, or an earlier case's fault would still be there and could
        // cause the refusal in place of the new one.
        fs::remove_all(tree);
        fs::create_directories(tree);
        c.make(tree);
        // The first run aims at an image that already exists: a refusal must neither truncate nor
        // replace it, and must not leave its .partial companion behind.
        WriteFile(root / "old.bin", "an older image");

        KitRun pack = Kit({"pack", tree.string(), (root / "old.bin").string()});
        EXPECT_NE(pack.exitCode, 0) << c.what;
        EXPECT_NE(pack.err.find(c.offender), std::string::npos) << c.what << ": " << pack.err;
        // The program's prefix appears once, so the refusal is a single message even if several
        // files are at fault.
        EXPECT_EQ(Occurrences(pack.err, "upgrade-kit pack:"), 1u) << c.what;
        EXPECT_EQ(ReadFile(root / "old.bin"), "an older image") << c.what;
        EXPECT_FALSE(fs::exists(root / "old.bin.partial")) << c.what;

        // The second run aims at a path where nothing stands yet, which shows whether a refused
        // pack creates an image that was not there.
        pack = Kit({"pack", tree.string(), (root / "new.bin").string()});
        EXPECT_NE(pack.exitCode, 0) << c.what;
        EXPECT_FALSE(fs::exists(root / "new.bin")) << c.what;
    }
}

TEST_F(UpgradeKitPackTest, MissingTreeOrImageFolderFailsWithoutAnImage)
{
    // A missing tree is told apart from an empty one, which the refusal table covers with another
    // message.
    KitRun pack = Kit({"pack", (root / "nothing").string(), (root / "image.bin").string()});
    EXPECT_NE(pack.exitCode, 0);
    EXPECT_NE(pack.err.find("nothing: not a folder"), std::string::npos) << pack.err;

    WriteSmallTree(root / "tree", false);
    pack = Kit({"pack", (root / "tree").string(), (root / "no/such/image.bin").string()});
    EXPECT_EQ(pack.exitCode, 1);
    // Pack must not create the missing folders on the way to the image: a mistyped path is
    // reported, not made real.
    EXPECT_FALSE(fs::exists(root / "no"));
    // The message names the image asked for, not the file written beside it.
    EXPECT_NE(pack.err.find("no/such/image.bin: No such file or directory"), std::string::npos) << pack.err;
    EXPECT_EQ(pack.err.find(".partial"), std::string::npos) << pack.err;

    // An image inside the tree would be packed into the next image of that tree.
    for (const char* inside : {"tree/image.bin", "tree/Data/../image.bin"}) {
        // The second spelling leads through Data and back out, and names the same file as the
        // first. That is why one path is enough for the check that nothing was written.
        pack = Kit({"pack", (root / "tree").string(), (root / inside).string()});
        EXPECT_EQ(pack.exitCode, 1) << inside;
        EXPECT_NE(pack.err.find("inside the tree it would be packed from"), std::string::npos) << pack.err;
        EXPECT_FALSE(fs::exists(root / "tree/image.bin")) << inside;
    }
}

TEST_F(UpgradeKitPackTest, AFailedWriteNamesTheImageAndLeavesNone)
{
    WriteSmallTree(root / "tree", false);
    // With this file the image is larger than 4096 bytes, so there is enough to write for the
    // write to fail part way.
    WriteFile(root / "tree" / "big.bin", std::string(4096, 'b'));
    KitRun pack = RunKit({"pack", (root / "tree").string(), (root / "out.img").string()}, 1);
    EXPECT_EQ(pack.exitCode, 1);
    // The reason is the system's own text for EFBIG. The message ties it to the image the user
    // asked for, and the two checks below make sure neither that file nor its .partial companion
    // stays.
    EXPECT_NE(pack.err.find((root / "out.img").string() + ": File too large; no image was written"),
              std::string::npos) << pack.err;
    EXPECT_FALSE(fs::exists(root / "out.img"));
    EXPECT_FALSE(fs::exists(root / "out.img.partial"));
}

// The tree mixes files at several depths with empty folders, so both of pack's reports have
// something to say: what it left out, and what the image cannot create by itself.
TEST_F(UpgradeKitPackTest, PackNamesEmptyFoldersAndTheFoldersAnInstallationMustHold)
{
    WriteFile(root / "tree" / "Bin" / "a.exe", "a");
    WriteFile(root / "tree" / "Bin" / "Plug Ins" / "Audio FX" / "reverb.dll", "r");
    WriteFile(root / "tree" / "Data" / "Text" / "Czech" / "Source" / "strings.txt", "s");
    // Empty holds nothing but Inner, so it counts as empty as a whole: the expected text names
    // Empty and not Empty\Inner in its place.
    fs::create_directories(root / "tree" / "Empty" / "Inner");
    fs::create_directories(root / "tree" / "Bin" / "Skins");
    KitRun pack = Kit({"pack", (root / "tree").string(), (root / "image.bin").string()});
    ASSERT_EQ(pack.exitCode, 0) << pack.err;
    EXPECT_NE(pack.out.find("left out the empty folder Bin\\Skins (the image carries files only)\n"
                            "left out the empty folder Empty (the image carries files only)\n"),
              std::string::npos) << pack.out;
    // A file's own folder is not listed, so Bin\Plug Ins\Audio FX and Data\Text\Czech\Source are
    // absent. Bin is listed although Bin\a.exe has it as its own folder: Bin\Plug Ins has to be
    // there beforehand, and it cannot be without Bin.
    const char folders[] =
        "folders the installation must already hold (the program makes a file's own folder, not "
        "the folders above it):\n"
        "  Bin\n"
        "  Bin\\Plug Ins\n"
        "  Data\n"
        "  Data\\Text\n"
        "  Data\\Text\\Czech\n";
    EXPECT_NE(pack.out.find(folders), std::string::npos) << pack.out;
    // The listing has only the image to go by, so the same folder list must follow from the record
    // names alone.
    KitRun list = Kit({"list", (root / "image.bin").string()});
    EXPECT_NE(list.out.find(folders), std::string::npos) << list.out;
}

// Every case of a refused tree comes in one message, each kind with its reason and way out: what
// editors left (with the --exclude options that leave it out), names outside printable ASCII (a
// folder named once, for all below it), the metadata and any other refused name.
TEST_F(UpgradeKitPackTest, EveryCaseOfARefusedTreeIsNamedInOneMessage)
{
    // One tree carries four kinds of fault at once, on top of the good small tree, so that a user
    // can put everything right after one run instead of meeting the faults one by one.
    const fs::path tree = root / "tree";
    WriteSmallTree(tree, false);
    for (const char* leftover : {"Scripts/AI/script_00.lua~", "Bin/Varnhold.cfg.BAK", ".#notes.txt", "Data/#draft#",
                                 "Data/.x.swp", "a.orig", "Data/b.rej"})
        WriteFile(tree / leftover, "left behind");
    // The fault is in the folder's name. Both this file and the one in Deep below it are covered
    // by that single name, which makes it one of the 2 names counted in the message.
    WriteFile(tree / "Maps" / "V\xC3\xA4rnhold" / "a.scn", "a");
    WriteFile(tree / "Maps" / "V\xC3\xA4rnhold" / "Deep" / "b.scn", "b");
    WriteFile(tree / "Data" / "caf\xC3\xA9.txt", "c");
    WriteFile(tree / "Data" / "a:b.txt", "d");
    WriteFile(tree / ".git" / "HEAD", "metadata");
    const fs::path image = root / "image.bin";

    KitRun pack = Kit({"pack", tree.string(), image.string()});
    EXPECT_EQ(pack.exitCode, 1);
    EXPECT_EQ(Occurrences(pack.err, "upgrade-kit pack:"), 1u) << pack.err;
    EXPECT_NE(pack.err.find("metadata, which the upgrade would install into the game's folder: .git;"),
              std::string::npos) << pack.err;
    // The names are in byte-wise order, which puts a.orig after Scripts, and the options follow
    // the same order. A pattern keeps the spelling found, as in '*.BAK', and is quoted so that a
    // shell passes it on unexpanded.
    EXPECT_NE(pack.err.find("holds what editors and tools leave behind (backups, swap, lock and merge files), "
                            "which the upgrade would install into the game's folder: .#notes.txt, Bin/Varnhold.cfg.BAK, "
                            "Data/#draft#, Data/.x.swp, Data/b.rej, Scripts/AI/script_00.lua~, a.orig; leave it out "
                            "with --exclude '.#*' --exclude '*.BAK' --exclude '*/#*#' --exclude '*.swp' --exclude "
                            "'*.rej' --exclude '*~' --exclude '*.orig'\n"), std::string::npos) << pack.err;
    EXPECT_NE(pack.err.find(": 2 names hold a character outside printable ASCII. The players' Windows read a name "
                            "byte by byte in their own code page"), std::string::npos) << pack.err;
    EXPECT_NE(pack.err.find("--exclude:\n  Data/caf\xC3\xA9.txt\n  Maps/V\xC3\xA4rnhold (a folder: its name, for "
                            "everything in it)\n"), std::string::npos) << pack.err;
    EXPECT_EQ(pack.err.find("b.scn"), std::string::npos) << "the folder is at fault, not its files: " << pack.err;
    EXPECT_NE(pack.err.find("a:b.txt: a name with a colon"), std::string::npos) << pack.err;
    EXPECT_FALSE(fs::exists(image));

    // The options offered leave out what they name, and nothing else.
    pack = Kit({"pack", "--exclude", ".#*", "--exclude", "*.BAK", "--exclude", "*/#*#", "--exclude", "*.swp",
                "--exclude", "*.rej", "--exclude", "*~", "--exclude", "*.orig", "--exclude", ".git", "--exclude",
                "Maps/V\xC3\xA4rnhold", "--exclude", "Data/caf\xC3\xA9.txt", "--exclude", "Data/a:b.txt",
                tree.string(), image.string()});
    EXPECT_EQ(pack.exitCode, 0) << pack.err;
    // A pattern that matches nothing earns a note, so the absence of notes means that each of the
    // eleven patterns was needed for this tree.
    EXPECT_EQ(pack.out.find("note: --exclude"), std::string::npos) << pack.out;
}

// What version control and desktops leave in a tree would be installed into the game's folder:
// refused, each piece named, until --exclude leaves it out.
TEST_F(UpgradeKitPackTest, MetadataIsRefusedByNameUntilExcludeLeavesItOut)
{
    const fs::path tree = root / "tree";
    WriteSmallTree(tree, false);
    const struct {
        const char* path;   // written under the tree
        const char* named;  // as the message names it
    } metadata[] = {
        {".git/HEAD", ".git"},
        {"Data/.svn/entries", "Data/.svn"},
        {".hg/store/data", ".hg"},
        {"Data/Text/.DS_Store", "Data/Text/.DS_Store"},
        {"Zeta/thumbs.DB", "Zeta/thumbs.DB"},
        {"desktop.ini", "desktop.ini"},
        {"__MACOSX/Data/._x.dat", "__MACOSX"},
    };
    // The tool's own folders, such as .git, are given a file inside, because the message names the
    // folder once and not what it holds; the others are single files.
    for (const auto& piece : metadata)
        WriteFile(tree / piece.path, "metadata");
    const fs::path image = root / "image.bin";

    KitRun pack = Kit({"pack", tree.string(), image.string()});
    EXPECT_EQ(pack.exitCode, 1);
    EXPECT_NE(pack.err.find("holds version-control or desktop metadata, which the upgrade would install "
                            "into the game's folder: .git, .hg, Data/.svn, Data/Text/.DS_Store, Zeta/thumbs.DB, "
                            "__MACOSX, desktop.ini; leave it out with --exclude .git --exclude .hg --exclude "
                            "'*/.svn' --exclude '*/.DS_Store' --exclude '*/thumbs.DB' --exclude __MACOSX "
                            "--exclude desktop.ini\n"), std::string::npos) << pack.err;
    EXPECT_FALSE(fs::exists(image));

    pack = Kit({"pack", "--exclude", ".git", tree.string(), image.string()});
    // Leaving out one piece does not lift the refusal while others remain.
    EXPECT_EQ(pack.exitCode, 1);
    EXPECT_EQ(pack.err.find(".git,"), std::string::npos) << "left out, so no longer named: " << pack.err;

    // The patterns the refusal offers pack the tree as it is without the metadata; * also
    // crosses folders, so one pattern reaches every depth; a pattern that matches nothing is told.
    pack = Kit({"pack", "--exclude", ".git", "--exclude=.hg", "--exclude", "*/.svn", "--exclude", "*.DS_Store",
                "--exclude", "__MACOSX", "--exclude", "desktop.ini", "--exclude", "*/thumbs.DB",
                "--exclude", "*.bak", tree.string(), image.string()});
    ASSERT_EQ(pack.exitCode, 0) << pack.err;
    EXPECT_NE(pack.out.find("left out .git (--exclude)\nleft out .hg (--exclude)\nleft out Data/.svn (--exclude)\n"),
              std::string::npos) << pack.out;
    // The pattern is shown in quotes because of its star; z.txt in the later note has none.
    EXPECT_NE(pack.out.find("note: --exclude '*.bak' matched nothing\n"), std::string::npos) << pack.out;
    std::vector<std::string> names;
    for (const Record& record : RecordsOf(ReadFile(image)))
        names.push_back(record.name);
    // The seven names in packing order: the exclusions took whole metadata folders with them, and
    // nothing of the real content.
    EXPECT_EQ(names, (std::vector<std::string>{"Read Me.txt", "b.txt", "Data\\x.dat", "Data\\Menus\\main_menu.mnu",
                                               "Data\\Text\\a b  (c)-d_e.txt", "Data\\Text\\strings.dat",
                                               "Zeta\\z.txt"}));

    // The same tree without its metadata gives the same bytes.
    WriteSmallTree(root / "clean", false);
    ASSERT_EQ(Kit({"pack", (root / "clean").string(), (root / "clean.bin").string()}).exitCode, 0);
    // Equal bytes show that the image holds no trace of what was excluded, nor of the options
    // used.
    EXPECT_EQ(ReadFile(image), ReadFile(root / "clean.bin"));

    // A pattern matched against the whole relative path: "z.txt" is not "Zeta/z.txt".
    pack = Kit({"pack", "--exclude", "z.txt", "--exclude", "*.git", "--exclude", "*.hg", "--exclude", "*.svn",
                "--exclude", "*DS_Store", "--exclude", "__MACOSX", "--exclude", "*.ini", "--exclude", "*.DB",
                tree.string(), image.string()});
    ASSERT_EQ(pack.exitCode, 0) << pack.err;
    EXPECT_NE(pack.out.find("note: --exclude z.txt matched nothing"), std::string::npos) << pack.out;

    // What is left out is named as every name is, its control characters escaped.
    WriteFile(root / "clean" / "red\x1b[31m.log", "log");
    pack = Kit({"pack", "--exclude", "*.log", (root / "clean").string(), (root / "clean.bin").string()});
    ASSERT_EQ(pack.exitCode, 0) << pack.err;
    // The name holds a real escape byte, and the output must spell it as the four characters \x1b.
    // Printed raw, it could change the colours of the terminal that shows it.
    EXPECT_NE(pack.out.find("left out red\\x1b[31m.log (--exclude)"), std::string::npos) << pack.out;
    EXPECT_EQ(pack.out.find('\x1b'), std::string::npos) << pack.out;

    // An option without its value, an empty pattern and a misspelt option are all usage errors.
    // The last matters most: if it were ignored, the user would believe that something had been
    // left out.
    for (const std::vector<std::string>& wrong : std::vector<std::vector<std::string>>{
             {"pack", tree.string(), image.string(), "--exclude"},
             {"pack", "--exclude=", tree.string(), image.string()},
             {"pack", "--exlude", ".git", tree.string(), image.string()}}) {
        EXPECT_EQ(Kit(wrong).exitCode, 2) << wrong[1];
    }
}

TEST_F(UpgradeKitPackTest, ListReportsWhereAndWhyAnImageIsMalformed)
{
    WriteSmallTree(root / "tree", false);
    ASSERT_EQ(Kit({"pack", (root / "tree").string(), (root / "image.bin").string()}).exitCode, 0);
    std::string image = ReadFile(root / "image.bin");

    // Each case damages the same good image, whose second record starts at 270 and whose last
    // starts at 1635. The first keeps 370 bytes where the second header needs 534. The second
    // drops one byte of the final data. The third has 300 bytes after offset 270, enough for a
    // 264-byte header, so the length check passes and the missing NUL is what gets reported.
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"cut inside the second header", image.substr(0, 270 + 100),
         "malformed at offset 270: the record's 264-byte header runs past the end"},
        {"cut inside the last record's data", image.substr(0, image.size() - 1),
         "malformed at offset 1635: the record's data runs past the end"},
        {"a name field without its NUL", image.substr(0, 270) + std::string(300, 'n'),
         "malformed at offset 270: the name field holds no NUL"},
    };
    for (const Case& c : cases) {
        WriteFile(root / "bad.bin", c.bytes);
        KitRun list = Kit({"list", (root / "bad.bin").string()});
        EXPECT_EQ(list.exitCode, 1) << c.what;
        EXPECT_NE(list.err.find(c.message), std::string::npos) << c.what << ": " << list.err;
        // One newline means one line of error, with no second complaint after the first malformed
        // record.
        EXPECT_EQ(std::count(list.err.begin(), list.err.end(), '\n'), 1) << c.what;
    }

    // A program is not an image, though its first bytes pass for the start of a name; nothing of
    // it is printed.
    WriteFile(root / "program.exe", "MZ\x90" + std::string(3000, '\x01'));
    // The bytes hold no NUL, so read as an image they would fail with the name-field message. The
    // more useful answer requires the test for a program to come first.
    KitRun program = Kit({"list", (root / "program.exe").string()});
    EXPECT_EQ(program.exitCode, 1);
    EXPECT_EQ(program.out, "");
    EXPECT_NE(program.err.find("program.exe: this is a program (a PE file), not a payload image: upgrade-kit "
                               "inspect reads it, and upgrade-kit extract EXE DIR writes its payload tree"),
              std::string::npos) << program.err;

    // Zero bytes make a valid image of zero records, since records simply run until the end of the
    // file.
    WriteFile(root / "empty.bin", "");
    KitRun empty = Kit({"list", (root / "empty.bin").string()});
    EXPECT_EQ(empty.exitCode, 0) << empty.err;
    EXPECT_NE(empty.out.find("0 records, 0 bytes of content"), std::string::npos) << empty.out;
}

TEST_F(UpgradeKitPackTest, EverySubcommandHasHelpAndOneExitCodeForWrongArguments)
{
    for (const char* command : {"pack", "list", "sample-payload", "sample-recordings", "demo-install",
                                "verify", "check", "check-recordings", "archive"}) {
        KitRun help = Kit({command, "--help"});
        EXPECT_EQ(help.exitCode, 0) << command;
        // rfind with position 0 only tries the start of the text, so this checks that the help
        // begins with the usage line.
        EXPECT_EQ(help.out.rfind(std::string("usage: upgrade-kit ") + command, 0), 0u) << command;
        // Help wins wherever it stands among the arguments, even between ones that would otherwise
        // be wrong.
        EXPECT_EQ(Kit({command, "x", "--help", "y"}).out, help.out) << command;

        // None of these commands runs without arguments; each answers with one line that points to
        // its own help.
        KitRun wrong = Kit({command});
        EXPECT_EQ(wrong.exitCode, 2) << command;
        EXPECT_EQ(std::count(wrong.err.begin(), wrong.err.end(), '\n'), 1) << command;
        EXPECT_NE(wrong.err.find(std::string("(see upgrade-kit ") + command + " --help)"), std::string::npos)
            << wrong.err;
    }
    KitRun unknown = Kit({"frobnicate"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_EQ(unknown.err, "upgrade-kit: unknown command 'frobnicate' (see upgrade-kit --help)\n");
    KitRun usage = Kit({"--help"});
    EXPECT_NE(usage.out.find("Exit codes, for every command: 0 done"), std::string::npos) << usage.out;
    KitRun version = Kit({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "upgrade-kit 1.19.0.0 (Varnhold Upgrade)\n");
}

}  // namespace

// A link planted where a fixed temporary name would be is never written through. A contributor
// who can write into the tree swaps a file for a link to a secret of the same size once pack is
// under way (at the first file's open, held until the swap is done): pack refuses it, from the
// one open it copies from, and writes no image.
TEST_F(UpgradeKitPackTest, AFileSwappedForALinkWhilePackRunsIsRefusedAndNoPlantedNameIsWritten)
{
    WriteFile(root / "tree" / "a.txt", "first");
    WriteFile(root / "elsewhere", "kept");
    // The link stands at the name the other tests check for a leftover partial image. Opening that
    // name for writing and following the link would overwrite the file called elsewhere.
    fs::create_symlink(root / "elsewhere", root / "out.img.partial");
    KitRun run = Kit({"pack", (root / "tree").string(), (root / "out.img").string()});
    EXPECT_EQ(run.exitCode, 0) << run.err << run.out;
    EXPECT_EQ(ReadFile(root / "elsewhere"), "kept");
    // A success code alone would not prove that the content reached the image and not the link's
    // target, so the image is decoded as well.
    EXPECT_EQ(RecordsOf(ReadFile(root / "out.img")).size(), 1u);
    // Removed so that the check at the end speaks for the second run alone.
    fs::remove(root / "out.img");

    WriteFile(root / "tree" / "b.txt", "12345");
    // Five bytes, as in b.txt, so comparing sizes before and after would not reveal the swap.
    WriteFile(root / "secret", "SECRT");
    fs::permissions(root / "secret", fs::perms::owner_read);
    // The trigger is a.txt because it is packed before b.txt: when it is opened, the copy of b.txt
    // is still to come.
    WhenOpened swap((root / "tree" / "a.txt").string(), [&] {
        // The link is made under a spare name and then renamed over b.txt. Creating it directly
        // would fail because b.txt exists, and removing b.txt first would leave a moment with no
        // file there.
        fs::create_symlink(root / "secret", root / "tree" / "swapped");
        fs::rename(root / "tree" / "swapped", root / "tree" / "b.txt");
    });
    // Skipping ends the test here, but the planted-link half above has already run and been
    // judged.
    if (!swap.Holds())
        GTEST_SKIP() << "the swap needs root: only a fanotify permission event (CAP_SYS_ADMIN) holds pack's open "
                        "until it is done; without it the swap races the copy";
    run = Kit({"pack", (root / "tree").string(), (root / "out.img").string()});
    EXPECT_TRUE(swap.Finish());
    EXPECT_EQ(run.exitCode, 1);
    // The path is the one inside the tree, not the link's target, and the reason is the same one a
    // link gets when it was there from the start.
    EXPECT_NE(run.err.find((root / "tree" / "b.txt").string() + ": not a regular file or folder"), std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(root / "out.img"));
}
