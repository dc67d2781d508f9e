// Writing the records of a payload image as files: see payload_write.h.
#include "payload_write.h"
#include "payload_record.h"
#include "payload_target.h"

#include <atomic>
#include <cstring>

namespace {

PayloadWriteHook WriteHook;
PayloadBetweenFilesHook BetweenFilesHook;

// The image's bytes written out so far: writers add theirs at once.
std::atomic<std::uint64_t> BytesWritten;

void ReportWritten(std::uint64_t bytes, std::uint64_t imageSize)
{
    std::uint64_t done = BytesWritten.fetch_add(bytes) + bytes;
    if (WriteHook != nullptr)
        WriteHook(done, imageSize);
}

// Only the file's own folder is created, never its parents. A folder that exists already counts
// as a failure: the open failed for some other reason, which a second try would not mend.
std::FILE* OpenAfterCreatingFolder(const char* target, std::uint64_t length)
{
    char folder[PAYLOAD_PATH_BYTES];
    std::memcpy(folder, target, std::strlen(target) + 1);
    if (CutPathToFolder(folder, ActiveCodePageLeadBytes()) && !CreatePayloadFolder(folder))
        return nullptr;
    return OpenPayloadFile(target, length);
}

std::FILE* OpenTargetFile(const char* target, std::uint64_t length)
{
    std::FILE* file = OpenPayloadFile(target, length);
    if (file != nullptr)
        return file;
    return OpenAfterCreatingFolder(target, length);
}

// The data in pieces, each reported as it is written, the record's header with the first; the
// bytes on disk are those of one write. *unreported is left with what is still to be told.
bool WriteRecordData(std::FILE* file, const PayloadFileJob& job, std::uint64_t* unreported)
{
    for (std::uint64_t done = 0; done < job.size;) {
        std::uint64_t left = job.size - done;
        std::size_t piece = static_cast<std::size_t>(left < PAYLOAD_WRITE_PIECE_BYTES ? left : PAYLOAD_WRITE_PIECE_BYTES);
        if (std::fwrite(job.data + done, 1, piece, file) != piece)
            return false;
        done += piece;
        ReportWritten(*unreported + piece, job.imageSize);
        *unreported = 0;
    }
    return true;
}

// Whether target lies in the folder of the previous target (folder: the previous target cut to
// its folder, updated to target's).
bool InSameFolder(const char* target, const CodePageLeadBytes& codePage, char* folder)
{
    char own[PAYLOAD_PATH_BYTES];
    std::memcpy(own, target, std::strlen(target) + 1);
    CutPathToFolder(own, codePage);
    if (std::strcmp(own, folder) == 0)
        return true;
    std::memcpy(folder, own, std::strlen(own) + 1);
    return false;
}

// The record at offset, checked as it will be written, as the job of its file. A record that is
// cut short, whose name has no end or breaks the build's rules, or whose target path would not
// fit its buffer, is none.
bool ReadRecordJob(const unsigned char* image, std::uint64_t imageSize, std::uint64_t offset,
                   const char* installFolder, PayloadFileJob* job)
{
    PayloadRecord record;
    if (ReadPayloadRecord(image, imageSize, offset, &record) != PayloadRecordStatus::Ok)
        return false;
    // The build's own rules, checked again on the bytes about to be written: a name that would
    // leave the installation folder (..\, C:, a leading backslash) or that Windows would store
    // under another name is never opened, whatever put it in the image.
    if (CheckPayloadName(record.name, std::strlen(record.name)) != PayloadNameProblem::None)
        return false;
    if (!ComposeTargetPath(installFolder, record.name, job->target))
        return false;
    job->offset = offset;
    job->dataOffset = offset + PAYLOAD_HEADER_BYTES;
    job->next = record.next;
    job->data = record.data;
    job->size = record.size;
    job->imageSize = imageSize;
    job->file = nullptr;
    return true;
}

// A job of the walk's own thread: its file opened here, its folder made where it is missing.
bool OpenJobHere(PayloadFileJob* job)
{
    // A file in place needs no open; its folder is there.
    if (PayloadFileIsInPlace(job->target))
        return true;
    job->file = OpenTargetFile(job->target, job->size);
    return job->file != nullptr;
}

}  // namespace

// Bytes still in the stream's buffer reach the disk only when it is flushed. The flush is made
// and checked before fclose because Wine's fclose drops a failure of its own final flush.
bool WritePayloadFile(const PayloadFileJob& job, bool* opened)
{
    if (job.file == nullptr && PayloadFileIsInPlace(job.target)) {
        *opened = false;
        ReportWritten(job.next - job.offset, job.imageSize);
        return true;
    }
    std::FILE* file = job.file != nullptr ? job.file : OpenPayloadFile(job.target, job.size);
    *opened = file != nullptr;
    if (file == nullptr)
        return false;
    std::uint64_t unreported = job.dataOffset - job.offset;
    bool written = WriteRecordData(file, job, &unreported);
    written = written && std::fflush(file) == 0;
    bool closed = std::fclose(file) == 0;
    if (!written || !closed)
        return false;
    ReportWritten(unreported + job.next - job.dataOffset - job.size, job.imageSize);
    return true;
}

namespace {

// How the walk ended, for the caller's progress: the first failure in the payload's order of the
// walk's own and the writers'; the writers' jobs all come before the walk's own stop.
int EndTheWalk(const PayloadWriters* writers, bool walked, PayloadWriteFailure stop, PayloadWriteProgress* progress)
{
    PayloadWriteFailure failure;
    if (writers != nullptr && !writers->finish(writers->context, &failure)) {
        walked = false;
        stop = failure;
    }
    progress->recordsWritten = stop.index;
    if (walked)
        return 1;
    progress->failedOffset = stop.offset;
    progress->failedFileOpened = stop.fileOpened;
    return 0;
}

}  // namespace

int WritePayloadRecords(const unsigned char* image, std::uint64_t imageSize, const char* installFolder,
                        PayloadWriteProgress* progress, const PayloadWriters* writers)
{
    PayloadWriteProgress unused;
    if (progress == nullptr)
        progress = &unused;
    *progress = PayloadWriteProgress{0, 0, false};
    BytesWritten = 0;
    const CodePageLeadBytes codePage = ActiveCodePageLeadBytes();
    char folder[PAYLOAD_PATH_BYTES] = "";
    PayloadFileJob job;
    job.index = 0;
    for (std::uint64_t offset = 0; offset < imageSize; offset = job.next) {
        PayloadWriteFailure stop = {job.index, offset, false};
        if (!ReadRecordJob(image, imageSize, offset, installFolder, &job))
            return EndTheWalk(writers, false, stop, progress);
        if (writers == nullptr) {
            if (!OpenJobHere(&job) || !WritePayloadFile(job, &stop.fileOpened))
                return EndTheWalk(writers, false, stop, progress);
        } else {
            writers->waitForName(writers->context, job.target);
            if (!InSameFolder(job.target, codePage, folder) && !OpenJobHere(&job))
                return EndTheWalk(writers, false, stop, progress);
            // Taken over either way; false: one handed before failed, and no more are handed.
            if (!writers->hand(writers->context, job))
                return EndTheWalk(writers, false, {job.index + 1, job.next, false}, progress);
        }
        ++job.index;
        if (job.next < imageSize && BetweenFilesHook != nullptr && !BetweenFilesHook())
            return EndTheWalk(writers, false, {job.index, job.next, false}, progress);
    }
    return EndTheWalk(writers, true, PayloadWriteFailure{job.index, imageSize, false}, progress);
}

void SetPayloadWriteHook(PayloadWriteHook hook)
{
    WriteHook = hook;
}

void SetPayloadBetweenFilesHook(PayloadBetweenFilesHook hook)
{
    BetweenFilesHook = hook;
}
