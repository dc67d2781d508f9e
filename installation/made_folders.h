// The folders a look at a run has counted as made by the run, by name, for the passes over one
// run (the rules' and the volumes'): each folder is made once, whatever the files in it.
#pragma once

#include <cstddef>

struct MadeFolder {
    const char* name;   // the payload name's folder, not terminated there
    std::size_t length;
};

// Zero-initialised to empty; ForgetMadeFolders frees it.
struct MadeFolders {
    MadeFolder* items;
    std::size_t count;
    std::size_t room;
};

// Names compared as the extractor's folders are: ASCII letters without regard to case.
bool SameNameIgnoringAsciiCase(const char* a, const char* b, std::size_t length);

bool IsMadeFolder(const MadeFolders& made, const char* folder, std::size_t length);
// Where there is no memory for one more, the folder is not remembered; each caller says which
// side that errs on.
void RememberMadeFolder(MadeFolders* made, const char* folder, std::size_t length);
void ForgetMadeFolders(MadeFolders* made);
