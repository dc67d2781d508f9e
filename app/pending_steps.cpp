// Placeholders for the sound and payload steps until their subsystems are linked in: both fail.
#include <cstdint>

int AppendSoundEntry(unsigned, const char*, std::uint32_t, const char*)
{
    return 0;
}

int ExtractPayload(unsigned, const char*)
{
    return 0;
}
