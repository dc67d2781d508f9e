// apply's payload files of a known length: apply empties a file as it opens it, so the length
// changes nothing there.
#include "payload_target.h"

std::FILE* OpenPayloadFileOfLength(const char* path, std::uint64_t)
{
    return OpenPayloadFile(path);
}
