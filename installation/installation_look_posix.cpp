// The look before a run on a native folder: see installation_look_posix.h. Each name is found as
// Windows finds it (without regard to case); a folder is resolved (realpath) once per run of
// records in it, and compared with the installation folder's own resolved path.
#include "installation_look_posix.h"
#include "installation_volumes.h"
#include "native_path.h"
#include "sound_archive_format.h"

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {

const char FREE_BYTES_VARIABLE[] = "UPGRADE_KIT_FREE_BYTES";

struct NativeLook {
    std::string gameDir;
    std::string resolvedGameDir;
    NativeRunner runner;
    std::vector<unsigned char> index;   // the last archive's count and index
};

std::string Resolved(const std::string& path)
{
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        return "";
    std::string text = resolved;
    std::free(resolved);
    return text;
}

bool SameBytes(const char* a, const char* b, std::size_t length)
{
    return std::memcmp(a, b, length) == 0;
}

bool LeadsOut(const NativeLook& look, const std::string& native)
{
    std::string resolved = Resolved(native);
    const std::string& folder = look.resolvedGameDir == "/" ? std::string() : look.resolvedGameDir;
    return resolved.empty() || look.resolvedGameDir.empty() ||
           !LiesUnder(resolved.c_str(), resolved.size(), folder.c_str(), folder.size(), '/', SameBytes);
}

// Whether the run may write what status describes: the player meets the owner's write bit (also
// when check runs as root); apply meets what the system lets it do.
bool MayWrite(const NativeLook& look, const std::string& native, const struct stat& status)
{
    if (look.runner == NativeRunner::ProgramUnderWine)
        return (status.st_mode & S_IWUSR) != 0;
    return access(native.c_str(), W_OK) == 0;
}

// The file at native (a link followed) opened for reading only once a handle that opens nothing
// (O_PATH) has shown it to be a regular file: a FIFO or a device put there since the look's stat
// is never opened. -1 otherwise.
int OpenRegularFile(const std::string& native)
{
    int handle = open(native.c_str(), O_PATH | O_CLOEXEC);
    struct stat status;
    if (handle < 0)
        return -1;
    int descriptor = -1;
    if (fstat(handle, &status) == 0 && S_ISREG(status.st_mode)) {
        char name[40];
        std::snprintf(name, sizeof name, "/proc/self/fd/%d", handle);
        descriptor = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }
    close(handle);
    return descriptor;
}

// The count and the index, as far as the file holds them; nothing past them is read.
void ReadArchiveIndex(NativeLook* look, const std::string& native, std::uint64_t fileBytes)
{
    look->index.clear();
    int descriptor = OpenRegularFile(native);
    if (descriptor < 0)
        return;
    unsigned char count[SOUND_COUNT_BYTES];
    if (read(descriptor, count, sizeof count) == static_cast<ssize_t>(sizeof count)) {
        std::uint64_t indexEnd = SoundIndexEnd(static_cast<std::int32_t>(ReadLittleEndian32(count)));
        std::uint64_t bytes = indexEnd < fileBytes ? indexEnd : fileBytes;
        look->index.assign(count, count + sizeof count);
        look->index.resize(static_cast<std::size_t>(bytes < SOUND_COUNT_BYTES ? SOUND_COUNT_BYTES : bytes));
        std::size_t at = SOUND_COUNT_BYTES;
        while (at < look->index.size()) {
            ssize_t got = read(descriptor, look->index.data() + at, look->index.size() - at);
            if (got <= 0)
                break;
            at += static_cast<std::size_t>(got);
        }
        look->index.resize(at);
    }
    close(descriptor);
}

// The leading part of name that leads out: the first of its folders, from the top, whose
// resolved path lies outside; the whole name when none of them can tell.
std::size_t LinkLengthOf(const NativeLook& look, const char* name)
{
    std::size_t length = std::strlen(name);
    for (std::size_t end = 1; end <= length; ++end) {
        if (end < length && name[end] != '\\')
            continue;
        std::string part(name, end), native;
        if (NativePathUnder(look.gameDir, part.c_str(), &native) && LeadsOut(look, native))
            return end;
    }
    return length;
}

void LookAtFolder(const NativeLook& look, const char* name, const std::string& native, NameFacts* facts)
{
    struct stat status;
    if (stat(native.c_str(), &status) != 0) {
        // A link that leads nowhere is a name all the same, in the way of a folder made there.
        struct stat link;
        facts->kind = lstat(native.c_str(), &link) == 0 ? StandingKind::Other : StandingKind::Nothing;
        return;
    }
    if (!S_ISDIR(status.st_mode)) {
        facts->kind = StandingKind::File;
        return;
    }
    facts->kind = StandingKind::Folder;
    facts->leadsOut = name[0] != '\0' && LeadsOut(look, native);
    if (facts->leadsOut)
        facts->linkLength = LinkLengthOf(look, name);
    facts->usable = MayWrite(look, native, status);
}

void LookAtArchive(NativeLook* look, const std::string& native, NameFacts* facts)
{
    struct stat status;
    if (stat(native.c_str(), &status) != 0) {
        facts->kind = StandingKind::Nothing;
        return;
    }
    if (!S_ISREG(status.st_mode)) {
        facts->kind = S_ISDIR(status.st_mode) ? StandingKind::Folder : StandingKind::Other;
        return;
    }
    facts->kind = StandingKind::File;
    facts->bytes = static_cast<std::uint64_t>(status.st_size);
    facts->leadsOut = LeadsOut(*look, native);
    facts->usable = MayWrite(*look, native, status);
    ReadArchiveIndex(look, native, facts->bytes);
    facts->index = look->index.data();
    facts->indexBytes = look->index.size();
}

// A name that is removed or written over: as itself, a link not followed.
void LookAtFileName(const NativeLook& look, const std::string& native, NameRole role, NameFacts* facts)
{
    struct stat status;
    if (lstat(native.c_str(), &status) != 0) {
        facts->kind = StandingKind::Nothing;
        return;
    }
    bool apply = look.runner == NativeRunner::Apply;
    if (S_ISLNK(status.st_mode)) {
        facts->kind = apply ? StandingKind::Link : StandingKind::Other;
    } else if (S_ISDIR(status.st_mode)) {
        facts->kind = StandingKind::Folder;
    } else if (S_ISREG(status.st_mode)) {
        facts->kind = StandingKind::File;
        facts->bytes = static_cast<std::uint64_t>(status.st_size);
        facts->usable = MayWrite(look, native, status);
    } else {
        // apply removes a FIFO at a temporary name without opening it; the program under Wine
        // takes only a plain file there, and no write opens one at a payload file's name.
        facts->kind = apply && role == NameRole::TemporaryName ? StandingKind::Link : StandingKind::Other;
    }
}

void Look(void* context, const char* name, NameRole role, NameFacts* facts)
{
    NativeLook* look = static_cast<NativeLook*>(context);
    std::string native = look->gameDir;
    if (name[0] != '\0' && !NativePathUnder(look->gameDir, name, &native)) {
        facts->kind = StandingKind::Nothing;
        return;
    }
    switch (role) {
    case NameRole::Folder: LookAtFolder(*look, name, native, facts); return;
    case NameRole::Archive: LookAtArchive(look, native, facts); return;
    case NameRole::TemporaryName:
    case NameRole::PayloadFile: LookAtFileName(*look, native, role, facts); return;
    }
}

VolumeFacts VolumeOf(const std::string& gameDir)
{
    VolumeFacts volume;
    struct statvfs status;
    bool measured = statvfs(gameDir.c_str(), &status) == 0;
    if (measured) {
        volume.known = true;
        volume.freeBytes = static_cast<std::uint64_t>(status.f_bavail) * status.f_frsize;
        volume.clusterBytes = status.f_bsize > 0 ? status.f_bsize : 1;
    }
    if (const char* given = std::getenv(FREE_BYTES_VARIABLE)) {
        volume.known = true;
        volume.freeBytes = std::strtoull(given, nullptr, 10);
    }
    return volume;
}

// The volume a file or folder made in the named folder lands on: that folder's, or where it is
// missing, the nearest folder's above it, measured through the folder opened (fstatvfs), so that
// a mount point on the way counts as the volume it is.
void VolumeOfFolder(void* context, const char* name, VolumeAt* volume)
{
    const NativeLook* look = static_cast<const NativeLook*>(context);
    std::string native = look->gameDir;
    if (name[0] != '\0' && !NativePathUnder(look->gameDir, name, &native))
        return;
    const std::string top = look->gameDir;
    int folder = -1;
    for (;;) {
        folder = open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0 || native.size() <= top.size())
            break;
        std::size_t slash = native.find_last_of('/');
        if (slash == std::string::npos || slash < top.size())
            native = top;
        else
            native.erase(slash);
    }
    if (folder < 0)
        return;
    struct stat status;
    struct statvfs space;
    if (fstat(folder, &status) == 0 && fstatvfs(folder, &space) == 0) {
        volume->known = true;
        volume->id = static_cast<std::uint64_t>(status.st_dev);
        volume->freeBytes = static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
        volume->clusterBytes = space.f_bsize > 0 ? space.f_bsize : 1;
        // A file system that keeps no count of its files (f_files 0) takes as many as it has room for.
        volume->filesKnown = space.f_files > 0;
        volume->freeFiles = static_cast<std::uint64_t>(space.f_favail);
    }
    close(folder);
}

bool ArchiveBytes(void* context, const char* name, std::uint64_t* bytes)
{
    const NativeLook* look = static_cast<const NativeLook*>(context);
    std::string native;
    struct stat status;
    if (!NativePathUnder(look->gameDir, name, &native) || stat(native.c_str(), &status) != 0 ||
        !S_ISREG(status.st_mode))
        return false;
    *bytes = static_cast<std::uint64_t>(status.st_size);
    return true;
}

}  // namespace

Finding LookAtNativeInstallation(const std::string& gameDir, const UpgradeRun& run, NativeRunner runner,
                                 void (*report)(void* context, const Finding& finding), void* reportContext,
                                 RunMeasures* measures)
{
    NativeLook look = {gameDir, Resolved(gameDir), runner, {}};
    InstallationEdge edge = {&look, Look};
    // Which recordings each archive holds already, for the volumes' measure: the caller's flags,
    // or flags of this look's own.
    RunMeasures own;
    RunMeasures* measured = measures != nullptr ? measures : &own;
    std::unique_ptr<bool[]> flags(new bool[run.stepCount + 1]());
    bool* present = measured->alreadyPresent;
    if (present == nullptr)
        measured->alreadyPresent = flags.get();
    Finding finding = LookAtUpgradeRun(run, edge, VolumeOf(gameDir), report, reportContext, measured);
    const bool* alreadyPresent = measured->alreadyPresent;
    if (finding.obstacle != Obstacle::None && report == nullptr) {
        measured->alreadyPresent = present;
        return finding;
    }
    VolumeEdge volumes = {&look, VolumeOfFolder, ArchiveBytes};
    Finding short_ = LookAtRunVolumes(run, edge, volumes, alreadyPresent, report, reportContext);
    measured->alreadyPresent = present;
    return finding.obstacle != Obstacle::None ? finding : short_;
}

std::string ResolvedNativeFolder(const std::string& gameDir, const char* name)
{
    std::string native = gameDir;
    if (name[0] != '\0' && !NativePathUnder(gameDir, name, &native))
        return "";
    return Resolved(native);
}
