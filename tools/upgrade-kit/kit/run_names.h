// The names an upgrade run meets below the installation folder, for upgrade-kit check and apply,
// which judge them alike: the sound archives, their temporary names and the payload's files.
#pragma once
#include "native_path.h"
#include "payload_record.h"

#include <string>
#include <vector>

// In the order the run meets them: each archive of the plan, then its temporary name, then the
// payload's files.
std::vector<std::string> NamesOfTheRun(const std::vector<PayloadRecord>& records);

// A name of the run that two entries of gameDir match in different cases, none exactly: which one
// Windows takes is not to be predicted.
struct RunNameAmbiguity {
    std::string name;       // as the run spells it
    std::string variants;   // the entries it matches, shown: "DIR/SOUNDS.MRF and DIR/sOUNDS.MRF"
};

// The look that check and apply share: every ambiguous name of the run (names, in the run's
// order), each set of entries once.
std::vector<RunNameAmbiguity> FindAmbiguousNames(const std::string& gameDir, const std::vector<std::string>& names);

// "A and B: names that differ only in case, which Windows takes for one (name)".
std::string DescribeAmbiguity(const RunNameAmbiguity& ambiguity);

// The target that the program's failure message names when the run fails at name (an archive,
// its temporary name, a folder on the way to one, or the payload's): the first step it stops.
std::string RunStepTargetOfName(const std::string& name);
