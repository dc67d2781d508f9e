// The installation folder's text rules: the uninstall command line and the prompt's answer.
#include "folder_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

const std::string UNINSTALLER = "C:\\WINDOWS\\UNINSTALLER.EXE -f\"";
const std::string GAME_FOLDER = "C:\\Program Files\\Brackenfold\\Tolvex\\Varnhold\\";
const std::string WORKED_EXAMPLE = UNINSTALLER + GAME_FOLDER + "Uninst.isu\"";

// The registry query's buffer: zero-filled, then the value's bytes.
std::string FolderFromValue(const std::string& value)
{
    std::vector<char> buffer(FOLDER_BUFFER_BYTES, '\0');
    std::memcpy(buffer.data(), value.data(), std::min(value.size(), buffer.size()));
    char folder[FOLDER_BUFFER_BYTES];
    std::memset(folder, 'x', sizeof folder);
    TakeFolderFromUninstallString(buffer.data(), buffer.size(), folder);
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
    for (const PromptCase& c : cases) {
        char folder[FOLDER_BUFFER_BYTES] = {};
        std::memcpy(folder, c.typed.data(), c.typed.size());
        EXPECT_EQ(CompletePromptedFolder(folder), c.accepted) << '"' << c.typed << '"';
        EXPECT_EQ(std::string(folder), c.folder) << '"' << c.typed << '"';
    }
}

TEST(PromptedFolderTest, UnterminatedBufferIsRefused)
{
    char folder[FOLDER_BUFFER_BYTES];
    std::memset(folder, 'a', sizeof folder);
    EXPECT_FALSE(CompletePromptedFolder(folder));
    EXPECT_EQ(folder[0], '\0');
}

}  // namespace
