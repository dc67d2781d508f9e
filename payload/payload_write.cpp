// Writing the records of a payload image as files: see payload_write.h.
#include "payload_write.h"
#include "payload_record.h"
#include "payload_target.h"

#include <cstring>

namespace {

// Only the file's own folder is created, never its parents. A folder that exists already counts
// as a failure: the open failed for some other reason, which a second try would not mend.
std::FILE* OpenAfterCreatingFolder(const char* target)
{
    char folder[PAYLOAD_PATH_BYTES];
    std::memcpy(folder, target, std::strlen(target) + 1);
    if (CutPathToFolder(folder, ActiveCodePageLeadBytes()) && !CreatePayloadFolder(folder))
        return nullptr;
    return OpenPayloadFile(target);
}

std::FILE* OpenTargetFile(const char* target)
{
    std::FILE* file = OpenPayloadFile(target);
    if (file != nullptr)
        return file;
    return OpenAfterCreatingFolder(target);
}

// Bytes still in the stream's buffer reach the disk only when it is flushed. The flush is made
// and checked before fclose because Wine's fclose drops a failure of its own final flush.
bool WriteRecordFile(const char* target, const PayloadRecord& record, bool* opened)
{
    std::FILE* file = OpenTargetFile(target);
    *opened = file != nullptr;
    if (file == nullptr)
        return false;
    bool written = std::fwrite(record.data, 1, record.size, file) == record.size;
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
        if (!WriteRecordFile(target, record, &progress->failedFileOpened))
            return 0;
        ++progress->recordsWritten;
        progress->failedFileOpened = false;
        offset = record.next;
    }
    return 1;
}
