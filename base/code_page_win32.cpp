// The active ANSI code page's lead bytes on Windows, as the system's own character functions
// (IsDBCSLeadByte, CharNextA) see them.
#include "code_page.h"

#include <windows.h>

#include <cstring>

static_assert(MAX_LEADBYTES == CODE_PAGE_LEAD_BYTES, "the system's lead-byte table");

CodePageLeadBytes ActiveCodePageLeadBytes()
{
    CodePageLeadBytes codePage = {};
    CPINFO info;
    if (GetCPInfo(CP_ACP, &info))
        std::memcpy(codePage.ranges, info.LeadByte, sizeof codePage.ranges);
    codePage.utf8 = GetACP() == UTF8_CODE_PAGE;
    return codePage;
}
