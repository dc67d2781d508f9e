// The payload image's record format: see payload_record.h.
#include "payload_record.h"

#include "little_endian.h"

#include <cstring>

// Every test is on what is left after the offset, so no sum of offset and size is ever formed
// in a width where it could wrap.
PayloadRecordStatus ReadPayloadRecord(const unsigned char* image, std::uint64_t imageSize,
                                      std::uint64_t offset, PayloadRecord* record)
{
    // Testing offset first keeps the subtraction beside it from wrapping. An offset equal to
    // imageSize leaves 0 bytes and gives HeaderPastEnd, so a walk has to stop there by itself
    // instead of asking for one more record.
    if (offset > imageSize || imageSize - offset < PAYLOAD_HEADER_BYTES)
        return PayloadRecordStatus::HeaderPastEnd;
    const unsigned char* header = image + offset;
    // The search stays within the 260 bytes that the header test has just shown to be there. A NUL
    // found here is what lets callers run strlen on the copied name.
    if (std::memchr(header, '\0', PAYLOAD_NAME_BYTES) == nullptr)
        return PayloadRecordStatus::NameUnterminated;

    std::uint32_t size = ReadLittleEndian32(header + PAYLOAD_SIZE_OFFSET);
    // This can't wrap, since the header test found at least 264 bytes after offset. A size of 0
    // passes even with nothing left: an empty file is a valid record.
    std::uint64_t left = imageSize - offset - PAYLOAD_HEADER_BYTES;
    if (size > left)
        return PayloadRecordStatus::DataPastEnd;

    std::memcpy(record->name, header, PAYLOAD_NAME_BYTES);
    record->size = size;
    // Points into the image instead of copying, so the image must stay in memory as long as the
    // record's data is used.
    record->data = header + PAYLOAD_HEADER_BYTES;
    // At least 264 past offset and never past imageSize, because size fits in what was left. A
    // walk that follows next therefore moves on every time and ends. A record at 0 with 10 bytes
    // of data gives 274.
    record->next = offset + PAYLOAD_HEADER_BYTES + size;
    return PayloadRecordStatus::Ok;
}

const char* DescribePayloadRecordStatus(PayloadRecordStatus status)
{
    switch (status) {
    case PayloadRecordStatus::Ok:
        return "a whole record";
    case PayloadRecordStatus::HeaderPastEnd:
        return "the record's 264-byte header runs past the end of the image";
    case PayloadRecordStatus::NameUnterminated:
        return "the name field holds no NUL within its 260 bytes";
    case PayloadRecordStatus::DataPastEnd:
        return "the record's data runs past the end of the image";
    }
    return "an unknown fault";
}

bool ComposeTargetPath(const char* folder, const char* name, char* path)
{
    // Emptied before any test, so each return of false leaves an empty string. For the same reason
    // folder and name must not lie in the path buffer.
    path[0] = '\0';
    std::size_t folderLength = strnlen(folder, PAYLOAD_PATH_BYTES);
    std::size_t nameLength = strnlen(name, PAYLOAD_NAME_BYTES);
    // A length equal to the limit means that strnlen met no NUL within the field.
    if (folderLength == PAYLOAD_PATH_BYTES || nameLength == PAYLOAD_NAME_BYTES)
        return false;
    // The limit of 259 leaves the buffer's last byte for the NUL: a folder of 20 characters takes
    // a name of 239, and one of 240 fails.
    if (folderLength + nameLength > PAYLOAD_PATH_MAX_LENGTH)
        return false;
    std::memcpy(path, folder, folderLength);
    std::memcpy(path + folderLength, name, nameLength);
    path[folderLength + nameLength] = '\0';
    return true;
}

// A single character left over ("C", or "\" from a name starting with one) names no folder
// worth creating. The walk goes by characters from the start, since only there can a double-byte
// character's second byte be told from a backslash.
bool CutPathToFolder(char* path, const CodePageLeadBytes& codePage)
{
    std::size_t length = strnlen(path, PAYLOAD_PATH_BYTES);
    // An empty or unterminated path is refused and left as it was.
    if (length == PAYLOAD_PATH_BYTES || length == 0)
        return false;
    std::size_t second = NextCharacter(path, length, 0, codePage);
    std::size_t cut = length;
    // Each later backslash replaces cut, so the last one wins. In "C:\Game\a.txt" they stand at 2
    // and 7, and the path becomes "C:\Game". If there is none, cut stays at length and the NUL
    // written below falls on the one already there.
    for (std::size_t at = second; at < length; at = NextCharacter(path, length, at, codePage)) {
        if (path[at] == '\\')
            cut = at;
    }
    path[cut] = '\0';
    // Equal to second means that one character is left: "C\a.txt" is cut to "C" and gives false,
    // while "C:\a.txt" is cut to "C:" and gives true.
    return cut > second;
}

bool EncodePayloadHeader(const char* name, std::uint32_t size, unsigned char* header)
{
    std::size_t length = strnlen(name, PAYLOAD_NAME_BYTES);
    if (length > PAYLOAD_NAME_MAX_LENGTH)
        return false;
    // Zeroing the whole header supplies the name's NUL and the zeros after it, which
    // CheckPayloadImage insists on. A name that is too long has already returned, with header
    // untouched.
    std::memset(header, 0, PAYLOAD_HEADER_BYTES);
    std::memcpy(header, name, length);
    WriteLittleEndian32(header + PAYLOAD_SIZE_OFFSET, size);
    return true;
}

namespace {

bool IsDotComponent(const char* start, std::size_t length)
{
    return (length == 1 && start[0] == '.') || (length == 2 && start[0] == '.' && start[1] == '.');
}

char AsciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Windows opens the device for such a name in every folder, whatever follows the first dot and
// with blanks before it ignored: "nul.txt" and "Com1 .log" are devices too.
bool IsDeviceComponent(const char* start, std::size_t length)
{
    // In "Com1 .log" the first loop stops at the dot, with base 5, and the second drops the blank,
    // which leaves the 4 characters "Com1".
    std::size_t base = 0;
    while (base < length && start[base] != '.')
        ++base;
    while (base > 0 && start[base - 1] == ' ')
        --base;
    char upper[4];
    // This has to come before the copy, as upper holds only 4 characters.
    if (base != 3 && base != 4)
        return false;
    for (std::size_t i = 0; i < base; ++i)
        upper[i] = AsciiUpper(start[i]);
    if (base == 3)
        return std::memcmp(upper, "CON", 3) == 0 || std::memcmp(upper, "PRN", 3) == 0 ||
               std::memcmp(upper, "AUX", 3) == 0 || std::memcmp(upper, "NUL", 3) == 0;
    bool port = std::memcmp(upper, "COM", 3) == 0 || std::memcmp(upper, "LPT", 3) == 0;
    // Only a base of 4 gets this far, so upper[3] has been set. "COM" alone and "COM0" are not
    // taken for devices.
    return port && upper[3] >= '1' && upper[3] <= '9';
}

PayloadNameProblem CheckComponent(const char* start, std::size_t length)
{
    // Must come first, because the tests below read start[length - 1].
    if (length == 0)
        return PayloadNameProblem::DoubleBackslash;
    // Tested ahead of the trailing dot, so that "." and ".." are reported as what they are; "..."
    // falls to the next test.
    if (IsDotComponent(start, length))
        return PayloadNameProblem::DotComponent;
    if (start[length - 1] == '.' || start[length - 1] == ' ')
        return PayloadNameProblem::TrailingDotOrBlank;
    if (IsDeviceComponent(start, length))
        return PayloadNameProblem::DeviceName;
    return PayloadNameProblem::None;
}

PayloadNameProblem CheckNameCharacters(const char* name, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        // Unsigned, so that bytes from 0x80 up compare as above 0x7E and not as negative numbers.
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c > 0x7E)
            return PayloadNameProblem::NotPrintableAscii;
        if (c == '/')
            return PayloadNameProblem::ForwardSlash;
        if (c == ':')
            return PayloadNameProblem::Colon;
        // strchr would also match its string's own NUL, but a zero byte has already failed the
        // range test.
        if (std::strchr("<>\"|?*", c) != nullptr)
            return PayloadNameProblem::ReservedCharacter;
    }
    return PayloadNameProblem::None;
}

PayloadNameProblem CheckNameComponents(const char* name, std::size_t length)
{
    // Reading the first and last characters needs a length of at least 1, which CheckPayloadName
    // ensures. Without these two tests the loop would report such names as a double backslash,
    // through the empty component at either end.
    if (name[0] == '\\')
        return PayloadNameProblem::LeadingBackslash;
    if (name[length - 1] == '\\')
        return PayloadNameProblem::TrailingBackslash;
    std::size_t start = 0;
    // Runs to length inclusive, so that the last component, which no backslash ends, is checked
    // too. With two backslashes between "a" and "b", the second one closes a component of length
    // 0.
    for (std::size_t i = 0; i <= length; ++i) {
        if (i < length && name[i] != '\\')
            continue;
        PayloadNameProblem problem = CheckComponent(name + start, i - start);
        if (problem != PayloadNameProblem::None)
            return problem;
        start = i + 1;
    }
    return PayloadNameProblem::None;
}

}  // namespace

PayloadNameProblem CheckPayloadName(const char* name, std::size_t length)
{
    if (length == 0)
        return PayloadNameProblem::Empty;
    if (length > PAYLOAD_NAME_MAX_LENGTH)
        return PayloadNameProblem::TooLong;
    // Characters go first, so the component rules see printable ASCII only, where every backslash
    // byte is a separator.
    PayloadNameProblem problem = CheckNameCharacters(name, length);
    if (problem != PayloadNameProblem::None)
        return problem;
    return CheckNameComponents(name, length);
}

const char* DescribePayloadNameProblem(PayloadNameProblem problem)
{
    switch (problem) {
    case PayloadNameProblem::None:
        return "a name the extractor can use";
    case PayloadNameProblem::Empty:
        return "an empty name";
    case PayloadNameProblem::TooLong:
        return "a name over 259 characters";
    case PayloadNameProblem::NotPrintableAscii:
        return "a name with a character outside printable ASCII";
    case PayloadNameProblem::ForwardSlash:
        return "a name with a forward slash";
    case PayloadNameProblem::Colon:
        return "a name with a colon";
    case PayloadNameProblem::LeadingBackslash:
        return "a name that begins with a backslash";
    case PayloadNameProblem::TrailingBackslash:
        return "a name that ends with a backslash";
    case PayloadNameProblem::DoubleBackslash:
        return "a name with two backslashes in a row";
    case PayloadNameProblem::DotComponent:
        return "a name with a \".\" or \"..\" component";
    case PayloadNameProblem::ReservedCharacter:
        return "a name with a character Windows refuses (< > \" | ? *)";
    case PayloadNameProblem::TrailingDotOrBlank:
        return "a name with a component ending in a dot or a blank, which Windows drops";
    case PayloadNameProblem::DeviceName:
        return "a name with a device name as a component (CON, PRN, AUX, NUL, COM1-9, LPT1-9)";
    }
    return "an unknown fault";
}

bool PayloadNameLeavesFolder(const char* name)
{
    // strpbrk finds a slash at any position, a leading one included. This test is narrower than
    // CheckPayloadName: device names, trailing dots and an empty name give false here.
    if (name[0] == '\\' || std::strpbrk(name, ":/") != nullptr)
        return true;
    for (const char* start = name;;) {
        const char* end = std::strchr(start, '\\');
        std::size_t length = end == nullptr ? std::strlen(start) : static_cast<std::size_t>(end - start);
        if (IsDotComponent(start, length))
            return true;
        if (end == nullptr)
            return false;
        start = end + 1;
    }
}
