// Rules over a payload image as a whole, for the tools that build and check one: every record
// whole and named as the packer names files, no two names that Windows would take for one
// another, and the folders an installation must hold beforehand because the extractor creates
// only a file's own folder. The program checks each name on its own (CheckPayloadName) as it
// writes it; the rules over the whole image are the tools'.
#pragma once
#include "payload_record.h"

#include <cstdint>
#include <string>
#include <vector>

// Why two names of one image clash on Windows, which compares names without regard to case.
enum class PayloadClashKind {
    None,
    SameName,       // the same name twice: the second file overwrites the first
    CaseOnly,       // two files whose names differ only in case: one overwrites the other
    FileAndFolder,  // a file's name is also a folder of another name
    FolderCase,     // one folder spelt in two cases: Windows makes them one folder
};

struct PayloadNameClash {
    PayloadClashKind kind;
    std::size_t first;   // positions in the list of names, first < second
    std::size_t second;
};

// Finds the first clash among names, in the order given. False when there is none.
bool FindPayloadNameClash(const std::vector<std::string>& names, PayloadNameClash* clash);

// "Readme.txt and README.TXT: two files whose names differ only in case ...".
std::string DescribePayloadNameClash(const std::vector<std::string>& names,
                                     const PayloadNameClash& clash);

// A name as messages show it: control characters (below 0x20, and 0x7F) as \xNN, so that a
// name can't move the cursor or colour a terminal; everything else as it is.
std::string ShowName(const std::string& name);

// The name with its ASCII letters in lower case: the form in which Windows compares names.
std::string FoldPayloadNameCase(const std::string& name);

// The part of a name before its last backslash; "" for a name without one.
std::string PayloadFolderOf(const std::string& name);

// The folders an installation must already hold for the files named (in the image's order) to
// be written: for each file, the folder above its own folder, unless an earlier file's own
// folder is that folder (the extractor makes a file's own folder when it is missing, and no
// other), and every folder above that one. Sorted, each once.
std::vector<std::string> FoldersToHoldBeforehand(const std::vector<std::string>& names);

// The sound archive of the upgrade's plan that name is, without regard to case, as Windows
// matches it (sounds\sounds.mrf, sounds\German\voices.mrf); null when it is none. The upgrade
// adds its recordings to those archives before it writes the payload, so a payload file of that
// name would overwrite the archive and lose them, on every run.
const char* PlanArchiveNamed(const std::string& name);

// "SOUNDS\sounds.MRF: the sound archive sounds\sounds.mrf, ...": why a payload may not carry it.
std::string DescribePlanArchiveInPayload(const std::string& name, const char* archive);

// The whole image checked before anything of it is used: every record whole by the extractor's
// own bounds, its name field clean (nothing but zeros after the NUL), its name one that
// CheckPayloadName accepts and no archive of the plan, no two names clashing. On success fills records (in stored order);
// on failure fills fault with "offset N: reason" and returns false.
bool CheckPayloadImage(const unsigned char* image, std::uint64_t imageSize,
                       std::vector<PayloadRecord>* records, std::string* fault);
