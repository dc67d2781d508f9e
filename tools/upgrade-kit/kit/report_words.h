// Words of the player's commands (check, apply, verify) shared between them: sizes as people read
// them, and a damaged program named as the copy of the upgrade it is.
#pragma once
#include <cstdint>
#include <string>

// 37888000 as "37,888,000 bytes (36.1 MiB)"; under 1 KiB as "512 bytes".
std::string BytesWithUnit(std::uint64_t bytes);

// " (36.1 MiB)" for 37888000, "" under 1 KiB: to stand after a number of bytes printed as digits.
std::string InUnits(std::uint64_t bytes);

// A damaged program's detail after what the player should do: "this copy of the upgrade is
// damaged: download it again (PATH: BINARY 261: damaged: ...)".
std::string DamagedCopy(const std::string& detail);
