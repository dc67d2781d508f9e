// Words of the player's commands: see report_words.h.
#include "report_words.h"

#include <cinttypes>
#include <cstdio>

std::string BytesWithUnit(std::uint64_t bytes)
{
    std::string digits = std::to_string(bytes);
    // Works from the right, so a comma never shifts a place still to come: 37888000 gets one at 5,
    // then at 2, giving 37,888,000.
    for (std::size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits + (bytes == 1 ? " byte" : " bytes") + InUnits(bytes);
}

std::string InUnits(std::uint64_t bytes)
{
    const char* units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    if (bytes < 1024)
        return "";
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    // The second test stops at the last unit. 37888000 is 37000 KiB, divided once more to 36.1
    // MiB.
    while (value >= 1024 && unit + 1 < sizeof units / sizeof units[0]) {
        value /= 1024;
        ++unit;
    }
    char shown[32];
    std::snprintf(shown, sizeof shown, " (%.1f %s)", value, units[unit]);
    return shown;
}

std::string DamagedCopy(const std::string& detail)
{
    return "this copy of the upgrade is damaged: download it again (" + detail + ")";
}
