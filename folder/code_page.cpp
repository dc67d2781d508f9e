// Characters of an ANSI code page: see code_page.h.
#include "code_page.h"

// Steps through a text by the lead-byte ranges alone: a lead byte takes the byte after it, and
// LastCharacterStart repeats such steps from the beginning until one reaches the end.
bool IsLeadByte(const CodePageLeadBytes& codePage, unsigned char byte)
{
    for (std::size_t i = 0; i + 1 < CODE_PAGE_LEAD_BYTES; i += 2) {
        unsigned char first = codePage.ranges[i];
        unsigned char last = codePage.ranges[i + 1];
        if (first == 0 && last == 0)
            return false;
        if (byte >= first && byte <= last)
            return true;
    }
    return false;
}

std::size_t NextCharacter(const char* text, std::size_t length, std::size_t at,
                          const CodePageLeadBytes& codePage)
{
    // The length test comes first, so a lead byte in last place counts as one byte and the result
    // never exceeds length.
    if (at + 1 < length && IsLeadByte(codePage, static_cast<unsigned char>(text[at])))
        return at + 2;
    return at + 1;
}

std::size_t LastCharacterStart(const char* text, std::size_t length,
                               const CodePageLeadBytes& codePage)
{
    std::size_t start = 0;
    // With lead bytes 0x81 to 0x9F, 41 81 5C steps from 0 to 1 and then to 3, the length, so the
    // last character starts at 1 and 5C is no backslash.
    for (std::size_t next; (next = NextCharacter(text, length, start, codePage)) < length;)
        start = next;
    return start;
}
