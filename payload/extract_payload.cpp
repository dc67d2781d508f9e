// The payload extractor: finds the payload image among the program's resources and writes its
// records as files under the installation folder.
#include "payload.h"
#include "payload_write.h"

int ExtractPayload(const RunContext& run, unsigned resourceId, const char* typeName)
{
    if (typeName == NULL)
        return 0;
    HRSRC resource = FindResourceA(run.module, MAKEINTRESOURCEA(LOWORD(resourceId)), typeName);
    if (resource == NULL)
        return 0;
    DWORD imageSize = SizeofResource(run.module, resource);
    HGLOBAL loaded = LoadResource(run.module, resource);
    const unsigned char* image = static_cast<const unsigned char*>(LockResource(loaded));
    if (image == NULL)
        return 0;
    // Read as a signed number: an image of 2 GB or more could not be mapped into this 32-bit
    // process anyway, and upgrade-kit refuses to pack one.
    if (static_cast<LONG>(imageSize) <= 0)
        return 1;
    SetPayloadWriteHook(run.showProgress);
    int written = WritePayloadRecords(image, imageSize, run.installFolder, NULL);
    SetPayloadWriteHook(NULL);
    return written;
}
