// Random kills: see random_kills.h. The rounds use the scenarios' own steps, so a round checks
// exactly what the kill scenarios of the table check.
#include "random_kills.h"
#include "installation.h"
#include "scenario.h"
#include "steps.h"

#include <windows.h>

#include <cstdio>
#include <vector>

namespace {

const char WHOLE_RUN_STORY[] =
    "The upgrade of the demo installation, once to its end, to learn how long it takes.";
const char ROUND_STORY[] =
    "The upgrade killed after a random delay, then run again to its end: the installation is as "
    "after one whole run, with no file left over.";

// A small generator of its own, so that a seed names the same delays on every machine.
unsigned NextRandom(unsigned* state)
{
    *state = *state * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after short periods, so the lowest 8 are dropped; 24
    // bits remain.
    return *state >> 8;
}

// The scenario keeps only the pointer from name.c_str(), so the caller's string must outlive it.
// That is why callers pass a named string and not a temporary.
Scenario OnThisScreen(const std::string& name, const char* story, const std::vector<Step>& steps)
{
    return {name.c_str(), GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), story,
            steps};
}

bool PutBack(std::string* why)
{
    if (RestoreFirstState(why))
        return true;
    std::printf("FAILED: the installation can't be put back: %s\n", why->c_str());
    return false;
}

}  // namespace

bool RunRandomKills(const std::string& program, const std::string& install, int rounds,
                    unsigned seed)
{
    std::string why;
    std::printf("random kills: %d rounds, seed %u\n", rounds, seed);
    std::string wholeName = "whole-run";
    // The order matters: the whole run must pass before its duration can bound the delays, and the
    // installation must be put back before the first round starts from it.
    if (!RunScenario(OnThisScreen(wholeName, WHOLE_RUN_STORY, UpgradeOnce()), program, install) ||
        !PutBack(&why))
        return false;
    DWORD longest = MillisecondsToLastOutcome();
    std::printf("the whole upgrade took %lu ms from the last answer to its outcome\n",
                static_cast<unsigned long>(longest));

    std::vector<std::string> results;
    int passed = 0;
    unsigned state = seed;
    for (int round = 1; round <= rounds; ++round) {
        // The remainder covers 0 to longest inclusive: with longest 4000, a draw of 10003 gives
        // 10003 % 4001 = 2001 ms. The added 1 also keeps the divisor from being zero when longest
        // is 0.
        int delay = static_cast<int>(NextRandom(&state) % (longest + 1));
        std::string name = "round-" + std::to_string(round);
        bool held = RunScenario(OnThisScreen(name, ROUND_STORY, KilledUpgradeThenRepeated(delay)),
                                program, install);
        passed += held ? 1 : 0;
        // Noted before the installation is put back, so that the summary still lists this round if
        // that fails and ends the loop. A failed round alone does not end it.
        results.push_back(name + ": killed after " + std::to_string(delay) + " ms: " +
                          (held ? "passed" : "FAILED"));
        if (!PutBack(&why))
            break;
    }
    std::printf("random kills, seed %u:\n", seed);
    for (const std::string& result : results)
        std::printf("  %s\n", result.c_str());
    std::printf("random kills: %d of %d rounds passed\n", passed, rounds);
    // Compared with the rounds asked for, so rounds that were never reached count against the
    // result.
    return passed == rounds;
}
