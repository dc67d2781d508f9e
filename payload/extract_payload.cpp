// The payload extractor: finds the payload image among the program's resources and writes its
// records as files under the installation folder.
#include "payload.h"
#include "payload_record.h"
#include "../app/upgrade_shell.h"

#include <cstdio>
#include <cstring>

namespace {

// Only the file's own folder is created, never its parents. A folder that exists already counts
// as a failure: the open failed for some other reason, which a second try would not mend.
FILE* OpenAfterCreatingFolder(const char* target)
{
    char folder[MAX_PATH];
    std::memcpy(folder, target, std::strlen(target) + 1);
    if (CutPathToFolder(folder) && !CreateDirectoryA(folder, NULL))
        return NULL;
    return std::fopen(target, "wb");
}

FILE* OpenTargetFile(const char* target)
{
    FILE* file = std::fopen(target, "wb");
    if (file != NULL)
        return file;
    return OpenAfterCreatingFolder(target);
}

// Bytes still in the stream's buffer reach the disk only when it is flushed. The flush is made
// and checked before fclose because Wine's fclose drops a failure of its own final flush.
bool WriteRecordFile(const char* target, const PayloadRecord& record)
{
    FILE* file = OpenTargetFile(target);
    if (file == NULL)
        return false;
    bool written = std::fwrite(record.data, 1, record.size, file) == record.size;
    written = written && std::fflush(file) == 0;
    bool closed = std::fclose(file) == 0;
    return written && closed;
}

// A record that is cut short, whose name has no end, or whose target path would not fit its
// buffer stops the walk before its file is opened.
int WriteRecords(const unsigned char* image, std::uint64_t imageSize)
{
    std::uint64_t offset = 0;
    while (offset < imageSize) {
        PayloadRecord record;
        if (ReadPayloadRecord(image, imageSize, offset, &record) != PayloadRecordStatus::Ok)
            return 0;
        char target[MAX_PATH];
        if (!ComposeTargetPath(InstallFolder, record.name, target))
            return 0;
        if (!WriteRecordFile(target, record))
            return 0;
        offset = record.next;
    }
    return 1;
}

}  // namespace

int ExtractPayload(unsigned resourceId, const char* typeName)
{
    if (typeName == NULL)
        return 0;
    HRSRC resource = FindResourceA(NULL, MAKEINTRESOURCEA(LOWORD(resourceId)), typeName);
    if (resource == NULL)
        return 0;
    DWORD imageSize = SizeofResource(NULL, resource);
    HGLOBAL loaded = LoadResource(NULL, resource);
    const unsigned char* image = static_cast<const unsigned char*>(LockResource(loaded));
    if (image == NULL)
        return 0;
    // Read as a signed number: an image of 2 GB or more could not be mapped into this 32-bit
    // process anyway, and upgrade-kit refuses to pack one.
    if (static_cast<LONG>(imageSize) <= 0)
        return 1;
    return WriteRecords(image, imageSize);
}
