// The sound archive subsystem's operations for the program.
#pragma once
#include "run_context_win32.h"

#include <cstddef>
#include <cstdint>

// Appends the run's module's resource resourceId (low 16 bits) of type resourceType to the sound
// archive at the run's installation folder + archivePath as a new last entry under entryId.
// Returns 1 when the archive then holds entryId (appended now or there before), 0 on failure,
// after which the archive is unchanged. Shows nothing; the run's keepAnswering, where not null, is
// called while the archive is written.
int AppendSoundEntry(const RunContext& run, unsigned resourceId, const char* resourceType, std::uint32_t entryId,
                     const char* archivePath);

// One call of AppendSoundEntry, as a row of a run.
struct SoundEntryRequest {
    unsigned resourceId;
    const char* resourceType;
    std::uint32_t entryId;
    const char* archivePath;
};

// The requests in order, as if AppendSoundEntry were called for each until one returns 0, with
// the same bytes afterwards; but consecutive requests naming the same archive rewrite it once.
// Returns the number of requests that succeeded (count when all did). A request that fails keeps
// the ones before it, except that a failure to write an archive leaves it as it was before.
std::size_t AppendSoundEntries(const RunContext& run, const SoundEntryRequest* requests, std::size_t count);
