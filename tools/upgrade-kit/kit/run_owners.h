// The files and folders of a run that the user who runs it may not write because another user
// owns them (an installation of root's, say), found before the run's first change: the look of
// the rules counts them read-only, which tells the player nothing of what to do.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// The first such name met, walking the run's folders from the installation folder down and then
// its existing files, and how many more there are of the same owner.
struct ForeignOwner {
    bool found = false;
    std::string name;      // as the run spells it; "" for the installation folder itself
    std::string owner;     // the owner's user name, or its number
    std::size_t more = 0;  // further names of the run that this user may not write
};

// names relative to gameDir, backslashes between components, as NamesOfTheRun lists them.
ForeignOwner FindForeignOwner(const std::string& gameDir, const std::vector<std::string>& names);

// "sounds\sounds.mrf: owned by root: run as its owner, or with sudo (and 12 more files and
// folders of the run)"; the installation folder by its native path.
std::string DescribeForeignOwner(const std::string& gameDir, const ForeignOwner& owner);
