// The portable character rule against the system's own: the lead-byte tables that the native
// tests use are the system's (GetCPInfoExA, IsDBCSLeadByteEx), the last character found is the
// one CharPrevExA finds, and the program's active code page is the system's ANSI page.
#include "code_page.h"
#include "code_page_examples.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<CodePageExample> AllExamples()
{
    std::vector<CodePageExample> pages(std::begin(DOUBLE_BYTE_PAGES), std::end(DOUBLE_BYTE_PAGES));
    pages.insert(pages.end(), std::begin(SINGLE_BYTE_PAGES), std::end(SINGLE_BYTE_PAGES));
    return pages;
}

TEST(CodePageTest, TablesAreTheSystems)
{
    for (const CodePageExample& page : AllExamples()) {
        CPINFOEXA info;
        ASSERT_TRUE(GetCPInfoExA(page.number, 0, &info)) << page.number;
        EXPECT_EQ(std::memcmp(info.LeadByte, page.leadBytes.ranges, MAX_LEADBYTES), 0) << page.number;
        for (int byte = 0; byte < 256; ++byte) {
            EXPECT_EQ(IsLeadByte(page.leadBytes, static_cast<unsigned char>(byte)),
                      IsDBCSLeadByteEx(page.number, static_cast<BYTE>(byte)) != FALSE)
                << page.number << ": byte " << byte;
        }
    }
}

TEST(CodePageTest, LastCharacterIsTheOneCharPrevFinds)
{
    for (const CodePageExample& page : AllExamples()) {
        const std::string u = page.secondByteU;
        const std::string backslash = page.secondByteBackslash;
        const std::string texts[] = {
            "C:\\Games\\Varnhold",
            "C:\\" + backslash,
            "C:\\" + backslash + backslash + "\\",
            u + u + u,
            "a" + u + "b" + u,
            "C:\\" + u.substr(0, 1),
            backslash.substr(0, 1) + backslash.substr(0, 1) + backslash,
        };
        for (const std::string& text : texts) {
            if (text.empty())
                continue;
            const char* start = text.c_str();
            const char* previous = CharPrevExA(static_cast<WORD>(page.number), start,
                                               start + text.size(), 0);
            EXPECT_EQ(LastCharacterStart(start, text.size(), page.leadBytes),
                      static_cast<std::size_t>(previous - start))
                << page.number << ": " << text;
        }
    }
}

// The test runs in the C locale and in the Japanese one (EXPECTED_ANSI_CODE_PAGE names the page
// that the locale gives).
TEST(CodePageTest, ActiveCodePageIsTheSystemsAnsiPage)
{
    char expected[16] = "";
    if (GetEnvironmentVariableA("EXPECTED_ANSI_CODE_PAGE", expected, sizeof expected) > 0) {
        EXPECT_EQ(GetACP(), std::strtoul(expected, nullptr, 10));
    }
    CodePageLeadBytes active = ActiveCodePageLeadBytes();
    for (const CodePageExample& page : AllExamples()) {
        if (page.number == GetACP()) {
            EXPECT_EQ(std::memcmp(active.ranges, page.leadBytes.ranges, MAX_LEADBYTES), 0);
        }
    }
    CPINFO info;
    ASSERT_TRUE(GetCPInfo(CP_ACP, &info));
    EXPECT_EQ(std::memcmp(active.ranges, info.LeadByte, MAX_LEADBYTES), 0) << "code page " << GetACP();
}

// UTF-8 as the ANSI code page: a text of whole characters ends in a cut one exactly when the
// system's own decoder, told to refuse what is no character, refuses it.
TEST(CodePageTest, Utf8CutCharactersAreThoseTheSystemRefuses)
{
    const std::string whole[] = {"D:\\Games", "D:\\\xc3\xa9", "\xe3\x82\xb2\xe3\x83\xbc\xe3\x83\xa0",
                                 "a\xf0\x9f\x98\x80"};
    for (const std::string& text : whole) {
        for (std::size_t length = 1; length <= text.size(); ++length) {
            bool refused = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(length),
                                               nullptr, 0) == 0;
            EXPECT_EQ(EndsInCutCharacter(text.data(), length, UTF8_PAGE), refused) << text << " cut at " << length;
        }
    }
}

}  // namespace
