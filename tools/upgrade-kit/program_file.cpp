// A built VarnholdUpgrade.exe read for upgrade-kit: see program_file.h.
#include "program_file.h"

#include "../../res/resource.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

const char RECORDING_TYPE_NAME[] = "WAVE";
const unsigned PAYLOAD_RESOURCE_ID = IDR_PAYLOAD;

namespace {

bool ReadWholeProgram(const char* path, std::vector<unsigned char>* bytes, std::string* error)
{
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        *error = std::string(path) + ": " + std::strerror(errno);
        return false;
    }
    unsigned char chunk[1 << 16];
    std::size_t count;
    while ((count = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes->insert(bytes->end(), chunk, chunk + count);
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        *error = std::string(path) + ": could not be read";
    return !failed;
}

ProgramResource LookUp(const PeImage& image, const char* typeName, unsigned id)
{
    ProgramResource found = {PeStatus::NotFound, {nullptr, 0, 0, 0}};
    found.status = FindPeResource(image, PeResourceType{typeName, 0}, static_cast<std::uint16_t>(id),
                                  &found.resource);
    return found;
}

bool IsDamage(PeStatus status)
{
    return status != PeStatus::Ok && status != PeStatus::NotFound;
}

}  // namespace

bool LoadProgram(const char* path, ProgramContents* program, std::string* error)
{
    if (!ReadWholeProgram(path, &program->file, error))
        return false;
    PeStatus status = ReadPeImage(program->file.data(), program->file.size(), &program->image);
    if (status != PeStatus::Ok) {
        *error = std::string(path) + ": " + DescribePeStatus(status);
        return false;
    }
    for (std::size_t i = 0; i < UpgradePlanSteps; ++i)
        program->recordings[i] = LookUp(program->image, RECORDING_TYPE_NAME, UpgradePlan[i].resourceId);
    program->payload = LookUp(program->image, PAYLOAD_TYPE_NAME, PAYLOAD_RESOURCE_ID);
    return true;
}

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

std::string RecordingLabel(const SoundStep& step)
{
    return std::string(RECORDING_TYPE_NAME) + " " + std::to_string(step.resourceId);
}

std::string PayloadLabel()
{
    return "BINARY " + std::to_string(PAYLOAD_RESOURCE_ID);
}
