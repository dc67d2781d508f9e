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

// The entries that an ambiguous name matches, shown: "DIR/SOUNDS.MRF and DIR/sOUNDS.MRF".
std::string DescribeVariants(const NameAmbiguity& ambiguity);
