// What a sound archive must look like after the upgrade has appended recordings to it, worked out
// from its bytes before the run, apart from the program's own archive code.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Turns archive into what appending recording under entryId leaves: unchanged when entryId is in
// the index already, otherwise the index moved by one entry, the new entry last, the old data
// region and then the recording. False, with why, for an archive that the append must refuse.
bool AppendToExpectedArchive(std::vector<unsigned char>* archive, std::uint32_t entryId,
                             const std::vector<unsigned char>& recording, std::string* why);

// The archive's `entryCount` and the identifiers its index holds, for failure reports.
std::string DescribeArchive(const std::vector<unsigned char>& archive);
