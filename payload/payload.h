// Payload extraction: writes the files that the program carries in its payload image.
#pragma once
#include "run_context_win32.h"

// Writes every record of the image found among the run's module's resources under the low 16
// bits of resourceId and typeName as a file under the run's installation folder, replacing files
// that exist and creating a missing folder one level deep, in stored order with a few files in
// flight at once (payload_writers_win32.h). The run's showProgress, where not null, is told how
// far the image is written as it goes, from the writers' threads; its mayGoOn, where not null, is
// asked between two files, and false stops the run there, the files in flight written whole.
// Returns 1 when every record is written (or the image is empty), 0 at the first failure in the
// payload's order or at a stop; files written before it stay.
int ExtractPayload(const RunContext& run, unsigned resourceId, const char* typeName);
