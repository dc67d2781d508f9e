// The look at payload files, several at once (Windows). Where the rules ask about a payload file in
// a folder they have judged, the files that follow it in the image in that same folder are looked
// at too, each as the look looks at one file, on a few threads, and kept for the asks that follow:
// under Wine most of a file's look is its own client work (the folder read of a case-insensitive
// lookup), which overlaps across threads. Nothing is looked at in a folder the rules have not
// asked about, so that no file behind a link that leads out is ever opened.
#pragma once
#include "installation_rules.h"

#include <cstdint>

struct PayloadLookAhead;

// Looks at one payload file (installFolder followed directly by name) as the look does; defined by
// the look itself.
void LookAtPayloadFile(const char* installFolder, const char* name, NameFacts* facts);

// For the image the rules walk: null where no threads can be had (Windows XP, no memory), and the
// files are then looked at one by one.
PayloadLookAhead* BeginPayloadLookAhead(const unsigned char* image, std::uint64_t imageSize, const char* installFolder);

// The facts of the payload file installFolder + name, name being a record's name in the image (or
// any other name, which is looked at at once): found among those looked at ahead, or looked at now
// with the files after it in its folder. ahead may be null.
void LookAtPayloadFileAhead(PayloadLookAhead* ahead, const char* installFolder, const char* name, NameFacts* facts);

void EndPayloadLookAhead(PayloadLookAhead* ahead);
