// Payload extraction: writes the files that the program carries in its payload image.
#pragma once
#include "run_context_win32.h"

// Writes every record of the image found among the run's module's resources under the low 16
// bits of resourceId and typeName, in stored order, as a file under the run's installation folder,
// replacing files that exist and creating a missing folder one level deep. The run's showProgress,
// where not null, is told how far the image is written as it goes; its mayGoOn, where not null, is
// asked between two files, and false stops the run there. Returns 1 when every record is written
// (or the image is empty), 0 at the first failure or stop; files written before it stay.
int ExtractPayload(const RunContext& run, unsigned resourceId, const char* typeName);
