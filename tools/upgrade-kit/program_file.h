// A built VarnholdUpgrade.exe as upgrade-kit's inspect, extract and apply read it: the file read
// whole, its resource directory, and the resources the upgrade takes from it, found by the plan.
#pragma once
#include "carried_checksums.h"
#include "pe_resource.h"
#include "upgrade_plan.h"

#include <cstddef>
#include <string>
#include <vector>

// The resource type of the recordings, and the payload's as the program looks them up.
extern const char RECORDING_TYPE_NAME[];
extern const unsigned PAYLOAD_RESOURCE_ID;

struct ProgramResource {
    PeStatus status;        // Ok, NotFound, or the damage met on the way to it
    PeResource resource;    // when Ok
};

struct ProgramContents {
    std::vector<unsigned char> file;
    PeImage image;
    ProgramResource recordings[UPGRADE_PLAN_MAX_STEPS];  // one per row of UpgradePlan
    ProgramResource payload;
};

// Reads the program at path and looks up its recordings and payload. False with *error (naming
// path and the reason) when the file can't be read or is no Windows program with resources.
bool LoadProgram(const char* path, ProgramContents* program, std::string* error);

// The first resource whose lookup met damage in the directory (anything but found or absent),
// with *error naming it and the reason. Commands that write refuse such a program first.
bool FindResourceDamage(const char* path, const ProgramContents& program, std::string* error);

// Each resource the upgrade takes against the program's table of checksums, as the program checks
// them at start-up: one state per row of UpgradePlan, one for the payload.
struct ProgramIntegrity {
    CarriedState recordings[UPGRADE_PLAN_MAX_STEPS];
    CarriedState payload;
};
ProgramIntegrity CheckProgramIntegrity(const ProgramContents& program);

// The first resource that is not intact, with *error naming path, it and the reason. The program
// would refuse to run; commands that write refuse it too.
bool FindIntegrityDamage(const char* path, const ProgramContents& program, std::string* error);

// The size of the program's Authenticode signature (the security directory, which names bytes
// after the sections), 0 when it has none.
std::uint32_t SignatureBytes(const ProgramContents& program);

// "WAVE 250", "BINARY 261": how messages name a resource.
std::string RecordingLabel(const SoundStep& step);
std::string PayloadLabel();
