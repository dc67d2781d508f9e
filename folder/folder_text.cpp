// The installation folder's text rules: see folder_text.h.
#include "folder_text.h"

#include <cstring>

namespace {

const char UNINSTALL_MARKER[] = "Uninst.isu";
const std::size_t UNINSTALL_MARKER_LENGTH = sizeof UNINSTALL_MARKER - 1;
const char QUOTE = '"';

// A text cut to fit its buffer (the prompt's field is read into 260 bytes) may end in the first
// byte of a double-byte character whose second byte did not fit, or in the first bytes of a UTF-8
// character. That is no character, and a backslash put after a lead byte would become its second
// byte: such a text can't be completed, as a cut text without the room for a backslash can't.
bool EndsInHalfCharacter(const char* text, std::size_t length, const CodePageLeadBytes& codePage)
{
    return EndsInCutCharacter(text, length, codePage);
}

// A double quote is never part of a Windows path, so one pair around the whole text is only the
// quoting of a copied path. Each quote must be a character of its own: in no code page is one the
// second byte of a character, but a first byte cut off from its second one takes whatever follows.
std::size_t DropEnclosingQuotes(char* text, std::size_t length, const CodePageLeadBytes& codePage)
{
    if (length < 2 || text[0] != QUOTE || text[length - 1] != QUOTE)
        return length;
    if (NextCharacter(text, length, 0, codePage) != 1 ||
        LastCharacterStart(text, length, codePage) != length - 1)
        return length;
    if (std::memchr(text + 1, QUOTE, length - 2) != nullptr)
        return length;
    std::memmove(text, text + 1, length - 2);
    text[length - 2] = '\0';
    return length - 2;
}

}  // namespace

// The command line names "...X:\path\Uninst.isu" followed by exactly one character, normally the
// closing quote. The folder runs from the drive letter of the last colon before the marker up to
// the character before the marker. Positions are those of characters: the marker must begin one
// (its "U" could otherwise be the second byte of a double-byte character), and the drive letter is
// the whole character before the colon.
void TakeFolderFromUninstallString(const char* value, std::size_t valueBytes, char* folder,
                                   const CodePageLeadBytes& codePage)
{
    folder[0] = '\0';

    std::size_t length = strnlen(value, valueBytes);
    if (length == valueBytes || length >= FOLDER_BUFFER_BYTES || length == 0)
        return;

    std::size_t last = LastCharacterStart(value, length, codePage);
    if (last < UNINSTALL_MARKER_LENGTH + 1)
        return;
    std::size_t marker = last - UNINSTALL_MARKER_LENGTH;
    if (std::memcmp(value + marker, UNINSTALL_MARKER, UNINSTALL_MARKER_LENGTH) != 0)
        return;

    // The first character is never a colon that counts: a drive letter must stand before it.
    std::size_t drive = marker;
    std::size_t previous = 0;
    std::size_t at = NextCharacter(value, length, 0, codePage);
    for (; at < marker; at = NextCharacter(value, length, at, codePage)) {
        if (value[at] == ':')
            drive = previous;
        previous = at;
    }
    // Walking past the marker's position means that its "U" is a second byte.
    if (at != marker || drive == marker)
        return;
    std::size_t count = marker - drive;
    std::memcpy(folder, value + drive, count);
    folder[count] = '\0';
}

bool CompletePromptedFolder(char* folder, const CodePageLeadBytes& codePage)
{
    std::size_t length = strnlen(folder, FOLDER_BUFFER_BYTES);
    bool unterminated = length == FOLDER_BUFFER_BYTES;
    if (unterminated || (length > 0 && EndsInHalfCharacter(folder, length, codePage))) {
        folder[0] = '\0';
        return false;
    }
    length = DropEnclosingQuotes(folder, length, codePage);
    if (length == 0) {
        folder[0] = '\0';
        return false;
    }
    std::size_t last = LastCharacterStart(folder, length, codePage);
    if (last == length - 1 && folder[last] == '\\')
        return true;
    // The backslash and the NUL must both fit.
    if (length + 2 > FOLDER_BUFFER_BYTES) {
        folder[0] = '\0';
        return false;
    }
    folder[length] = '\\';
    folder[length + 1] = '\0';
    return true;
}
