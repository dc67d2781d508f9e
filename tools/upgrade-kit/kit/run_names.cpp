// The names an upgrade run meets below the installation folder: see run_names.h.
#include "run_names.h"

#include "payload_rules.h"
#include "installation_rules.h"
#include "sound_archive_file.h"
#include "upgrade_plan.h"

#include <set>

// Lists the names a run meets, finds those that several entries match by case, and tells which
// step a failure at a name belongs to. The plan's order rules throughout: NamesOfTheRun gives the
// kind of list that FindAmbiguousNames walks, and RunStepTargetOfName searches the same archives
// and temporary names. An archive for which TemporaryPathOf fails is listed without a temporary
// name.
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

namespace {

std::string DescribeVariants(const NameAmbiguity& ambiguity)
{
    std::string variants;
    for (const std::string& variant : ambiguity.variants)
        variants += (variants.empty() ? "" : " and ") + ShowName(ambiguity.folder + variant);
    return variants;
}

}  // namespace

std::vector<RunNameAmbiguity> FindAmbiguousNames(const std::string& gameDir, const std::vector<std::string>& names)
{
    std::vector<RunNameAmbiguity> found;
    std::set<std::string> told;
    for (const std::string& name : names) {
        NameAmbiguity ambiguity;
        if (!FindNameAmbiguity(gameDir, name.c_str(), &ambiguity))
            continue;
        std::string variants = DescribeVariants(ambiguity);
        // Names that give the same variants text, such as two files below one doubled folder, are
        // reported once, under the first of them.
        if (told.insert(variants).second)
            found.push_back({name, variants});
    }
    return found;
}

std::string DescribeAmbiguity(const RunNameAmbiguity& ambiguity)
{
    return ambiguity.variants + ": names that differ only in case, which Windows takes for one (" +
           ShowName(ambiguity.name) + ")";
}

std::string RunStepTargetOfName(const std::string& name)
{
    std::string folded = FoldPayloadNameCase(name);
    for (std::size_t i = 0; i < UpgradePlanSteps; ++i) {
        std::string archive = FoldPayloadNameCase(UpgradePlan[i].archivePath);
        char temporary[PAYLOAD_NAME_BYTES];
        bool isTemporary = TemporaryPathOf(UpgradePlan[i].archivePath, temporary, sizeof temporary) &&
                           FoldPayloadNameCase(temporary) == folded;
        // An empty name, the installation folder itself, matches at the first step. The added
        // backslash makes the prefix a whole folder: for sounds\sounds.mrf, "sounds" matches and
        // "sound" does not.
        if (folded.empty() || archive == folded || isTemporary || archive.rfind(folded + "\\", 0) == 0)
            return PlanStepTarget(i);
    }
    // A name that meets no archive belongs to the step after the last one, the payload's.
    return PlanStepTarget(UpgradePlanSteps);
}
