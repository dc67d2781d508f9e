// Payload extraction: writes the files that the program carries in its payload image.
#pragma once

// Writes every record of the image found among the program's own resources under the low 16
// bits of resourceId and typeName, in stored order, as a file under `InstallFolder`, replacing
// files that exist and creating a missing folder one level deep. Returns 1 when every record is
// written (or the image is empty), 0 at the first failure; files written before it stay.
int ExtractPayload(unsigned resourceId, const char* typeName);
