// A built VarnholdUpgrade.exe read for upgrade-kit: see program_file.h.
#include "program_file.h"

#include "little_endian.h"

#include "resource.h"

#include "kit_files.h"
#include "payload_rules.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const char RECORDING_TYPE_NAME[] = "WAVE";
const unsigned PAYLOAD_RESOURCE_ID = IDR_PAYLOAD;

namespace {

// Keeps the lookup's status beside the resource instead of failing, so that each caller decides
// what absence or damage means to it. Until the lookup succeeds the resource is null with size 0.
ProgramResource LookUp(const PeImage& image, const char* typeName, unsigned id)
{
    ProgramResource found = {PeStatus::NotFound, {nullptr, 0, 0, 0}};
    found.status = FindPeResource(image, PeResourceType{typeName, 0}, static_cast<std::uint16_t>(id),
                                  &found.resource);
    return found;
}

// A table or resource that was not found, or was damaged, is passed on as a null pointer with size
// 0, so the verdict on every combination is left to CheckCarriedResource.
CarriedState CheckOne(const PeResource* table, CarriedKind kind, unsigned id, const ProgramResource& found)
{
    const PeResource* resource = found.status == PeStatus::Ok ? &found.resource : nullptr;
    return CheckCarriedResource(table != nullptr ? table->data : nullptr, table != nullptr ? table->size : 0, kind,
                                static_cast<std::uint16_t>(id), resource != nullptr ? resource->data : nullptr,
                                resource != nullptr ? resource->size : 0);
}

// Absence is no damage: FindResourceDamage lets a missing resource through, and CheckProgramWhole
// refuses it in a step of its own.
bool IsDamage(PeStatus status)
{
    return status != PeStatus::Ok && status != PeStatus::NotFound;
}

}  // namespace

bool ProgramFile::Open(const char* path, std::string* error)
{
    int fd;
    std::uint64_t size;
    // The message's ending is compared over 20 characters, the length of "a folder, not a file".
    // The size test comes first because size() - 20 is unsigned and would wrap on a shorter
    // message. If the wording of OpenRegularFile changes, these two cases must change with it.
    if (!OpenRegularFile(path, &fd, &size, error)) {
        // What a program is not, in the words the commands have always used.
        if (error->size() > 20 && error->compare(error->size() - 20, 20, "a folder, not a file") == 0)
            *error = ShowName(path) + ": a folder, not a program";
        else if (error->find(": not a regular file") != std::string::npos)
            *error += ", not a program";
        return false;
    }
    bool read = ReadOpenFile(path, fd, size, &bytes_, error);
    // Closed whether or not the read succeeded; from here on only the bytes in memory are used.
    close(fd);
    return read;
}

// A missing or damaged resource does not fail the load: it is recorded in that resource's status,
// for FindResourceDamage and CheckProgramWhole to judge. Only an unreadable file or an image that
// ReadPeImage rejects returns false.
bool LoadProgram(const char* path, ProgramContents* program, std::string* error)
{
    if (!program->file.Open(path, error))
        return false;
    PeStatus status = ReadPeImage(program->file.data(), program->file.size(), &program->image);
    if (status != PeStatus::Ok) {
        *error = std::string(path) + ": " + DescribePeStatus(status);
        return false;
    }
    // Fills only the rows that the plan has; entries of the array from UpgradePlanSteps on are not
    // set and must not be read.
    for (std::size_t i = 0; i < UpgradePlanSteps; ++i)
        program->recordings[i] = LookUp(program->image, RECORDING_TYPE_NAME, UpgradePlan[i].resourceId);
    program->payload = LookUp(program->image, PAYLOAD_TYPE_NAME, PAYLOAD_RESOURCE_ID);
    return true;
}

bool StartsAsProgram(const char* path)
{
    int fd;
    std::uint64_t size;
    std::string problem;
    if (!OpenRegularFile(path, &fd, &size, &problem))
        return false;
    char start[2] = {0, 0};
    // A file shorter than two bytes makes pread return less than 2, and so counts as no program.
    bool program = pread(fd, start, 2, 0) == 2 && start[0] == 'M' && start[1] == 'Z';
    close(fd);
    return program;
}

// Returns true when there is damage, the opposite sense of the Check functions. Recordings are
// looked at in plan order, then the payload, and error is left untouched when nothing is found.
bool FindResourceDamage(const char* path, const ProgramContents& program, std::string* error)
{
    for (std::size_t i = 0; i < UpgradePlanSteps; ++i) {
        if (IsDamage(program.recordings[i].status)) {
            *error = std::string(path) + ": " + RecordingLabel(UpgradePlan[i]) + ": " +
                     DescribePeStatus(program.recordings[i].status);
            return true;
        }
    }
    if (IsDamage(program.payload.status)) {
        *error = std::string(path) + ": " + PayloadLabel() + ": " + DescribePeStatus(program.payload.status);
        return true;
    }
    return false;
}

bool CheckProgramPayload(const char* path, const ProgramContents& program, std::vector<PayloadRecord>* records,
                         std::string* error)
{
    // Cleared first, so that a program without a payload hands back no records from an earlier
    // call.
    records->clear();
    // Any status but Ok passes here, damage included, so a caller that must refuse damage asks
    // FindResourceDamage first, as CheckProgramWhole does.
    if (program.payload.status != PeStatus::Ok)
        return true;
    std::string fault;
    if (CheckPayloadImage(program.payload.resource.data, program.payload.resource.size, records, &fault))
        return true;
    *error = std::string(path) + ": " + PayloadLabel() + ": malformed at " + fault;
    return false;
}

bool CheckProgramWhole(const char* path, const ProgramContents& program, std::vector<PayloadRecord>* records,
                       std::string* error)
{
    if (FindResourceDamage(path, program, error))
        return false;
    // Damage has been ruled out above, so a status other than Ok can only be NotFound here and in
    // the payload's test below. Damage anywhere is thus reported ahead of a missing resource.
    for (std::size_t i = 0; i < UpgradePlanSteps; ++i) {
        if (program.recordings[i].status != PeStatus::Ok) {
            *error = std::string(path) + ": " + RecordingLabel(UpgradePlan[i]) + ": " +
                     DescribePeStatus(program.recordings[i].status);
            return false;
        }
    }
    if (program.payload.status != PeStatus::Ok) {
        *error = std::string(path) + ": " + PayloadLabel() + ": " + DescribePeStatus(program.payload.status);
        return false;
    }
    // The checksums and the seal are looked at only once the payload is well formed, so a
    // malformed payload is reported with its offset rather than as a mismatch.
    return CheckProgramPayload(path, program, records, error) && !FindIntegrityDamage(path, program, error);
}

ProgramIntegrity CheckProgramIntegrity(const ProgramContents& program)
{
    // The table of checksums is itself a resource of the program. When its lookup fails, found is
    // null and each resource is checked without a table.
    ProgramResource table = LookUp(program.image, CHECKSUM_TYPE_NAME, IDR_CHECKSUMS);
    const PeResource* found = table.status == PeStatus::Ok ? &table.resource : nullptr;
    ProgramIntegrity integrity;
    for (std::size_t i = 0; i < UpgradePlanSteps; ++i)
        integrity.recordings[i] = CheckOne(found, CarriedKind::Recording, UpgradePlan[i].resourceId, program.recordings[i]);
    integrity.payload = CheckOne(found, CarriedKind::Payload, PAYLOAD_RESOURCE_ID, program.payload);
    // The seal is taken over the file's whole bytes, not over the resources found in it.
    integrity.file = CheckProgramSeal(program.file.data(), program.file.size());
    return integrity;
}

namespace {

// Takes a finished ProgramIntegrity, so that FindIntegrityDamage, which needs the seal's state as
// well, computes everything once.
bool FindCarriedDamageIn(const char* path, const ProgramIntegrity& integrity, std::string* error)
{
    for (std::size_t i = 0; i < UpgradePlanSteps; ++i) {
        if (integrity.recordings[i] != CarriedState::Intact) {
            *error = std::string(path) + ": " + RecordingLabel(UpgradePlan[i]) + ": " +
                     DescribeCarriedState(integrity.recordings[i]);
            return true;
        }
    }
    if (integrity.payload != CarriedState::Intact) {
        *error = std::string(path) + ": " + PayloadLabel() + ": " + DescribeCarriedState(integrity.payload);
        return true;
    }
    return false;
}

}  // namespace

bool FindCarriedDamage(const char* path, const ProgramContents& program, std::string* error)
{
    return FindCarriedDamageIn(path, CheckProgramIntegrity(program), error);
}

bool FindIntegrityDamage(const char* path, const ProgramContents& program, std::string* error)
{
    ProgramIntegrity integrity = CheckProgramIntegrity(program);
    // Carried resources come before the seal, so that the message names the damaged part where one
    // is known, and the whole file only when every part is intact.
    if (FindCarriedDamageIn(path, integrity, error))
        return true;
    if (integrity.file != SealState::Intact) {
        *error = std::string(path) + ": " + DescribeSealState(integrity.file);
        return true;
    }
    return false;
}

// The security directory is the fifth data directory; its "RVA" is a file offset. The headers
// were read whole by ReadPeImage, so they lie in the file; the directory's bytes are checked.
std::uint32_t SignatureBytes(const ProgramContents& program)
{
    const unsigned char* file = program.file.data();
    std::uint64_t fileBytes = program.file.size();
    // The field at 0x3C holds the offset of the PE signature; 4 bytes of signature and 20 of file
    // header lie between it and the optional header, hence 24.
    std::uint64_t optionalHeader = static_cast<std::uint64_t>(ReadLittleEndian32(file + 0x3C)) + 24;
    // The number of data directories stands 92 bytes into a PE32 optional header and 108 into a
    // PE32+ one, whose address and size fields are wider.
    std::uint64_t countAt = optionalHeader + (program.image.pe32Plus ? 108 : 92);
    const std::uint32_t SECURITY_DIRECTORY = 4;
    // Entries of 8 bytes follow the 4-byte count, so the entry with index 4 lies 36 bytes past
    // countAt: 128 into a PE32 optional header, 144 into a PE32+ one.
    std::uint64_t entry = countAt + 4 + 8 * SECURITY_DIRECTORY;
    // The entry must end before the section table begins. That test comes first, since it also
    // shows that countAt lies within the headers before the count is read.
    if (entry + 8 > program.image.sectionTable || ReadLittleEndian32(file + countAt) <= SECURITY_DIRECTORY)
        return 0;
    // Held in 64 bits, so that offset + size can't wrap for any two 32-bit values; a signature
    // reaching past the end of the file counts as none.
    std::uint64_t offset = ReadLittleEndian32(file + entry);
    std::uint32_t size = ReadLittleEndian32(file + entry + 4);
    return size > 0 && offset + size <= fileBytes ? size : 0;
}

std::string RecordingLabel(const SoundStep& step)
{
    return std::string(RECORDING_TYPE_NAME) + " " + std::to_string(step.resourceId);
}

std::string PayloadLabel()
{
    return "BINARY " + std::to_string(PAYLOAD_RESOURCE_ID);
}
