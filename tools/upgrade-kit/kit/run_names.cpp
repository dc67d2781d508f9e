// The names an upgrade run meets below the installation folder: see run_names.h.
#include "run_names.h"

#include "payload_rules.h"
#include "sound_archive_file.h"
#include "upgrade_plan.h"

std::vector<std::string> NamesOfTheRun(const std::vector<PayloadRecord>& records)
{
    std::vector<std::string> names;
    for (std::size_t i = 0; i < UpgradePlanSteps; ++i) {
        names.push_back(UpgradePlan[i].archivePath);
        char temporary[PAYLOAD_NAME_BYTES];
        if (TemporaryPathOf(UpgradePlan[i].archivePath, temporary, sizeof temporary))
            names.push_back(temporary);
    }
    for (const PayloadRecord& record : records)
        names.push_back(record.name);
    return names;
}

std::string DescribeVariants(const NameAmbiguity& ambiguity)
{
    std::string variants;
    for (const std::string& variant : ambiguity.variants)
        variants += (variants.empty() ? "" : " and ") + ShowName(ambiguity.folder + variant);
    return variants;
}
