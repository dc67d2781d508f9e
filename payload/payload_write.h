// Writing the records of a payload image as files under an installation folder: the extractor's
// walk, shared by the program and upgrade-kit, with the platform's two file operations at its
// edge (payload_target.h).
#pragma once
#include "payload_record.h"

#include <cstdint>
#include <cstdio>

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
//
// With writers (not null), the files go out several at a time: the walk checks each record in
// the payload's order and hands it on, and opens the first file of each folder itself, so that a
// folder is made, in the payload's order, before any file in it is handed; a writer opens and
// writes the rest. A file handed is written whole or not opened: once one fails, the files after
// it that no writer has taken yet are left as they are. The failure told is the first in the
// payload's order, and the records before it are all whole.
struct PayloadWriters;
int WritePayloadRecords(const unsigned char* image, std::uint64_t imageSize, const char* installFolder,
                        PayloadWriteProgress* progress, const PayloadWriters* writers = nullptr);

// One payload file as the walk hands it to a writer.
struct PayloadFileJob {
    std::uint64_t index;            // the record's place in the payload's order
    std::uint64_t offset;           // the record's offset in the image
    std::uint64_t dataOffset;       // its data's offset in the image
    std::uint64_t next;             // the next record's offset
    const unsigned char* data;
    std::uint64_t size;
    std::uint64_t imageSize;
    std::FILE* file;                // opened by the walk (the first file of its folder), or null
    char target[PAYLOAD_PATH_BYTES];
};

// Where a walk's writers stopped: the first job in the payload's order that failed, and whether
// its file had been opened.
struct PayloadWriteFailure {
    std::uint64_t index;
    std::uint64_t offset;
    bool fileOpened;
};

// Writers that write the walk's files on threads of their own (the program's, on Windows).
struct PayloadWriters {
    void* context;
    // Waits until no file in flight has target's name, as the file system compares names: an
    // image may hold one name twice, and the later file must be written after the earlier.
    void (*waitForName)(void* context, const char* target);
    // Takes the job over (a file the walk opened is always written); false once a job handed
    // before has failed, after which the walk hands no more.
    bool (*hand)(void* context, const PayloadFileJob& job);
    // Waits until every job handed is done: true when all were written, otherwise false with the
    // first that failed in the payload's order.
    bool (*finish)(void* context, PayloadWriteFailure* failure);
};

// What a writer does with a job: opens its target unless the walk did (never making a folder:
// the walk has), writes the data and closes the file, telling the write hook as it goes. True
// when the file is written whole; opened says whether it was opened.
bool WritePayloadFile(const PayloadFileJob& job, bool* opened);

// Called while a walk writes, after each piece of a file's data and after each whole record, with
// the bytes of the image written out so far (a record's header counts once its file is written)
// and the image's size: the program keeps its window answering and shows how far the run is. A
// file's data goes out in pieces of PAYLOAD_WRITE_PIECE_BYTES, so that a large file does not hold
// the caller for long between two calls. With writers, the hook is called from their threads, one
// call at a time or several at once, and a call may be told fewer bytes than one before it.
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
