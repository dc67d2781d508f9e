// Which recording goes into which sound archive under which identifier, and what follows.
#pragma once
#include <cstddef>
#include <cstdint>

struct SoundStep {
    std::uint16_t resourceId;   // a resource of type "WAVE"
    const char* archivePath;    // relative to the installation folder
    std::uint32_t entryId;      // the recording's identifier in the archive
};

// The plan's rows never exceed this many, so that a run can keep one request per row on the stack.
constexpr std::size_t UPGRADE_PLAN_MAX_STEPS = 16;

extern const SoundStep UpgradePlan[];
extern const std::size_t UpgradePlanSteps;

// The payload step that follows the plan: its resource type is also its target in messages.
extern const char PAYLOAD_TYPE_NAME[];
