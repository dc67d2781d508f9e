// A built VarnholdUpgrade.exe as upgrade-kit's inspect, extract, apply and check read it: the file
// read once into memory of the command's own (what is checked is what is written, whatever
// happens to the file meanwhile), its resource directory, and the resources the upgrade takes
// from it, found by the plan.
#pragma once
#include "carried_checksums.h"
#include "program_seal.h"
#include "payload_record.h"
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

// A regular file's bytes, read once into memory of its own, no more than the file's length: a
// size field inside it can make the readers look at no more than that.
class ProgramFile {
public:
    // False with "PATH: reason" in error when path is no regular file, can't be read whole, or
    // changes length while it is read.
    bool Open(const char* path, std::string* error);
    const unsigned char* data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }

private:
    std::vector<unsigned char> bytes_;
};

struct ProgramContents {
    ProgramFile file;
    PeImage image;
    ProgramResource recordings[UPGRADE_PLAN_MAX_STEPS];  // one per row of UpgradePlan
    ProgramResource payload;
};

// Whether the regular file at path begins as a Windows program ("MZ"); a FIFO is never waited
// on. An image may begin with a name like "MZ.txt": what fails to load as a program may still be
// tried as an image.
bool StartsAsProgram(const char* path);

// Reads the program at path and looks up its recordings and payload. False with *error (naming
// path and the reason) when the file can't be read or is no Windows program with resources.
bool LoadProgram(const char* path, ProgramContents* program, std::string* error);

// The first resource whose lookup met damage in the directory (anything but found or absent),
// with *error naming it and the reason. Commands that write refuse such a program first.
bool FindResourceDamage(const char* path, const ProgramContents& program, std::string* error);

// The payload image checked whole by the rules that list and the build apply (CheckPayloadImage),
// before anything else is done with it. False with *error ("PATH: BINARY 261: malformed at offset
// N: reason") when it breaks them; a program without a payload passes with no records.
bool CheckProgramPayload(const char* path, const ProgramContents& program, std::vector<PayloadRecord>* records,
                         std::string* error);

// Everything a command that uses the program needs of it, in this order: no damage in the
// directory, every recording and the payload there, the payload checked whole (its records in
// *records), and every part intact. False with *error naming path and the first fault.
bool CheckProgramWhole(const char* path, const ProgramContents& program, std::vector<PayloadRecord>* records,
                       std::string* error);

// Each resource the upgrade takes against the program's table of checksums, as the program checks
// them at start-up: one state per row of UpgradePlan, one for the payload.
struct ProgramIntegrity {
    CarriedState recordings[UPGRADE_PLAN_MAX_STEPS];
    CarriedState payload;
    SealState file;   // the whole file against its seal
};
ProgramIntegrity CheckProgramIntegrity(const ProgramContents& program);

// The first carried resource that is not intact by the table, with *error naming path, it and the
// reason (the seal aside: what upgrade-kit seal requires before it seals).
bool FindCarriedDamage(const char* path, const ProgramContents& program, std::string* error);

// The first resource that is not intact, or the whole file when it differs from its seal, with
// *error naming path, it and the reason. The program
// would refuse to run; commands that write refuse it too.
bool FindIntegrityDamage(const char* path, const ProgramContents& program, std::string* error);

// The size of the program's Authenticode signature (the security directory, which names bytes
// after the sections), 0 when it has none.
std::uint32_t SignatureBytes(const ProgramContents& program);

// "WAVE 250", "BINARY 261": how messages name a resource.
std::string RecordingLabel(const SoundStep& step);
std::string PayloadLabel();
