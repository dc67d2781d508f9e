// Writing the records of a payload image as files: see payload_write.h.
#include "payload_write.h"
#include "payload_record.h"
#include "payload_target.h"

#include <cstring>

namespace {

PayloadWriteHook WriteHook;
PayloadBetweenFilesHook BetweenFilesHook;

void ReportWritten(std::uint64_t imageBytesDone, std::uint64_t imageSize)
{
    if (WriteHook != nullptr)
        WriteHook(imageBytesDone, imageSize);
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

// The data in pieces, each reported as written from the image's dataOffset on; the bytes on disk
// are those of one write.
bool WriteRecordData(std::FILE* file, const PayloadRecord& record, std::uint64_t dataOffset,
                     std::uint64_t imageSize)
{
    for (std::uint64_t done = 0; done < record.size;) {
        std::uint64_t left = record.size - done;
        std::size_t piece = static_cast<std::size_t>(left < PAYLOAD_WRITE_PIECE_BYTES ? left : PAYLOAD_WRITE_PIECE_BYTES);
        if (std::fwrite(record.data + done, 1, piece, file) != piece)
            return false;
        done += piece;
        ReportWritten(dataOffset + done, imageSize);
    }
    return true;
}

// Bytes still in the stream's buffer reach the disk only when it is flushed. The flush is made
// and checked before fclose because Wine's fclose drops a failure of its own final flush.
bool WriteRecordFile(const char* target, const PayloadRecord& record, std::uint64_t dataOffset,
                     std::uint64_t imageSize, bool* opened)
{
    std::FILE* file = OpenTargetFile(target, record.size);
    *opened = file != nullptr;
    if (file == nullptr)
        return false;
    bool written = WriteRecordData(file, record, dataOffset, imageSize);
    written = written && std::fflush(file) == 0;
    bool closed = std::fclose(file) == 0;
    return written && closed;
}

}  // namespace

// A record that is cut short, whose name has no end or breaks the build's rules, or whose target
// path would not fit its buffer stops the walk before its file is opened.
int WritePayloadRecords(const unsigned char* image, std::uint64_t imageSize, const char* installFolder,
                        PayloadWriteProgress* progress)
{
    PayloadWriteProgress unused;
    if (progress == nullptr)
        progress = &unused;
    *progress = PayloadWriteProgress{0, 0, false};
    std::uint64_t offset = 0;
    while (offset < imageSize) {
        progress->failedOffset = offset;
        PayloadRecord record;
        if (ReadPayloadRecord(image, imageSize, offset, &record) != PayloadRecordStatus::Ok)
            return 0;
        // The build's own rules, checked again on the bytes about to be written: a name that
        // would leave the installation folder (..\, C:, a leading backslash) or that Windows
        // would store under another name is never opened, whatever put it in the image.
        if (CheckPayloadName(record.name, std::strlen(record.name)) != PayloadNameProblem::None)
            return 0;
        char target[PAYLOAD_PATH_BYTES];
        if (!ComposeTargetPath(installFolder, record.name, target))
            return 0;
        std::uint64_t dataOffset = offset + PAYLOAD_HEADER_BYTES;
        if (!WriteRecordFile(target, record, dataOffset, imageSize, &progress->failedFileOpened))
            return 0;
        ++progress->recordsWritten;
        progress->failedFileOpened = false;
        offset = record.next;
        ReportWritten(offset, imageSize);
        if (offset < imageSize && BetweenFilesHook != nullptr && !BetweenFilesHook()) {
            progress->failedOffset = offset;
            return 0;
        }
    }
    return 1;
}

void SetPayloadWriteHook(PayloadWriteHook hook)
{
    WriteHook = hook;
}

void SetPayloadBetweenFilesHook(PayloadBetweenFilesHook hook)
{
    BetweenFilesHook = hook;
}
