// The processes that hold files of a run open or mapped, found as fuser finds them: through
// /proc/PID/fd and /proc/PID/maps. A game under Wine or Proton holds its files only inside
// wineserver, with no lock a native tool can see, but its descriptors and mappings show here.
#pragma once
#include <string>
#include <vector>

// One process and the run's files it holds (names as the run spells them).
struct RunHolder {
    long pid = 0;
    std::string command;              // its command line, arguments between spaces
    std::vector<std::string> names;
};

// The processes other than this one that hold any of the existing files that names (relative to
// gameDir, backslashes between components, matched as Windows matches them) lead to, in the
// order of their pids; each process once, with its names in the run's order. Processes whose
// /proc entries can't be read (other users', for a user who isn't root) are not seen.
std::vector<RunHolder> FindRunHolders(const std::string& gameDir, const std::vector<std::string>& names);

// "pid 4242 (wine C:\Varnhold\Varnhold.exe) holds sounds\sounds.mrf and Data\a.dat".
std::string DescribeHolder(const RunHolder& holder);

// The first of names (in the run's order) that any of holders holds.
std::string FirstHeldName(const std::vector<RunHolder>& holders, const std::vector<std::string>& names);
