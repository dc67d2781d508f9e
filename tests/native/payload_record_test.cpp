// The payload record format: the walk over hand-built images with its bounds checks, target
// paths and the fallback's folder cut, the header encoder, and the rules for names.
#include "payload_record.h"
#include "code_page_examples.h"
#include "little_endian.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// One record laid out by hand: the name, zero-filled to 260 bytes, the size little-endian, the
// data. A name of 260 characters fills the field and leaves it without a NUL.
void AppendRecord(Bytes* image, const std::string& name, std::uint32_t size, const Bytes& data)
{
    // The field starts as 260 zero bytes, so a shorter name is followed by NULs to its end:
    // "a.txt" takes 5 bytes and leaves 255 of them. A name longer than the field is clipped, which
    // keeps the copy inside the vector.
    Bytes field(260, 0);
    std::memcpy(field.data(), name.data(), std::min<std::size_t>(name.size(), 260));
    image->insert(image->end(), field.begin(), field.end());
    // The size is written as given and not compared with data, so a test can declare 4 bytes and
    // supply 3. The lowest byte goes first: 0x00158000 becomes 00 80 15 00.
    const unsigned char sizeBytes[4] = {static_cast<unsigned char>(size),
                                        static_cast<unsigned char>(size >> 8),
                                        static_cast<unsigned char>(size >> 16),
                                        static_cast<unsigned char>(size >> 24)};
    image->insert(image->end(), sizeBytes, sizeBytes + 4);
    image->insert(image->end(), data.begin(), data.end());
}

// Takes the size from the content itself, so the header and the data agree. Records that must lie
// about their size go through AppendRecord or RecordBytes instead.
void AppendFile(Bytes* image, const std::string& name, const std::string& content)
{
    AppendRecord(image, name, static_cast<std::uint32_t>(content.size()),
                 Bytes(content.begin(), content.end()));
}

// What a walk saw: names and contents run in parallel, one entry for each accepted record.
// stopOffset has a meaning when stop is not Ok; after a complete walk it keeps its initial 0.
struct Walk {
    std::vector<std::string> names;
    std::vector<std::string> contents;
    PayloadRecordStatus stop = PayloadRecordStatus::Ok;
    std::uint64_t stopOffset = 0;
};

// Walks the image the way the extractor does: record after record until the end is reached
// exactly or a record fails its checks.
Walk WalkImage(const Bytes& image)
{
    Walk walk;
    std::uint64_t offset = 0;
    // An offset equal to the image size is the regular end and leaves stop at Ok. Anything less,
    // even a single leftover byte, is handed to the reader as a record.
    while (offset < image.size()) {
        PayloadRecord record;
        // The record is filled with a nonzero pattern before each read, so that a field the reader
        // forgot to set does not pass for a zero or for the value of the record before.
        std::memset(&record, 0x55, sizeof record);
        PayloadRecordStatus status = ReadPayloadRecord(image.data(), image.size(), offset, &record);
        if (status != PayloadRecordStatus::Ok) {
            walk.stop = status;
            // This is the offset where the failing record begins, not the byte at which its check
            // failed.
            walk.stopOffset = offset;
            return walk;
        }
        // The next offset must move forward, since the loop depends on it to come to an end, and
        // it may reach the image's end but not pass it.
        EXPECT_GT(record.next, offset);
        EXPECT_LE(record.next, image.size());
        walk.names.push_back(record.name);
        // The data has no terminator and may hold zero bytes, so the string is built from pointer
        // and size. A size of 0 gives an empty string and still counts as a record.
        walk.contents.emplace_back(reinterpret_cast<const char*>(record.data), record.size);
        offset = record.next;
    }
    return walk;
}

// The one helper pair every format reader and writer uses.
TEST(LittleEndianTest, ByteOrder)
{
    const unsigned char bytes[4] = {0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(ReadLittleEndian32(bytes), 0x12345678u);

    unsigned char written[4];
    // The top bit of this value and of three of its bytes is set, so reading it back also shows
    // that no byte is sign-extended when the four are put together.
    WriteLittleEndian32(written, 0xFEDCBA98u);
    const unsigned char expected[4] = {0x98, 0xBA, 0xDC, 0xFE};
    EXPECT_EQ(std::memcmp(written, expected, 4), 0);
    EXPECT_EQ(ReadLittleEndian32(written), 0xFEDCBA98u);
}

TEST(PayloadWalkTest, RecordsEndingExactlyAtTheImageEndAreReadInStoredOrder)
{
    Bytes image;
    AppendFile(&image, "Read Me.txt", "top");
    AppendFile(&image, "Data\\Text\\b.dat", "");
    AppendFile(&image, "Data\\Text\\a b  (c)-d_e.txt", "second folder");
    // Three headers of 264 bytes make 792, and 16 bytes of data bring the image to 808. b.dat
    // stands before "a b  (c)-d_e.txt" on purpose: a reader that sorted names would fail the
    // comparison below.
    ASSERT_EQ(image.size(), 3 * 264u + 3 + 0 + 13);

    Walk walk = WalkImage(image);
    EXPECT_EQ(walk.stop, PayloadRecordStatus::Ok);
    EXPECT_EQ(walk.names, (std::vector<std::string>{"Read Me.txt", "Data\\Text\\b.dat",
                                                    "Data\\Text\\a b  (c)-d_e.txt"}));
    EXPECT_EQ(walk.contents, (std::vector<std::string>{"top", "", "second folder"}));
}

TEST(PayloadWalkTest, EmptyImageHasNoRecords)
{
    // Offset 0 is not below size 0, so the loop in WalkImage makes no pass and the reader is not
    // called.
    Walk walk = WalkImage(Bytes());
    EXPECT_EQ(walk.stop, PayloadRecordStatus::Ok);
    EXPECT_TRUE(walk.names.empty());
}

TEST(PayloadWalkTest, FirstRecordOfTheImageIsFoundByItsOwnHeader)
{
    // "a.txt", then NULs to byte 260, then size 2 little-endian, then "hi".
    Bytes image(266, 0);
    // This image is built without AppendRecord, so a mistake in that helper cannot hide a matching
    // one in the reader. The zeros already there supply the name's NUL and the three upper size
    // bytes at 261 to 263.
    std::memcpy(image.data(), "a.txt", 5);
    image[260] = 0x02;
    image[264] = 'h';
    image[265] = 'i';
    Walk walk = WalkImage(image);
    EXPECT_EQ(walk.stop, PayloadRecordStatus::Ok);
    EXPECT_EQ(walk.names, std::vector<std::string>{"a.txt"});
    EXPECT_EQ(walk.contents, std::vector<std::string>{"hi"});
}

// An image with one defect and what the walk must report for it: the status, the offset of the
// defective record, and how many whole records it accepted first.
struct BrokenImage {
    const char* what;
    Bytes image;
    PayloadRecordStatus stop;
    std::uint64_t stopOffset;
    std::size_t recordsBefore;
};

// The record put in front takes 264 + 5 bytes, so tail begins at offset 269.
Bytes GoodRecordThen(const Bytes& tail)
{
    Bytes image;
    AppendFile(&image, "first.txt", "12345");
    image.insert(image.end(), tail.begin(), tail.end());
    return image;
}

// A single record as bytes of its own. Size and data are given apart, so the header can promise
// more than follows.
Bytes RecordBytes(const std::string& name, std::uint32_t size, const Bytes& data)
{
    Bytes bytes;
    AppendRecord(&bytes, name, size, data);
    return bytes;
}

// The record has no data and is exactly 264 bytes long, so a keep of 263 loses just the last size
// byte. keep must not exceed 264, as resize would then append zeros instead of cutting.
Bytes HeaderCutShort(std::size_t keep)
{
    Bytes bytes = RecordBytes("second.txt", 0, Bytes());
    bytes.resize(keep);
    return bytes;
}

// The first record is whole in every image; what follows it is broken.
TEST(PayloadWalkTest, BrokenRecordsStopTheWalkAtTheirOffset)
{
    const std::uint64_t second = 264 + 5;
    // For the wrapping size, the second record's data starts at 269 + 264 = 533. Adding 0xFFFFFFFF
    // in 32 bits gives 532, which lies inside the 549-byte image and would look valid; the check
    // has to work without that wrap. In the case one byte short, the data would end at 537 in an
    // image of 536.
    const BrokenImage cases[] = {
        {"one byte after a whole record", GoodRecordThen(Bytes(1, 0)),
         PayloadRecordStatus::HeaderPastEnd, second, 1},
        {"a header one byte short", GoodRecordThen(HeaderCutShort(263)),
         PayloadRecordStatus::HeaderPastEnd, second, 1},
        {"a name field with no NUL", GoodRecordThen(RecordBytes(std::string(260, 'n'), 0, Bytes())),
         PayloadRecordStatus::NameUnterminated, second, 1},
        {"data one byte short", GoodRecordThen(RecordBytes("second.txt", 4, Bytes(3, 'x'))),
         PayloadRecordStatus::DataPastEnd, second, 1},
        {"a size that would wrap a 32-bit offset",
         GoodRecordThen(RecordBytes("second.txt", 0xFFFFFFFFu, Bytes(16, 'x'))),
         PayloadRecordStatus::DataPastEnd, second, 1},
        {"a size past the end in the only record", RecordBytes("only.txt", 1, Bytes()),
         PayloadRecordStatus::DataPastEnd, 0, 0},
        {"an image shorter than one header", HeaderCutShort(100),
         PayloadRecordStatus::HeaderPastEnd, 0, 0},
    };
    for (const BrokenImage& c : cases) {
        Walk walk = WalkImage(c.image);
        EXPECT_EQ(walk.stop, c.stop) << c.what;
        EXPECT_EQ(walk.stopOffset, c.stopOffset) << c.what;
        EXPECT_EQ(walk.names.size(), c.recordsBefore) << c.what;
    }
}

// 259 characters and one NUL are exactly the 260 bytes of the field. With one character more, the
// broken images above expect NameUnterminated.
TEST(PayloadWalkTest, NameOf259CharactersFillsTheField)
{
    Bytes image;
    AppendFile(&image, std::string(259, 'n'), "x");
    Walk walk = WalkImage(image);
    EXPECT_EQ(walk.stop, PayloadRecordStatus::Ok);
    ASSERT_EQ(walk.names.size(), 1u);
    EXPECT_EQ(walk.names[0].size(), 259u);
}

TEST(PayloadWalkTest, OffsetPastTheImageIsRefused)
{
    // WalkImage does not ask for an offset past the end, so the reader is called directly. Here
    // the offset is 265 in an image of 264 bytes: an unsigned size minus offset would wrap to a
    // huge remainder, so the two must be compared first.
    Bytes image = RecordBytes("a.txt", 0, Bytes());
    PayloadRecord record;
    EXPECT_EQ(ReadPayloadRecord(image.data(), image.size(), image.size() + 1, &record),
              PayloadRecordStatus::HeaderPastEnd);
}

std::string TargetPath(const std::string& folder, const std::string& name, bool* fits)
{
    char path[PAYLOAD_PATH_BYTES];
    // The buffer holds no NUL beforehand, so reading it back as a string relies on
    // ComposeTargetPath to end it, on refusal as well as on success.
    std::memset(path, 'x', sizeof path);
    *fits = ComposeTargetPath(folder.c_str(), name.c_str(), path);
    return path;
}

TEST(PayloadTargetPathTest, FolderAndNameAreJoinedWithinTheBuffer)
{
    bool fits = false;
    EXPECT_EQ(TargetPath("C:\\Games\\Varnhold\\", "Data\\a.txt", &fits),
              "C:\\Games\\Varnhold\\Data\\a.txt");
    EXPECT_TRUE(fits);

    // No separator is inserted: the folder's own trailing character serves as one.
    EXPECT_EQ(TargetPath("D:\\V", "a.txt", &fits), "D:\\Va.txt");

    // The folder has 3 + 200 + 1 = 204 characters. A name of 55 makes 259, which with the NUL
    // still fits; a name of 56 makes 260 and is refused, leaving an empty path rather than a
    // clipped one.
    std::string folder = "C:\\" + std::string(200, 'f') + "\\";
    EXPECT_EQ(TargetPath(folder, std::string(55, 'n'), &fits).size(), 259u);
    EXPECT_TRUE(fits);
    EXPECT_EQ(TargetPath(folder, std::string(56, 'n'), &fits), "");
    EXPECT_FALSE(fits);
}

// The folder fills its whole array without a NUL, so the search for its end must stop at
// PAYLOAD_PATH_BYTES. The refusal still writes an empty string to path.
TEST(PayloadTargetPathTest, UnterminatedFolderIsRefused)
{
    char folder[PAYLOAD_PATH_BYTES];
    std::memset(folder, 'f', sizeof folder);
    char path[PAYLOAD_PATH_BYTES];
    EXPECT_FALSE(ComposeTargetPath(folder, "a.txt", path));
    EXPECT_EQ(path[0], '\0');
}

// path is the input, folder what the same buffer must hold after the cut, and create the expected
// return value: whether what remains is worth creating as a folder.
struct CutCase {
    const char* path;
    const char* folder;
    bool create;
};

TEST(PayloadFolderCutTest, CutsAtTheLastBackslashFromTheSecondCharacterOn)
{
    // The result depends on what is left, not on whether a cut took place: "ab" stays whole and
    // gives true, while "a\" is cut to the single character "a" and gives false.
    const CutCase cases[] = {
        {"C:\\Games\\V\\Data\\Text\\a.txt", "C:\\Games\\V\\Data\\Text", true},
        // A name without a backslash: the cut falls on the installation folder's own backslash.
        {"C:\\Games\\V\\Read Me.txt", "C:\\Games\\V", true},
        // An empty name, or one ending with a backslash: the cut leaves the folder it names.
        {"C:\\Games\\V\\", "C:\\Games\\V", true},
        {"C:\\Games\\V\\Sub\\", "C:\\Games\\V\\Sub", true},
        {"C:\\a", "C:", true},
        {"ab", "ab", true},
        // The first character is never examined, so nothing is cut here.
        {"\\ab", "\\ab", true},
        {"a\\", "a", false},
        {"\\", "\\", false},
        {"a", "a", false},
        {"", "", false},
    };
    for (const CutCase& c : cases) {
        // The cut is made in place, so each case gets its own writable copy. An empty
        // CodePageLeadBytes makes every byte a character of its own.
        char path[PAYLOAD_PATH_BYTES] = {};
        std::strcpy(path, c.path);
        EXPECT_EQ(CutPathToFolder(path, CodePageLeadBytes{}), c.create) << c.path;
        EXPECT_STREQ(path, c.folder) << c.path;
    }
}

// The installation folder may end in a double-byte character whose second byte is 0x5C, with a
// file name that has no backslash of its own after it: the cut falls on the folder's last real
// backslash, never inside the character.
TEST(PayloadFolderCutTest, CutsAtABackslashCharacterOfTheCodePage)
{
    for (const CodePageExample& page : DOUBLE_BYTE_PAGES) {
        // An empty string marks a page without such a character, and that page is skipped.
        const std::string tricky = page.secondByteBackslash;
        if (tricky.empty())
            continue;
        // Two of the characters in a row put a 0x5C byte both at the folder's end and just before
        // the last character, so a search that steps over one of them still meets the other.
        const std::string folder = "C:\\Games\\" + tricky + tricky;
        char path[PAYLOAD_PATH_BYTES] = {};
        std::strcpy(path, (folder + "binary").c_str());
        EXPECT_TRUE(CutPathToFolder(path, page.leadBytes)) << page.number;
        EXPECT_STREQ(path, "C:\\Games") << page.number;

        // With a real backslash after the folder the cut falls there, and both double-byte
        // characters must come through unchanged.
        std::strcpy(path, (folder + "\\Data\\a.txt").c_str());
        EXPECT_TRUE(CutPathToFolder(path, page.leadBytes)) << page.number;
        EXPECT_EQ(std::string(path), folder + "\\Data") << page.number;

        // A double-byte character alone is a single character, no folder worth creating.
        std::strcpy(path, (tricky + "\\binary").c_str());
        EXPECT_FALSE(CutPathToFolder(path, page.leadBytes)) << page.number;
        EXPECT_EQ(std::string(path), tricky) << page.number;

        // Read byte by byte, as a single-byte page does, the cut would split the character.
        std::strcpy(path, (folder + "binary").c_str());
        EXPECT_TRUE(CutPathToFolder(path, CodePageLeadBytes{})) << page.number;
        // The last 0x5C byte belongs to the second copy, so the first copy stays whole and the
        // second keeps just its lead byte.
        EXPECT_EQ(std::string(path), "C:\\Games\\" + tricky + tricky.substr(0, 1)) << page.number;
    }
}

TEST(PayloadHeaderTest, EncodedHeaderReadsBackAndIsZeroFilled)
{
    unsigned char header[PAYLOAD_HEADER_BYTES];
    // The 0xAA fill makes any byte the encoder leaves untouched visible to the checks below.
    std::memset(header, 0xAA, sizeof header);
    ASSERT_TRUE(EncodePayloadHeader("Bin\\Varnhold.exe", 0x00158000u, header));
    // The comparison covers 17 bytes, the 16 characters of the name and its NUL; the loop then
    // takes the rest of the field up to byte 259.
    EXPECT_EQ(std::memcmp(header, "Bin\\Varnhold.exe", 17), 0);
    for (std::size_t i = 17; i < 260; ++i)
        ASSERT_EQ(header[i], 0) << i;
    const unsigned char size[4] = {0x00, 0x80, 0x15, 0x00};
    EXPECT_EQ(std::memcmp(header + 260, size, 4), 0);

    Bytes image(header, header + sizeof header);
    // With exactly as much data as the header declares, the reader accepts the record and its next
    // offset equals the image size, 264 + 0x00158000.
    image.resize(image.size() + 0x00158000u, 'd');
    PayloadRecord record;
    ASSERT_EQ(ReadPayloadRecord(image.data(), image.size(), 0, &record), PayloadRecordStatus::Ok);
    EXPECT_STREQ(record.name, "Bin\\Varnhold.exe");
    EXPECT_EQ(record.size, 0x00158000u);
    EXPECT_EQ(record.next, image.size());
}

// The encoder keeps the same limit as the reader: 259 characters leave byte 259 for the NUL, and
// 260 are refused.
TEST(PayloadHeaderTest, NameMustLeaveRoomForItsNul)
{
    unsigned char header[PAYLOAD_HEADER_BYTES];
    EXPECT_TRUE(EncodePayloadHeader(std::string(259, 'n').c_str(), 1, header));
    EXPECT_EQ(header[259], 0);
    EXPECT_FALSE(EncodePayloadHeader(std::string(260, 'n').c_str(), 1, header));
}

struct NameCase {
    std::string name;
    PayloadNameProblem problem;
};

TEST(PayloadNameTest, RulesTheExtractorReliesOn)
{
    // Each name is expected to give one problem, which also fixes which rule answers when several
    // could: "..." is a trailing dot, not a dot component. Device names count in any folder or
    // file component, without regard to case, up to the first dot and without blanks before it, so
    // "Com1 .log" is refused. The whole part must match: "Console.txt", "COM10.txt" and "lpt0"
    // pass.
    const NameCase cases[] = {
        {"Read Me.txt", PayloadNameProblem::None},
        {"Scenarios\\Skirmish Maps\\River  Crossing.scn", PayloadNameProblem::None},
        {"Data\\Text\\Credits (Czech).txt", PayloadNameProblem::None},
        {"a\\.hidden\\b..c", PayloadNameProblem::None},
        {"Console.txt", PayloadNameProblem::None},
        {"COM10.txt", PayloadNameProblem::None},
        {"lpt0", PayloadNameProblem::None},
        {"Data\\nullable.dat", PayloadNameProblem::None},
        {std::string(259, 'n'), PayloadNameProblem::None},
        {"", PayloadNameProblem::Empty},
        {std::string(260, 'n'), PayloadNameProblem::TooLong},
        {"tab\there.txt", PayloadNameProblem::NotPrintableAscii},
        {"caf\xE9.txt", PayloadNameProblem::NotPrintableAscii},
        {"del\x7F.txt", PayloadNameProblem::NotPrintableAscii},
        {"Data/a.txt", PayloadNameProblem::ForwardSlash},
        {"C:a.txt", PayloadNameProblem::Colon},
        {"Data\\a.txt:stream", PayloadNameProblem::Colon},
        {"\\Data\\a.txt", PayloadNameProblem::LeadingBackslash},
        {"Data\\", PayloadNameProblem::TrailingBackslash},
        {"Data\\\\a.txt", PayloadNameProblem::DoubleBackslash},
        {".\\a.txt", PayloadNameProblem::DotComponent},
        {"Data\\..\\a.txt", PayloadNameProblem::DotComponent},
        {"Data\\..", PayloadNameProblem::DotComponent},
        {"a\\...\\b", PayloadNameProblem::TrailingDotOrBlank},
        {"notes.", PayloadNameProblem::TrailingDotOrBlank},
        {"Maps \\a.scn", PayloadNameProblem::TrailingDotOrBlank},
        {"Data\\a.txt ", PayloadNameProblem::TrailingDotOrBlank},
        {"CON", PayloadNameProblem::DeviceName},
        {"Data\\nul.txt", PayloadNameProblem::DeviceName},
        {"prn.tar.gz", PayloadNameProblem::DeviceName},
        {"Aux\\a.txt", PayloadNameProblem::DeviceName},
        {"com1", PayloadNameProblem::DeviceName},
        {"LPT9.log", PayloadNameProblem::DeviceName},
        {"Com1 .log", PayloadNameProblem::DeviceName},
        {"a<b.txt", PayloadNameProblem::ReservedCharacter},
        {"a>b.txt", PayloadNameProblem::ReservedCharacter},
        {"say \"hi\".txt", PayloadNameProblem::ReservedCharacter},
        {"a|b.txt", PayloadNameProblem::ReservedCharacter},
        {"what?.txt", PayloadNameProblem::ReservedCharacter},
        {"Data\\*.txt", PayloadNameProblem::ReservedCharacter},
    };
    // The length is passed along with the pointer, so the name is checked over its stated size.
    for (const NameCase& c : cases)
        EXPECT_EQ(CheckPayloadName(c.name.data(), c.name.size()), c.problem) << c.name;
}

}  // namespace
