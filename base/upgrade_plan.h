// Which recording goes into which sound archive under which identifier, and what follows.
#pragma once
#include <cstddef>
#include <cstdint>

struct SoundStep {
    std::uint16_t resourceId;   // a resource of type SOUND_RESOURCE_TYPE
    const char* archivePath;    // relative to the installation folder
    std::uint32_t entryId;      // the recording's identifier in the archive
};

// The plan's rows never exceed this many, so that a run can keep one request per row on the stack.
constexpr std::size_t UPGRADE_PLAN_MAX_STEPS = 16;

extern const SoundStep UpgradePlan[];
extern const std::size_t UpgradePlanSteps;

// The resource type of the plan's recordings, which the upgrade appends and the start-up check
// checks.
extern const char SOUND_RESOURCE_TYPE[];

// The payload step that follows the plan: its resource type is also its target in messages.
extern const char PAYLOAD_TYPE_NAME[];

// What each recording of the plan is, as the ones that ship: uncompressed PCM, one channel, at
// UPGRADE_RECORDING_SAMPLE_RATE, with the width and size below. Nothing in the program depends on
// it; the tools make their samples by it and warn about recordings that differ from it.
struct RecordingShape {
    std::uint16_t resourceId;
    std::uint32_t shippedBytes;
    std::uint16_t bitsPerSample;
};

constexpr std::uint32_t UPGRADE_RECORDING_SAMPLE_RATE = 22050;
constexpr std::uint16_t UPGRADE_RECORDING_CHANNELS = 1;

// One per row of the plan, in the plan's order.
extern const RecordingShape UpgradeRecordings[];

// The shape of the plan's recording resourceId; null when the plan has none.
const RecordingShape* FindRecordingShape(unsigned resourceId);
