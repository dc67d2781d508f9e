// The installation folder's text rules: the uninstall command line and the prompt's answer, in
// single-byte and double-byte code pages.
#include "folder_text.h"
#include "code_page_examples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

const std::string UNINSTALLER = "C:\\WINDOWS\\UNINSTALLER.EXE -f\"";
const std::string GAME_FOLDER = "C:\\Program Files\\Brackenfold\\Tolvex\\Varnhold\\";
const std::string WORKED_EXAMPLE = UNINSTALLER + GAME_FOLDER + "Uninst.isu\"";

const CodePageLeadBytes WESTERN = SINGLE_BYTE_PAGES[0].leadBytes;

// The registry query's buffer: zero-filled, then the value's bytes.
std::string FolderFromValue(const std::string& value, const CodePageLeadBytes& codePage = WESTERN)
{
    std::vector<char> buffer(FOLDER_BUFFER_BYTES, '\0');
    std::memcpy(buffer.data(), value.data(), std::min(value.size(), buffer.size()));
    char folder[FOLDER_BUFFER_BYTES];
    std::memset(folder, 'x', sizeof folder);
    TakeFolderFromUninstallString(buffer.data(), buffer.size(), folder, codePage);
    return folder;
}

TEST(UninstallStringTest, WorkedExampleGivesTheQuotedFolder)
{
    ASSERT_EQ(WORKED_EXAMPLE.size(), 86u);
    EXPECT_EQ(FolderFromValue(WORKED_EXAMPLE), GAME_FOLDER);
}

struct DiscoveryCase {
    const char* what;
    std::string value;
    std::string folder;
};

TEST(UninstallStringTest, TextRules)
{
    const DiscoveryCase cases[] = {
        {"without its quotes", "C:\\WINDOWS\\UNINSTALLER.EXE -f" + GAME_FOLDER + "Uninst.isu", ""},
        {"a blank after the closing quote", WORKED_EXAMPLE + " ", ""},
        {"upper-case marker", UNINSTALLER + GAME_FOLDER + "UNINST.ISU\"", ""},
        {"lower-case marker", UNINSTALLER + GAME_FOLDER + "uninst.isu\"", ""},
        {"any one character may close it", "D:\\Games\\Uninst.isuX", "D:\\Games\\"},
        {"the character before the marker is kept as it is", "x D:\\GamesUninst.isu\"", "D:\\Games"},
        {"the last colon before the marker wins", "E:\\a.exe \"F:\\x:y\\Uninst.isu\"", "x:y\\"},
        {"only colon at position 0", ":\\WINDOWS\\UN.EXE \"\\Games\\Uninst.isu\"", ""},
        {"no colon at all", "UN.EXE \"\\Games\\Uninst.isu\"", ""},
        {"a colon at position 1 counts", "C:Uninst.isu\"", "C:"},
        {"12 characters: nothing before the marker to search", "CUninst.isu\"", ""},
        {"11 characters", "Uninst.isu\"", ""},
        {"empty", "", ""},
    };
    for (const DiscoveryCase& c : cases)
        EXPECT_EQ(FolderFromValue(c.value), c.folder) << c.what;
}

// The same text rules by characters: what a text gives in a double-byte page and in every
// single-byte page, where each byte is a character of its own.
struct CodePageCase {
    const char* what;
    std::string text;
    std::string doubleByte;
    std::string singleByte;
};

// The cases for one double-byte page, built from its tricky characters.
std::vector<CodePageCase> DiscoveryCases(const CodePageExample& page)
{
    const std::string u = page.secondByteU;
    const std::string lead = u.substr(0, 1);
    return {
        {"the marker's U is a second byte", UNINSTALLER + "D:\\Games\\" + lead + "Uninst.isu\"", "",
         "D:\\Games\\" + lead},
        {"a double-byte character closes it", UNINSTALLER + "D:\\Games\\Uninst.isu" + u,
         "D:\\Games\\", ""},
        {"the drive letter is the whole character before the colon",
         UNINSTALLER + u + ":\\Games\\Uninst.isu\"", u + ":\\Games\\", "U:\\Games\\"},
        {"a colon after a double-byte first character counts", u + ":Uninst.isu\"", u + ":", "U:"},
        {"double-byte characters up to the marker", UNINSTALLER + "D:\\" + u + u + "\\Uninst.isu\"",
         "D:\\" + u + u + "\\", "D:\\" + u + u + "\\"},
    };
}

TEST(UninstallStringTest, CharactersOfTheCodePage)
{
    for (const CodePageExample& page : DOUBLE_BYTE_PAGES) {
        for (const CodePageCase& c : DiscoveryCases(page)) {
            EXPECT_EQ(FolderFromValue(c.text, page.leadBytes), c.doubleByte)
                << page.number << ": " << c.what;
            for (const CodePageExample& single : SINGLE_BYTE_PAGES)
                EXPECT_EQ(FolderFromValue(c.text, single.leadBytes), c.singleByte)
                    << single.number << ": " << c.what;
        }
    }
}

TEST(UninstallStringTest, JapaneseFolderEndingInASecondByteBackslash)
{
    const std::string folder =
        std::string("C:\\") + CP932_GEEMU + "\\" + CP932_KANZENBAN + CP932.secondByteBackslash;
    EXPECT_EQ(FolderFromValue(UNINSTALLER + folder + "\\Uninst.isu\"", CP932.leadBytes),
              folder + "\\");
    // Without a backslash before the marker, the folder ends in the character as it stood.
    EXPECT_EQ(FolderFromValue(UNINSTALLER + folder + "Uninst.isu\"", CP932.leadBytes), folder);
}

TEST(UninstallStringTest, LongestValueIsReadWholeAndAFullBufferNamesNothing)
{
    std::string padding(259 - WORKED_EXAMPLE.size(), ' ');
    std::string longest = padding + WORKED_EXAMPLE;
    ASSERT_EQ(longest.size(), 259u);
    EXPECT_EQ(FolderFromValue(longest), GAME_FOLDER);

    // 260 bytes and no NUL: the text would run past the buffer, so it counts as not found.
    std::string full = padding + " " + WORKED_EXAMPLE;
    ASSERT_EQ(full.size(), 260u);
    EXPECT_EQ(FolderFromValue(full), "");
}

struct PromptCase {
    std::string typed;
    bool accepted;
    std::string folder;
};

void ExpectPromptCase(const PromptCase& c, const CodePageLeadBytes& codePage, unsigned number)
{
    char folder[FOLDER_BUFFER_BYTES] = {};
    std::memcpy(folder, c.typed.data(), c.typed.size());
    EXPECT_EQ(CompletePromptedFolder(folder, codePage), c.accepted)
        << number << ": \"" << c.typed << '"';
    EXPECT_EQ(std::string(folder), c.folder) << number << ": \"" << c.typed << '"';
}

TEST(PromptedFolderTest, BackslashRule)
{
    const PromptCase cases[] = {
        {"c:\\Program Files\\Brackenfold\\Tolvex\\Varnhold\\", true,
         "c:\\Program Files\\Brackenfold\\Tolvex\\Varnhold\\"},
        {"D:\\Games\\Varnhold", true, "D:\\Games\\Varnhold\\"},
        {"D:\\Games\\Varnhold\\", true, "D:\\Games\\Varnhold\\"},
        {"\\", true, "\\"},
        {"   ", true, "   \\"},
        {" \"D:\\A B\" ", true, " \"D:\\A B\" \\"},
        {"C:/Games/", true, "C:/Games/\\"},
        {"", false, ""},
        {std::string(258, 'a'), true, std::string(258, 'a') + "\\"},
        {std::string(258, 'a') + "\\", true, std::string(258, 'a') + "\\"},
        // No room for the backslash and its NUL: refused like an empty answer.
        {std::string(259, 'a'), false, ""},
    };
    for (const PromptCase& c : cases)
        ExpectPromptCase(c, WESTERN, 1252);
}

// A copied path comes in one pair of double quotes, which no Windows path can hold; any other
// quotes stay as typed.
TEST(PromptedFolderTest, OnePairOfEnclosingQuotesIsDropped)
{
    const PromptCase cases[] = {
        {"\"D:\\Games\\Varnhold\"", true, "D:\\Games\\Varnhold\\"},
        {"\"D:\\Games\\Varnhold\\\"", true, "D:\\Games\\Varnhold\\"},
        {"\"\\\"", true, "\\"},
        {"\"\"", false, ""},
        {"\"", true, "\"\\"},
        {"\"D:\\Games", true, "\"D:\\Games\\"},
        {"D:\\Games\"", true, "D:\\Games\"\\"},
        {"\"D:\\A\"B\"", true, "\"D:\\A\"B\"\\"},
        {"\"\"D:\\Games\"\"", true, "\"\"D:\\Games\"\"\\"},
        {"\"   \"", true, "   \\"},
        // 259 bytes with the quotes: without them there is room for the backslash.
        {"\"" + std::string(257, 'a') + "\"", true, std::string(257, 'a') + "\\"},
    };
    for (const PromptCase& c : cases)
        ExpectPromptCase(c, WESTERN, 1252);
}

TEST(PromptedFolderTest, LastCharacterOfTheCodePage)
{
    for (const CodePageExample& page : DOUBLE_BYTE_PAGES) {
        const std::string backslashSecond = page.secondByteBackslash;
        const std::string u = page.secondByteU;
        const std::string lead = u.substr(0, 1);
        // The field read into 260 bytes may end in half a character: a backslash after it would
        // be its second byte, so it is refused.
        std::vector<PromptCase> doubleByte = {
            {"\"D:\\" + u + "\"", true, "D:\\" + u + "\\"},
            {std::string(258, 'a') + lead, false, ""},
            {"D:\\" + lead, false, ""},
            {lead, false, ""},
        };
        std::vector<PromptCase> singleByte = {
            {"\"D:\\" + u + "\"", true, "D:\\" + u + "\\"},
            {std::string(258, 'a') + lead, false, ""},
            {"D:\\" + lead, true, "D:\\" + lead + "\\"},
            {lead, true, lead + "\\"},
        };
        if (!backslashSecond.empty()) {
            doubleByte.push_back({"D:\\" + backslashSecond, true, "D:\\" + backslashSecond + "\\"});
            doubleByte.push_back(
                {"D:\\" + backslashSecond + "\\", true, "D:\\" + backslashSecond + "\\"});
            singleByte.push_back({"D:\\" + backslashSecond, true, "D:\\" + backslashSecond});
        }
        for (const PromptCase& c : doubleByte)
            ExpectPromptCase(c, page.leadBytes, page.number);
        for (const CodePageExample& single : SINGLE_BYTE_PAGES) {
            for (const PromptCase& c : singleByte)
                ExpectPromptCase(c, single.leadBytes, single.number);
        }
    }
    const std::string japanese =
        std::string("C:\\") + CP932_GEEMU + "\\" + CP932_KANZENBAN + CP932.secondByteBackslash;
    ExpectPromptCase({japanese, true, japanese + "\\"}, CP932.leadBytes, 932);
    ExpectPromptCase({"\"" + japanese + "\"", true, japanese + "\\"}, CP932.leadBytes, 932);
}

// UTF-8 as the ANSI code page: a folder cut in the middle of a character (ゲ is E3 82 B2, 😀 is
// F0 9F 98 80) is refused; whole characters of any length are a folder.
TEST(PromptedFolderTest, Utf8FolderCutInACharacter)
{
    const std::string ge = "\xE3\x82\xB2";
    const std::string face = "\xF0\x9F\x98\x80";
    const PromptCase cases[] = {
        {"D:\\" + ge, true, "D:\\" + ge + "\\"},
        {"D:\\" + face, true, "D:\\" + face + "\\"},
        {"D:\\\xC3\xA9", true, "D:\\\xC3\xA9\\"},
        {"D:\\" + ge.substr(0, 2), false, ""},
        {"D:\\" + ge.substr(0, 1), false, ""},
        {"D:\\" + face.substr(0, 3), false, ""},
        {std::string(256, 'a') + ge.substr(0, 2), false, ""},
        {std::string(255, 'a') + ge, true, std::string(255, 'a') + ge + "\\"},
        // A continuation byte on its own, or a byte that begins nothing, is a character of its own.
        {"D:\\\x82", true, "D:\\\x82\\"},
        {"D:\\\xC0", true, "D:\\\xC0\\"},
    };
    for (const PromptCase& c : cases)
        ExpectPromptCase(c, UTF8_PAGE, UTF8_CODE_PAGE);
}

TEST(PromptedFolderTest, UnterminatedBufferIsRefused)
{
    char folder[FOLDER_BUFFER_BYTES];
    std::memset(folder, 'a', sizeof folder);
    EXPECT_FALSE(CompletePromptedFolder(folder, WESTERN));
    EXPECT_EQ(folder[0], '\0');
}

}  // namespace
