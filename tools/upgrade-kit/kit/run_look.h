// The look before a run that check and apply share with the program (installation_rules.h), on
// an installation in a native folder: the plan's rows with the upgrade's recordings, its payload
// image, and the words for what stands in the way.
#pragma once
#include "installation_look_posix.h"

#include <cstdint>
#include <string>
#include <vector>

// The upgrade that a run brings: one recording's size per row of the plan, and the payload image
// as the program carries it (PlanUpgradeRun takes it as the payload step does).
struct RunUpgrade {
    std::vector<std::uint64_t> recordingBytes;
    const unsigned char* image = nullptr;
    std::uint64_t imageSize = 0;
};

// The upgrade of one run from its inputs: the recordings' sizes, one per row of the plan, and the
// payload image as the payload step takes it (none when its size is not positive as a signed
// 32-bit number, as the extractor reads it).
RunUpgrade UpgradeOfTheRun(const std::vector<std::uint64_t>& recordingBytes, const unsigned char* image,
                           std::uint64_t imageSize);

// The verdict on gameDir for a program given an installation folder of folderBytes bytes in its
// code page, changing nothing; report as LookAtUpgradeRun.
Finding LookAtRun(const std::string& gameDir, std::size_t folderBytes, const RunUpgrade& upgrade, NativeRunner runner,
                  void (*report)(void* context, const Finding& finding) = nullptr, void* reportContext = nullptr,
                  RunMeasures* measures = nullptr);

// The program's failure message, as its string table holds it; the step's target follows it.
constexpr char WRITE_ERROR[] = "An error occured while writing files!";

// The target that the finding's step names in the program's failure message: the archive's path,
// or "binary".
std::string StepTargetOf(const Finding& finding);

// One line for a finding: the name it was met at, and why ("Data: a link leads out of the
// installation folder, to /elsewhere/Data").
std::string DescribeFinding(const std::string& gameDir, const Finding& finding);
