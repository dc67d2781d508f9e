// The look before a run, for check and apply: see run_look.h.
#include "run_look.h"

#include "payload_rules.h"
#include "upgrade_plan.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>

// Joins the plan of an upgrade to the look at an installation, and puts what the look finds into
// words. UpgradeOfTheRun gathers the inputs; LookAtRun plans them into its local steps array and
// hands the plan, the runner and the report callback to LookAtNativeInstallation. The Finding that
// comes back is what StepTargetOf and DescribeFinding turn into text. No state is kept between
// calls.
Finding LookAtRun(const std::string& gameDir, std::size_t folderBytes, const RunUpgrade& upgrade, NativeRunner runner,
                  void (*report)(void* context, const Finding& finding), void* reportContext, RunMeasures* measures)
{
    RunSoundStep steps[UPGRADE_PLAN_MAX_STEPS];
    UpgradeRun run = PlanUpgradeRun(upgrade.recordingBytes.data(), upgrade.recordingBytes.size(), upgrade.image,
                                    upgrade.imageSize, folderBytes, steps);
    return LookAtNativeInstallation(gameDir, run, runner, report, reportContext, measures);
}

RunUpgrade UpgradeOfTheRun(const std::vector<std::uint64_t>& recordingBytes, const unsigned char* image,
                           std::uint64_t imageSize)
{
    RunUpgrade upgrade;
    upgrade.recordingBytes = recordingBytes;
    // Image and size are set together or stay null and 0, so the plan never gets a size without an
    // image.
    if (image != nullptr && PayloadImageIsWritten(imageSize)) {
        upgrade.image = image;
        upgrade.imageSize = imageSize;
    }
    return upgrade;
}

std::string StepTargetOf(const Finding& finding)
{
    return PlanStepTarget(finding.step);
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
    // A shortage counted in files is told in files, and otherwise in bytes: freeFiles 3 and
    // neededFiles 112 give "room for 3 more files on its volume, 112 made there". Two numbers of
    // 20 digits still fit either buffer.
    if (finding.obstacle == Obstacle::NotEnoughSpace && finding.neededFiles > 0) {
        char figures[128];
        std::snprintf(figures, sizeof figures, " (room for %" PRIu64 " more files on its volume, %" PRIu64
                      " made there)", finding.freeFiles, finding.neededFiles);
        text += figures;
    } else if (finding.obstacle == Obstacle::NotEnoughSpace) {
        char figures[96];
        std::snprintf(figures, sizeof figures, " (%" PRIu64 " bytes free, %" PRIu64 " needed here)",
                      finding.freeBytes, finding.neededBytes);
        text += figures;
    }
    return text;
}
