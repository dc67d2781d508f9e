// A file rewritten in a folder whose name ends in a double-byte character with 0x5C as its second
// byte (表 in code page 932), reached by another name than the one Wine gives the open file (here
// Z: for a folder on C:): the folder's own name is compared by characters, and the file written.
// Runs on Japanese Windows (code page 932).
#include "safe_file_win32.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

const char FOLDER_NAME[] = "\x8a\xae\x91\x53\x94\xc5\x95\x5c";  // 完全版表

// The Z: name Wine gives a Windows path through its Unix path.
std::string ZDriveName(const std::string& path)
{
    typedef char*(CDECL * UnixName)(const WCHAR*);
    UnixName unixName =
        reinterpret_cast<UnixName>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (unixName == nullptr)
        return std::string();
    WCHAR wide[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH) == 0)
        return std::string();
    char* name = unixName(wide);
    if (name == nullptr)
        return std::string();
    WCHAR unixWide[MAX_PATH];
    char ansi[MAX_PATH];
    if (MultiByteToWideChar(CP_UTF8, 0, name, -1, unixWide, MAX_PATH) == 0 ||
        WideCharToMultiByte(CP_ACP, 0, unixWide, -1, ansi, MAX_PATH, nullptr, nullptr) == 0)
        return std::string();
    std::string result = std::string("Z:") + ansi;
    for (char& c : result) {
        if (c == '/')
            c = '\\';
    }
    return result;
}

TEST(SafeFileCodePageTest, AFileInAFolderEndingInATrailBackslashIsRewrittenThroughAnotherName)
{
    ASSERT_EQ(GetACP(), 932u);
    char temp[MAX_PATH];
    ASSERT_NE(GetTempPathA(sizeof temp, temp), 0u);
    std::string folder = std::string(temp) + "safe_file_" + std::to_string(GetCurrentProcessId()) + FOLDER_NAME;
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    std::string file = folder + "\\readme.txt";
    std::FILE* old = std::fopen(file.c_str(), "wb");
    ASSERT_NE(old, nullptr);
    std::fputs("old", old);
    std::fclose(old);

    std::string other = ZDriveName(file);
    ASSERT_FALSE(other.empty());
    std::FILE* rewritten = OpenFileToRewrite(other.c_str(), 3);
    EXPECT_NE(rewritten, nullptr) << GetLastError();
    if (rewritten != nullptr) {
        std::fputs("new", rewritten);
        std::fclose(rewritten);
    }
    char text[8] = {};
    std::FILE* back = std::fopen(file.c_str(), "rb");
    ASSERT_NE(back, nullptr);
    std::fread(text, 1, sizeof text - 1, back);
    std::fclose(back);
    EXPECT_STREQ(text, "new");

    DeleteFileA(file.c_str());
    RemoveDirectoryA(folder.c_str());
}

}  // namespace
