// The payload extractor: finds the payload image among the program's resources and writes its
// records as files under the installation folder, several at once.
#include "payload.h"
#include "payload_record.h"
#include "payload_write.h"
#include "payload_writers_win32.h"
#include "program_resource_win32.h"

int ExtractPayload(const RunContext& run, unsigned resourceId, const char* typeName)
{
    DWORD imageSize;
    const unsigned char* image = FindProgramResource(run.module, resourceId, typeName, &imageSize);
    if (image == NULL)
        return 0;
    if (!PayloadImageIsWritten(imageSize))
        return 1;
    SetPayloadWriteHook(run.showProgress);
    SetPayloadBetweenFilesHook(run.mayGoOn);
    const PayloadWriters* writers = StartPayloadWriters();
    int written = WritePayloadRecords(image, imageSize, run.installFolder, NULL, writers);
    StopPayloadWriters(writers);
    SetPayloadWriteHook(NULL);
    SetPayloadBetweenFilesHook(NULL);
    return written;
}
