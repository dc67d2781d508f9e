// The native build's paths are UTF-8: no lead bytes to heed.
#include "code_page.h"

CodePageLeadBytes ActiveCodePageLeadBytes()
{
    return CodePageLeadBytes{};
}
