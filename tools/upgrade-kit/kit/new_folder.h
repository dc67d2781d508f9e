// The folder that a writing command fills: new or empty when the command starts, and emptied
// again (and removed, with the parents the command made) when the command fails, so that a
// failed command never leaves a partial tree or mixes its files with someone else's.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

class NewFolder {
public:
    // Makes dir (and its missing parents) or takes it when it is an empty folder. False, with
    // "DIR: reason" in error, for anything else: a folder that holds something ("not empty: it
    // holds NAME"), a file, a folder that can't be made (the system's reason).
    bool Open(const std::string& dir, std::string* error);
    // Removes everything under the folder, then the folders that Open made, and says so for the
    // command's message ("nothing was left in DIR", "DIR was removed again"). For a failed
    // command: whatever stands in the folder was written by it.
    std::string Discard();

private:
    std::filesystem::path dir_;
    std::vector<std::filesystem::path> made_;  // outermost first
};

