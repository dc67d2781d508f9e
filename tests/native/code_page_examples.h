// The lead-byte ranges of the code pages that the folder's text rules are tested in, as Windows
// describes them (GetCPInfo), with characters of theirs whose second byte is a tricky one. The
// Wine test code_page_test checks these against the system's own tables.
#pragma once
#include "code_page.h"

struct CodePageExample {
    unsigned number;
    CodePageLeadBytes leadBytes;
    // A character whose second byte is a backslash (none in 949), and one whose second byte is "U".
    const char* secondByteBackslash;
    const char* secondByteU;
};

// Japanese (Shift-JIS): 表 and 俵; Simplified Chinese (GBK): 乗 and 昒; Korean (Unified Hangul):
// 뷫; Traditional Chinese (Big5): 許 and 託.
const CodePageExample CP932 = {932, {{0x81, 0x9F, 0xE0, 0xFC}, false}, "\x95\x5C", "\x95\x55"};
const CodePageExample CP936 = {936, {{0x81, 0xFE}, false}, "\x81\x5C", "\x95\x55"};
const CodePageExample CP949 = {949, {{0x81, 0xFE}, false}, "", "\x95\x55"};
const CodePageExample CP950 = {950, {{0x81, 0xFE}, false}, "\xB3\x5C", "\xB0\x55"};
const CodePageExample DOUBLE_BYTE_PAGES[] = {CP932, CP936, CP949, CP950};
// Western, Cyrillic, Central European: every byte a character.
const CodePageExample SINGLE_BYTE_PAGES[] = {
    {1252, {}, "", ""}, {1251, {}, "", ""}, {1250, {}, "", ""},
};

// UTF-8 as the ANSI code page (65001): no lead-byte ranges, characters of two to four bytes.
const CodePageLeadBytes UTF8_PAGE = {{}, true};

// ゲーム and 完全版 in 932, so that a folder reads as a Japanese player's would.
const char CP932_GEEMU[] = "\x83\x51\x81\x5B\x83\x80";
const char CP932_KANZENBAN[] = "\x8A\xAE\x91\x53\x94\xC5";
