// Characters of an ANSI code page: which bytes begin a double-byte character, and where the
// characters of a text begin.
#pragma once
#include <cstddef>

// The lead-byte ranges of a code page as the system describes them (GetCPInfo's LeadByte): pairs
// of a first and a last byte, up to five, ended by a pair of zeros. A single-byte page has none,
// and so has UTF-8 (65001, the ANSI code page under Windows 10's "Use Unicode UTF-8 for worldwide
// language support"), in which no byte of a multi-byte character is below 0x80: its characters
// of two to four bytes are told by utf8 instead. The second byte of a double-byte character can
// look like a Latin letter (in 932, 936, 949, 950) or a backslash (0x5C, in 932, 936, 950), never
// like a colon or a double quote.
constexpr std::size_t CODE_PAGE_LEAD_BYTES = 12;
constexpr unsigned UTF8_CODE_PAGE = 65001;
struct CodePageLeadBytes {
    unsigned char ranges[CODE_PAGE_LEAD_BYTES];
    bool utf8;
};

// The ranges of the code page in use for ANSI texts: on Windows the active ANSI code page's; in
// the native build none, since its paths are UTF-8.
CodePageLeadBytes ActiveCodePageLeadBytes();

bool IsLeadByte(const CodePageLeadBytes& codePage, unsigned char byte);

// The position of the character after the one at position at in text (length bytes, at below
// length). A lead byte with nothing after it is a character of its own, as the system's
// CharNextExA takes it; in UTF-8 a first byte takes the continuation bytes that follow it, up to
// the number it announces.
std::size_t NextCharacter(const char* text, std::size_t length, std::size_t at,
                          const CodePageLeadBytes& codePage);

// Where the last character of text (length bytes, at least 1) begins. Double-byte texts can only
// be read from their start: a byte's role depends on every byte before it.
std::size_t LastCharacterStart(const char* text, std::size_t length,
                               const CodePageLeadBytes& codePage);

// Whether text (length bytes, at least 1) ends in the first bytes of a character whose others are
// missing: a text cut to fit a buffer may end so.
bool EndsInCutCharacter(const char* text, std::size_t length, const CodePageLeadBytes& codePage);
