// The names one folder holds, listed once for the payload files the look asks about in it (the
// records come folder by folder) where many of them are new, so that a payload file that isn't
// there costs no look of its own, and one that is there no look at its attributes: a look at a
// missing name reads the whole folder again (Windows' file systems search it; Wine reads it for
// the name in another case), so that a folder of new files would be read once per file.
#pragma once
#include <cstddef>
#include <cstdint>

struct FolderNames;

// Null where there is no memory: every name then may stand there.
FolderNames* BeginFolderNames();
void EndFolderNames(FolderNames* names);

// What the folder's list says of a name.
enum class ListedName {
    Missing,    // the folder was listed whole, and holds no such name in any case, nor as the
                // short 8.3 alias of another
    Listed,     // the name as it is spelt: its attributes and length are those listed
    Unknown,    // it may stand there: look at it by itself
};

// What the list of folder (the installation folder followed by the name's folder part) says of
// a file of name there (printable ASCII, as the run's names are). The folder is listed once a few
// of its names have been found missing one by one (NoteNameMissing), on the next ask; until then,
// and for a folder that can't be listed or that holds a name outside ASCII (which the file system
// may take for an ASCII name in another case), every name is Unknown; so is a name found only in
// another case or as an alias.
ListedName LookUpListedName(FolderNames* names, const char* folder, const char* name, std::uint32_t* attributes,
                            std::uint64_t* bytes);

// A name of the folder asked about last, found missing by a look of its own.
void NoteNameMissing(FolderNames* names);
