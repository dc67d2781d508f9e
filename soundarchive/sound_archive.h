// The sound archive subsystem's one operation for the program.
#pragma once
#include <cstdint>

// Appends the program's own resource resourceId (low 16 bits) of type resourceType to the sound
// archive at `InstallFolder` + archivePath as a new last entry under entryId. Returns 1 when the
// archive then holds entryId (appended now or there before), 0 on failure, after which the
// archive is unchanged. Shows nothing.
int AppendSoundEntry(unsigned resourceId, const char* resourceType, std::uint32_t entryId,
                     const char* archivePath);
