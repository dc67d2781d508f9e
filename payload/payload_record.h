// The payload image's record format, shared by the extractor and the packing tool: the layout of
// one `PayloadRecord`, the bounds checks of the walk over an image, and the rules its names keep.
#pragma once
#include "code_page.h"

#include <cstddef>
#include <cstdint>

// An image is nothing but records laid end to end: no header, no count, no padding, no end
// marker; the last record's data ends at the image's last byte. One record, offsets from its
// first byte, the integer little-endian:
//   0    260 bytes   `name`  path relative to the installation folder, backslashes between
//                            folders, ended by a NUL; every byte after the NUL is zero
//   260  4 bytes     `size`  unsigned 32-bit: the number of bytes in `data`
//   264  `size`      `data`  the file's content
constexpr std::size_t PAYLOAD_NAME_BYTES = 260;
constexpr std::size_t PAYLOAD_SIZE_OFFSET = 260;
constexpr std::size_t PAYLOAD_HEADER_BYTES = 264;

// A name needs its NUL inside the field; a target path lives in a MAX_PATH (260) buffer.
constexpr std::size_t PAYLOAD_NAME_MAX_LENGTH = PAYLOAD_NAME_BYTES - 1;
constexpr std::size_t PAYLOAD_PATH_BYTES = 260;
constexpr std::size_t PAYLOAD_PATH_MAX_LENGTH = PAYLOAD_PATH_BYTES - 1;

// One record as the walk hands it out: the `name` field copied (so always NUL-terminated), and
// the data where it lies in the image.
struct PayloadRecord {
    char name[PAYLOAD_NAME_BYTES];
    std::uint32_t size;
    const unsigned char* data;
    std::uint64_t next;  // offset of the record that follows
};

enum class PayloadRecordStatus {
    Ok,
    HeaderPastEnd,     // fewer than 264 bytes left at the record's offset
    NameUnterminated,  // no NUL within the 260 bytes of `name`
    DataPastEnd,       // `size` reaches past the end of the image
};

// Reads the record at offset in an image of imageSize bytes. Anything but Ok leaves record
// unspecified; nothing outside the image is ever read.
PayloadRecordStatus ReadPayloadRecord(const unsigned char* image, std::uint64_t imageSize,
                                      std::uint64_t offset, PayloadRecord* record);

const char* DescribePayloadRecordStatus(PayloadRecordStatus status);

// Fills path (PAYLOAD_PATH_BYTES) with folder followed directly by name, no separator inserted.
// False, with path emptied, when the result would exceed 259 characters or folder holds no NUL
// within PAYLOAD_PATH_BYTES.
bool ComposeTargetPath(const char* folder, const char* name, char* path);

// The extractor's fallback after a failed open: ends path at its last backslash, searching from
// the end down to the second character (the first is never examined); without one, path stays
// whole. True when what is left, 2 characters or more, is a folder to create. The path begins
// with the installation folder, an ANSI text: its characters are those of codePage, and the
// second byte of a double-byte character is never a backslash.
bool CutPathToFolder(char* path, const CodePageLeadBytes& codePage);

// Whether the payload step writes anything from an image of imageSize bytes: only when that size
// is positive as a signed 32-bit number. An image of 2 GB or more could not be mapped into the
// program's 32-bit process anyway, and upgrade-kit refuses to pack one; the step writes nothing
// from it and succeeds, as from an empty one.
constexpr bool PayloadImageIsWritten(std::uint64_t imageSize)
{
    return imageSize > 0 && imageSize <= INT32_MAX;
}

// Fills header (PAYLOAD_HEADER_BYTES) with the `name` and `size` fields. False when name is
// longer than 259 characters.
bool EncodePayloadHeader(const char* name, std::uint32_t size, unsigned char* header);

enum class PayloadNameProblem {
    None,
    Empty,
    TooLong,            // over 259 characters
    NotPrintableAscii,  // a byte outside 0x20..0x7E
    ForwardSlash,
    Colon,
    LeadingBackslash,
    TrailingBackslash,
    DoubleBackslash,
    DotComponent,       // "." or ".." between backslashes
    ReservedCharacter,  // one of < > " | ? *, which Windows refuses in a name
    TrailingDotOrBlank, // a component ending in "." or " ", which Windows drops
    DeviceName,         // a component that names a device: CON, PRN, AUX, NUL, COM1-9, LPT1-9,
                        // also with an extension ("nul.txt")
};

// Checks a name against the rules the extractor relies on without testing them itself, and
// against what Windows would not store under that very name.
PayloadNameProblem CheckPayloadName(const char* name, std::size_t length);

const char* DescribePayloadNameProblem(PayloadNameProblem problem);

// Whether a name joined to a folder could address something outside it: a rooted name (leading
// backslash or slash), a drive or stream colon, a forward slash (a separator to Windows and POSIX
// alike), or a "." or ".." component. Tools that write an image's files on their own refuse
// such names before writing anything.
bool PayloadNameLeavesFolder(const char* name);
