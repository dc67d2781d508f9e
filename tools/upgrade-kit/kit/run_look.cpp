// The look before a run, for check and apply: see run_look.h.
#include "run_look.h"

#include "payload_rules.h"
#include "upgrade_plan.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>

Finding LookAtRun(const std::string& gameDir, std::size_t folderBytes, const RunUpgrade& upgrade, NativeRunner runner,
                  void (*report)(void* context, const Finding& finding), void* reportContext, RunMeasures* measures)
{
    std::vector<RunSoundStep> steps;
    for (std::size_t i = 0; i < UpgradePlanSteps; ++i)
        steps.push_back({UpgradePlan[i].archivePath, UpgradePlan[i].entryId,
                         i < upgrade.recordingBytes.size() ? upgrade.recordingBytes[i] : 0});
    UpgradeRun run = {steps.data(), steps.size(), upgrade.image, upgrade.imageSize, folderBytes};
    return LookAtNativeInstallation(gameDir, run, runner, report, reportContext, measures);
}

RunUpgrade UpgradeOfTheRun(const std::vector<std::uint64_t>& recordingBytes, const unsigned char* image,
                           std::uint64_t imageSize)
{
    RunUpgrade upgrade;
    upgrade.recordingBytes = recordingBytes;
    if (image != nullptr && static_cast<std::int32_t>(imageSize) > 0 && imageSize <= INT32_MAX) {
        upgrade.image = image;
        upgrade.imageSize = imageSize;
    }
    return upgrade;
}

std::string StepTargetOf(const Finding& finding)
{
    return finding.step < UpgradePlanSteps ? UpgradePlan[finding.step].archivePath : PAYLOAD_TYPE_NAME;
}

std::string DescribeFinding(const std::string& gameDir, const Finding& finding)
{
    std::string name = finding.name[0] != '\0' ? ShowName(finding.name) : std::string("the payload");
    std::string text = name + ": " + DescribeObstacle(finding.obstacle);
    if (finding.obstacle == Obstacle::LeadsOut) {
        std::string resolved = ResolvedNativeFolder(gameDir, finding.name);
        if (!resolved.empty())
            text += ", to " + ShowName(resolved);
    }
    if (finding.obstacle == Obstacle::NotEnoughSpace) {
        char figures[96];
        std::snprintf(figures, sizeof figures, " (%" PRIu64 " bytes free, %" PRIu64 " needed here)",
                      finding.freeBytes, finding.neededBytes);
        text += figures;
    }
    return text;
}
