// Characters of an ANSI code page: see code_page.h.
#include "code_page.h"

// Splits a text into characters by walking it from its start. NextCharacter makes one step, by
// UTF-8 sequence or by the lead-byte ranges tested here; LastCharacterStart repeats it until a
// step reaches the end, and EndsInCutCharacter compares the bytes left there with what the first
// of them calls for.
bool IsLeadByte(const CodePageLeadBytes& codePage, unsigned char byte)
{
    for (std::size_t i = 0; i + 1 < CODE_PAGE_LEAD_BYTES; i += 2) {
        unsigned char first = codePage.ranges[i];
        unsigned char last = codePage.ranges[i + 1];
        // Without this stop the zero pair that ends the table would match byte 0.
        if (first == 0 && last == 0)
            return false;
        if (byte >= first && byte <= last)
            return true;
    }
    return false;
}

namespace {

// The bytes a UTF-8 character announces by its first byte: 1 for ASCII and for what can't begin
// one (a continuation byte, 0xC0, 0xC1, 0xF5 and above).
std::size_t Utf8Announced(unsigned char first)
{
    if (first >= 0xC2 && first <= 0xDF)
        return 2;
    if (first >= 0xE0 && first <= 0xEF)
        return 3;
    if (first >= 0xF0 && first <= 0xF4)
        return 4;
    return 1;
}

bool IsUtf8Continuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

}  // namespace

std::size_t NextCharacter(const char* text, std::size_t length, std::size_t at,
                          const CodePageLeadBytes& codePage)
{
    if (codePage.utf8) {
        std::size_t end = at + Utf8Announced(static_cast<unsigned char>(text[at]));
        std::size_t next = at + 1;
        // Stops at the first byte that is no continuation, so a broken sequence can't swallow the
        // next character: in E2 82 41, E2 announces three bytes but the step is 2, and 41 begins
        // its own.
        while (next < end && next < length && IsUtf8Continuation(static_cast<unsigned char>(text[next])))
            ++next;
        return next;
    }
    if (at + 1 < length && IsLeadByte(codePage, static_cast<unsigned char>(text[at])))
        return at + 2;
    return at + 1;
}

std::size_t LastCharacterStart(const char* text, std::size_t length,
                               const CodePageLeadBytes& codePage)
{
    std::size_t start = 0;
    for (std::size_t next; (next = NextCharacter(text, length, start, codePage)) < length;)
        start = next;
    return start;
}

bool EndsInCutCharacter(const char* text, std::size_t length, const CodePageLeadBytes& codePage)
{
    std::size_t last = LastCharacterStart(text, length, codePage);
    if (codePage.utf8)
        return length - last < Utf8Announced(static_cast<unsigned char>(text[last]));
    // A complete pair leaves last + 2 == length, so only a lead byte standing alone at the end
    // counts as cut.
    return last + 1 == length && IsLeadByte(codePage, static_cast<unsigned char>(text[last]));
}
