// The folder's text rules on arbitrary bytes in an arbitrary code page: the first 12 bytes are
// the lead-byte ranges, the rest the registry value's buffer and the prompt's answer. Every
// result stays inside its buffer and ends where the rules say.
#include "folder_text.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

const char MARKER[] = "Uninst.isu";
const std::size_t MARKER_LENGTH = sizeof MARKER - 1;

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void CheckDiscovery(const char* value, const CodePageLeadBytes& codePage)
{
    char folder[FOLDER_BUFFER_BYTES];
    std::memset(folder, 'x', sizeof folder);
    TakeFolderFromUninstallString(value, FOLDER_BUFFER_BYTES, folder, codePage);
    std::size_t length = strnlen(folder, sizeof folder);
    Check(length < sizeof folder);
    if (length == 0)
        return;
    // A piece of the value followed by the marker, a colon after its first character.
    Check(length >= 2 && length + MARKER_LENGTH < FOLDER_BUFFER_BYTES);
    char piece[FOLDER_BUFFER_BYTES];
    std::memcpy(piece, folder, length);
    std::memcpy(piece + length, MARKER, MARKER_LENGTH);
    Check(memmem(value, FOLDER_BUFFER_BYTES, piece, length + MARKER_LENGTH) != nullptr);
    Check(folder[1] == ':' || folder[2] == ':');
}

void CheckPrompt(const char* answer, const CodePageLeadBytes& codePage)
{
    char folder[FOLDER_BUFFER_BYTES];
    std::memcpy(folder, answer, sizeof folder);
    bool accepted = CompletePromptedFolder(folder, codePage);
    std::size_t length = strnlen(folder, sizeof folder);
    Check(length < sizeof folder);
    Check(accepted == (length > 0));
    if (accepted) {
        std::size_t last = LastCharacterStart(folder, length, codePage);
        Check(last == length - 1 && folder[last] == '\\');
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CodePageLeadBytes codePage = {};
    std::size_t taken = size < CODE_PAGE_LEAD_BYTES ? size : CODE_PAGE_LEAD_BYTES;
    std::memcpy(codePage.ranges, data, taken);
    // Zero-filled like the registry query's buffer; a text of 260 bytes or more leaves no NUL.
    char text[FOLDER_BUFFER_BYTES] = {};
    std::size_t rest = size - taken;
    std::memcpy(text, data + taken, rest < sizeof text ? rest : sizeof text);
    CheckDiscovery(text, codePage);
    CheckPrompt(text, codePage);
    return 0;
}
