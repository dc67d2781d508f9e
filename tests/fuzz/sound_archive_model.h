// An in-memory model of the sound archive append, written straight from the archive's rules and
// independently of the code under test, for the differential fuzzers.
#pragma once
#include "sound_archive_format.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

using Bytes = std::vector<unsigned char>;

inline std::uint32_t ModelWord(const Bytes& bytes, std::uint64_t at)
{
    return ReadLittleEndian32(bytes.data() + at);
}

// Returns false where the append must fail or find the identifier (the archive then stays as it
// was); *found tells the identifier apart from a failure.
inline bool ModelAppend(const Bytes& old, std::uint32_t entryId, const Bytes& resource, Bytes* appended,
                        bool* found)
{
    *found = false;
    if (old.size() < 4)
        return false;
    std::int32_t count = static_cast<std::int32_t>(ModelWord(old, 0));
    std::uint64_t indexEnd = 4;
    for (std::int32_t i = 0; i < count; ++i, indexEnd += 12) {
        if (indexEnd + 12 > old.size())
            return false;
        if (ModelWord(old, indexEnd) == entryId) {
            *found = true;
            return false;
        }
    }
    if (count <= 0)
        return false;
    std::uint64_t end = static_cast<std::uint64_t>(ModelWord(old, indexEnd - 8)) + ModelWord(old, indexEnd - 4);
    std::uint64_t newSize = end + 12 + resource.size();
    if (end < indexEnd || end > old.size() || newSize > 0xFFFFFFFFu)
        return false;

    *appended = old;
    appended->resize(std::max<std::uint64_t>(newSize, old.size()));
    unsigned char* out = appended->data();
    WriteLittleEndian32(out, static_cast<std::uint32_t>(count) + 1);
    for (std::uint64_t at = 4; at < indexEnd; at += 12)
        WriteLittleEndian32(out + at + 4, ModelWord(old, at + 4) + 12);
    WriteLittleEndian32(out + indexEnd, entryId);
    WriteLittleEndian32(out + indexEnd + 4, static_cast<std::uint32_t>(end + 12));
    WriteLittleEndian32(out + indexEnd + 8, static_cast<std::uint32_t>(resource.size()));
    std::copy(old.begin() + static_cast<std::ptrdiff_t>(indexEnd), old.begin() + static_cast<std::ptrdiff_t>(end),
              appended->begin() + static_cast<std::ptrdiff_t>(indexEnd + 12));
    std::copy(resource.begin(), resource.end(), appended->begin() + static_cast<std::ptrdiff_t>(end + 12));
    return true;
}
