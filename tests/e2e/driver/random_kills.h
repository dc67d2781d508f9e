// Random kills: the upgrade of one demo installation killed at random moments, round after round.
#pragma once
#include <string>

// Runs the upgrade once to its end to learn how long it takes, then rounds times: the upgrade
// killed after a random delay up to that long, run again to its end, and checked as after one
// whole run (no file left over among the checks); the installation is put back after each round.
// Prints each round and a summary; true when every round passed.
bool RunRandomKills(const std::string& program, const std::string& install, int rounds,
                    unsigned seed);
