// The upgrade's plan: six recordings into two sound archives, in the order they run.
#include "upgrade_plan.h"

const SoundStep UpgradePlan[] = {
    {250, "sounds\\German\\voices.mrf", 0x10000038},
    {232, "sounds\\sounds.mrf", 0xCA},
    {228, "sounds\\sounds.mrf", 0x01},
    {229, "sounds\\sounds.mrf", 0x6E},
    {230, "sounds\\sounds.mrf", 0x83},
    {231, "sounds\\sounds.mrf", 0xBC},
};

const std::size_t UpgradePlanSteps = sizeof UpgradePlan / sizeof UpgradePlan[0];
static_assert(sizeof UpgradePlan / sizeof UpgradePlan[0] <= UPGRADE_PLAN_MAX_STEPS, "a run keeps one request per row");

const char SOUND_RESOURCE_TYPE[] = "WAVE";
const char PAYLOAD_TYPE_NAME[] = "binary";
