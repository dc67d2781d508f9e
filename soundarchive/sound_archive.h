// The sound archive subsystem's operations for the program.
#pragma once
#include <cstddef>
#include <cstdint>

// Appends the program's own resource resourceId (low 16 bits) of type resourceType to the sound
// archive at `InstallFolder` + archivePath as a new last entry under entryId. Returns 1 when the
// archive then holds entryId (appended now or there before), 0 on failure, after which the
// archive is unchanged. Shows nothing.
int AppendSoundEntry(unsigned resourceId, const char* resourceType, std::uint32_t entryId,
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
std::size_t AppendSoundEntries(const SoundEntryRequest* requests, std::size_t count);
