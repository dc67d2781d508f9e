// Rules over a whole payload image: names that Windows would take for one another, the folders an
// installation must hold beforehand, and the check of a ready image before it is used.
#include "payload_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using Names = std::vector<std::string>;

// One record by hand: the name zero-filled to 260 bytes, the size little-endian, the data.
void AppendFile(Bytes* image, const std::string& field, const std::string& content)
{
    // Zeros after the name serve as its NUL and as the clean rest of the field, which the image
    // check insists on; a test that wants leftover bytes there has to set them afterwards.
    Bytes name(260, 0);
    std::memcpy(name.data(), field.data(), std::min<std::size_t>(field.size(), 260));
    image->insert(image->end(), name.begin(), name.end());
    std::uint32_t size = static_cast<std::uint32_t>(content.size());
    // The shifts 0, 8, 16 and 24 put out the lowest byte first.
    for (int shift = 0; shift < 32; shift += 8)
        image->push_back(static_cast<unsigned char>(size >> shift));
    image->insert(image->end(), content.begin(), content.end());
}

// first and second are positions in names, the earlier one first. message is just a part of the
// expected text, so the wording around it may change.
struct ClashCase {
    const char* what;
    Names names;
    PayloadClashKind kind;
    std::size_t first, second;
    const char* message;  // part of the description
};

TEST(PayloadNameClashTest, NamesThatWindowsTakesForOneAnother)
{
    // When a file meets a folder, the text gives the shared name as the later entry spells it:
    // "data" followed by "Data\x.txt" reports Data. The distinct names show that data.txt does not
    // clash with the folder Data, and that a.txt may stand in two folders.
    const ClashCase cases[] = {
        {"distinct names", {"Read Me.txt", "Data\\a.txt", "Data\\Menus\\a.txt", "data.txt"},
         PayloadClashKind::None, 0, 0, ""},
        {"two files differing in case", {"Readme.txt", "Data\\x", "README.TXT"},
         PayloadClashKind::CaseOnly, 0, 2, "Readme.txt and README.TXT: names that differ only in case"},
        {"one name twice", {"a\\b.txt", "a\\b.txt"}, PayloadClashKind::SameName, 0, 1, "the same name twice"},
        {"a file, then a folder of its name", {"data", "Data\\x.txt"}, PayloadClashKind::FileAndFolder,
         0, 1, "data and Data\\x.txt: a file and a folder of one name (Data;"},
        {"a folder, then a file of its name", {"Bin\\Plug Ins\\a.dll", "Bin\\plug ins"},
         PayloadClashKind::FileAndFolder, 0, 1, "a file and a folder of one name (Bin\\plug ins;"},
        {"a folder in two cases, deep down", {"Bin\\Plug Ins\\a.dll", "Bin\\plug ins\\b.dll"},
         PayloadClashKind::FolderCase, 0, 1, "(Bin\\Plug Ins, Bin\\plug ins); Windows makes them one folder"},
    };
    for (const ClashCase& c : cases) {
        PayloadNameClash clash = {PayloadClashKind::None, 0, 0};
        bool found = FindPayloadNameClash(c.names, &clash);
        EXPECT_EQ(found, c.kind != PayloadClashKind::None) << c.what;
        // Without a clash there is no pair of names to describe, so the remaining checks apply to
        // found clashes alone.
        if (!found)
            continue;
        EXPECT_EQ(clash.kind, c.kind) << c.what;
        EXPECT_EQ(clash.first, c.first) << c.what;
        EXPECT_EQ(clash.second, c.second) << c.what;
        std::string message = DescribePayloadNameClash(c.names, clash);
        EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
    }
}

TEST(PayloadFolderRuleTest, FoldersAboveAFilesOwnFolderThatNoEarlierFileMakes)
{
    // Bin\Plug Ins holds no file and so must be there, and Bin with it; Data\Text\Czech is made
    // for its own file before Source needs it, but Data\Text must be there for it.
    const Names names = {
        "Read Me.txt",
        "Bin\\a.exe",
        "Bin\\Plug Ins\\Audio FX\\reverb.dll",
        "Bin\\Plug Ins\\Audio FX\\echo.dll",
        "Data\\Text\\Czech\\strings.dat",
        "Data\\Text\\Czech\\Source\\strings.txt",
        "Maps\\x.map",
    };
    // Bin is listed although Bin\a.exe comes first and would make it: Bin\Plug Ins has to exist
    // beforehand, and it cannot exist without Bin. Maps is absent because it is the own folder of
    // its file and sits directly in the installation folder. The two files in Audio FX add
    // Bin\Plug Ins once.
    EXPECT_EQ(FoldersToHoldBeforehand(names), (Names{"Bin", "Bin\\Plug Ins", "Data", "Data\\Text"}));
    // The same files in another order: a folder made only later does not count.
    EXPECT_EQ(FoldersToHoldBeforehand({"Bin\\Plug Ins\\Audio FX\\x.dll", "Bin\\a.exe"}),
              (Names{"Bin", "Bin\\Plug Ins"}));
    // Sub\Deeper\x needs Sub before sub\y could make it. The second spelling adds no entry of its
    // own, as folders are compared without regard to case.
    EXPECT_EQ(FoldersToHoldBeforehand({"Sub\\Deeper\\x", "sub\\y"}), (Names{"Sub"}));
    // A file at the top needs no folder, and One is made for its own file, so nothing is left to
    // require.
    EXPECT_EQ(FoldersToHoldBeforehand({"a.txt", "One\\b.txt"}), Names{});
}

// fault is a part of the expected message, mostly with the offset of the record at fault.
struct ImageCase {
    const char* what;
    Bytes image;
    const char* fault;
};

// Sizes match the contents here, so an image from this helper can be at fault through its names;
// damage to the bytes is done on a copy afterwards.
Bytes ImageOf(const std::vector<std::pair<std::string, std::string>>& files)
{
    Bytes image;
    for (const auto& file : files)
        AppendFile(&image, file.first, file.second);
    return image;
}

TEST(PayloadImageCheckTest, ImagesTheExtractorWouldWriteWrongAreRefusedWithOffsetAndReason)
{
    Bytes good = ImageOf({{"Read Me.txt", "readme"}, {"Data\\x.dat", "x"}});
    // The first record takes 264 + 6 = 270 bytes, so the second begins at 270. Its name has 10
    // characters with the NUL at 280, and the byte set at 282 lies behind it: the name reads the
    // same, yet the field is not zero-filled.
    Bytes trailing = good;
    trailing[270 + 12] = 'x';  // after the NUL of "Data\x.dat"
    // Offset 265 is a first record of 264 + 1 bytes. The image cut short loses the single data
    // byte of its second record, so the fault is told at 270, where that record starts. The
    // archive is recognised whatever its case, and the message gives both the stored name and the
    // plan's spelling.
    const ImageCase cases[] = {
        {"a name that climbs out", ImageOf({{"a.txt", "a"}, {"..\\..\\escape.txt", "e"}}),
         "offset 265: \"..\\..\\escape.txt\": a name with a \".\" or \"..\" component"},
        {"an absolute name", ImageOf({{"C:\\abs.txt", "a"}}), "offset 0: \"C:\\abs.txt\": a name with a colon"},
        {"an empty name", ImageOf({{"", "a"}}), "offset 0: \"\": an empty name"},
        {"a folder as a name", ImageOf({{"dir\\", ""}}), "a name that ends with a backslash"},
        {"a device", ImageOf({{"Data\\nul.txt", ""}}), "device name"},
        {"bytes after the NUL", trailing, "offset 270: the name field holds bytes after the name's NUL"},
        {"cut short", Bytes(good.begin(), good.end() - 1), "offset 270: the record's data runs past"},
        {"an archive of the plan", ImageOf({{"a.txt", "a"}, {"Sounds\\German\\VOICES.mrf", "v"}}),
         "offset 265: Sounds\\German\\VOICES.mrf: the sound archive sounds\\German\\voices.mrf, which the "
         "upgrade adds its recordings to"},
        {"two names differing in case", ImageOf({{"Readme.txt", "a"}, {"README.TXT", "b"}}),
         "offsets 0 and 265: Readme.txt and README.TXT: names that differ only in case"},
    };
    for (const ImageCase& c : cases) {
        std::vector<PayloadRecord> records;
        std::string fault;
        EXPECT_FALSE(CheckPayloadImage(c.image.data(), c.image.size(), &records, &fault)) << c.what;
        EXPECT_NE(fault.find(c.fault), std::string::npos) << c.what << ": " << fault;
    }

    std::vector<PayloadRecord> records;
    std::string fault;
    // Success and the count are asserted, not just expected, because records[1] is read next.
    ASSERT_TRUE(CheckPayloadImage(good.data(), good.size(), &records, &fault)) << fault;
    ASSERT_EQ(records.size(), 2u);
    EXPECT_STREQ(records[1].name, "Data\\x.dat");
    // A size of 0 is a valid image without records. The vector still holds the two records from
    // the check before, so this also shows that the check empties it.
    EXPECT_TRUE(CheckPayloadImage(good.data(), 0, &records, &fault));
    EXPECT_TRUE(records.empty());
}

}  // namespace
