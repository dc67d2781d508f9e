// Writing the records of a payload image as files under an installation folder: the extractor's
// walk, shared by the program and upgrade-kit, with the platform's two file operations at its
// edge (payload_target.h).
#pragma once
#include <cstdint>

// How far a walk got: the records whose files were written whole, and, when it stopped early,
// where and whether the failing record's file had been opened (and so truncated).
struct PayloadWriteProgress {
    std::uint64_t recordsWritten;
    std::uint64_t failedOffset;     // the failing record's offset in the image
    bool failedFileOpened;
};

// Writes every record of image[0 .. imageSize), in stored order, as the file installFolder
// followed directly by its name, replacing files that exist; where an open fails, creates the
// file's own folder (never its parents) and opens once more. Stops with 0 at the first record
// that fails, before its file is opened when the record is cut short, its name has no end or
// breaks the rules the build packs names by (CheckPayloadName: a name that would leave the
// folder among them), or the target would exceed 259 characters; 1 when every record is written. progress may be null.
int WritePayloadRecords(const unsigned char* image, std::uint64_t imageSize, const char* installFolder,
                        PayloadWriteProgress* progress);

// Called while a walk writes, after each piece of a file's data and after each whole record, with
// the bytes of the image written out so far (a record's header counts once its file is written)
// and the image's size: the program keeps its window answering and shows how far the run is. A
// file's data goes out in pieces of PAYLOAD_WRITE_PIECE_BYTES, so that a large file does not hold
// the caller for long between two calls.
typedef void (*PayloadWriteHook)(std::uint64_t imageBytesDone, std::uint64_t imageSize);
const std::uint64_t PAYLOAD_WRITE_PIECE_BYTES = 4 << 20;

// The hook of the walks that follow; null, as at the start, calls nothing.
void SetPayloadWriteHook(PayloadWriteHook hook);

// Called while a walk writes, after each whole record that another follows, before the next
// record's file is opened; false stops the walk there, as a failure of the next record would,
// with every file written so far whole. The program ends its run so when the session ends.
typedef bool (*PayloadBetweenFilesHook)();
// The hook of the walks that follow; null, as at the start, never stops a walk.
void SetPayloadBetweenFilesHook(PayloadBetweenFilesHook hook);
