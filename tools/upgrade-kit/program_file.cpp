// A built VarnholdUpgrade.exe read for upgrade-kit: see program_file.h.
#include "program_file.h"

#include "../../res/resource.h"

#include "payload_rules.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// Maps a program file read-only, parses it as a PE image and looks up the recordings of the
// upgrade plan and the payload by type name and number. LoadProgram must succeed first;
// FindResourceDamage and CheckProgramPayload then judge the statuses it stored. A missing resource
// is kept as a status and not treated as a load failure, so each caller decides whether it
// matters.
const char RECORDING_TYPE_NAME[] = "WAVE";
const unsigned PAYLOAD_RESOURCE_ID = IDR_PAYLOAD;

namespace {

ProgramResource LookUp(const PeImage& image, const char* typeName, unsigned id)
{
    ProgramResource found = {PeStatus::NotFound, {nullptr, 0, 0, 0}};
    found.status = FindPeResource(image, PeResourceType{typeName, 0}, static_cast<std::uint16_t>(id),
                                  &found.resource);
    return found;
}

// NotFound is an answer about a readable image, so only the other failures count as damage.
bool IsDamage(PeStatus status)
{
    return status != PeStatus::Ok && status != PeStatus::NotFound;
}

}  // namespace

MappedFile::~MappedFile()
{
    if (mapping_ != nullptr)
        munmap(mapping_, size_);
}

bool MappedFile::Open(const char* path, std::string* error)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = std::string(path) + ": " + std::strerror(errno);
        return false;
    }
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        // Opening a folder read-only succeeds on POSIX systems, so it is caught here and named as
        // such. S_ISDIR is looked at only if fstat filled in status.
        bool folder = fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
        *error = std::string(path) + ": " + (folder ? "a folder" : "not a regular file") + ", not a program";
        close(fd);
        return false;
    }
    size_ = static_cast<std::size_t>(status.st_size);
    // mmap refuses a length of zero, so an empty file stays unmapped and Open still succeeds;
    // judging it is left to ReadPeImage.
    if (size_ > 0) {
        mapping_ = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapping_ == MAP_FAILED) {
            // MAP_FAILED is not a null pointer, so it is cleared here to keep the destructor from
            // unmapping it. The message is built before close, which could change errno.
            mapping_ = nullptr;
            size_ = 0;
            *error = std::string(path) + ": " + std::strerror(errno);
            close(fd);
            return false;
        }
        bytes_ = static_cast<const unsigned char*>(mapping_);
    }
    // The mapping stays valid after its descriptor is closed.
    close(fd);
    return true;
}

bool LoadProgram(const char* path, ProgramContents* program, std::string* error)
{
    if (!program->file.Open(path, error))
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

// Returns true when damage is found, naming the first case in plan order with the payload last.
// Otherwise error is left untouched.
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

// True with no records also covers a payload that was not found or could not be looked up; telling
// those apart takes the stored status or FindResourceDamage.
bool CheckProgramPayload(const char* path, const ProgramContents& program, std::vector<PayloadRecord>* records,
                         std::string* error)
{
    records->clear();
    if (program.payload.status != PeStatus::Ok)
        return true;
    std::string fault;
    if (CheckPayloadImage(program.payload.resource.data, program.payload.resource.size, records, &fault))
        return true;
    *error = std::string(path) + ": " + PayloadLabel() + ": malformed at " + fault;
    return false;
}

// Resource number 7 would be labelled "WAVE 7".
std::string RecordingLabel(const SoundStep& step)
{
    return std::string(RECORDING_TYPE_NAME) + " " + std::to_string(step.resourceId);
}

std::string PayloadLabel()
{
    return "BINARY " + std::to_string(PAYLOAD_RESOURCE_ID);
}
