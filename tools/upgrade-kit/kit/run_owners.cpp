// The names of a run owned by another user: see run_owners.h.
#include "run_owners.h"

#include "native_path.h"
#include "payload_rules.h"

#include <cerrno>
#include <pwd.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string UserName(uid_t uid)
{
    struct passwd* entry = getpwuid(uid);
    return entry != nullptr ? entry->pw_name : std::to_string(uid);
}

// A name this user may not write, whose owner is someone else: access() answers as the write
// would, for root too (a read-only mount aside, which is not an owner's matter).
bool OwnedByAnother(const std::string& native, struct stat* status)
{
    if (stat(native.c_str(), status) != 0 || status->st_uid == geteuid())
        return false;
    return access(native.c_str(), W_OK) != 0 && errno == EACCES;
}

void Note(const std::string& native, const std::string& name, std::set<std::string>* noted, ForeignOwner* owner)
{
    struct stat status;
    if (!noted->insert(native).second || !OwnedByAnother(native, &status))
        return;
    if (owner->found) {
        ++owner->more;
        return;
    }
    owner->found = true;
    owner->name = name;
    owner->owner = UserName(status.st_uid);
}

bool Exists(const std::string& gameDir, const std::string& name, std::string* native)
{
    struct stat status;
    if (name.empty()) {
        *native = gameDir;
        return true;
    }
    return NativePathUnder(gameDir, name.c_str(), native) && lstat(native->c_str(), &status) == 0;
}

}  // namespace

// What the run writes: each file that stands there, and the folder where a name is made (a
// missing file's nearest folder that exists, and an archive's folder, where its new copy, the
// name ending in '~', is made and moved over it).
ForeignOwner FindForeignOwner(const std::string& gameDir, const std::vector<std::string>& names)
{
    ForeignOwner owner;
    std::set<std::string> noted;
    for (const std::string& name : names) {
        std::string native;
        bool made = name.empty() || name.back() == '~';
        if (!made && Exists(gameDir, name, &native)) {
            Note(native, name, &noted, &owner);
            continue;
        }
        std::string folder = PayloadFolderOf(name);
        while (!folder.empty() && !Exists(gameDir, folder, &native))
            folder = PayloadFolderOf(folder);
        if (Exists(gameDir, folder, &native))
            Note(native, folder, &noted, &owner);
    }
    return owner;
}

std::string DescribeForeignOwner(const std::string& gameDir, const ForeignOwner& owner)
{
    std::string text = (owner.name.empty() ? ShowName(gameDir) : ShowName(owner.name)) + ": owned by " +
                       owner.owner + ": run as its owner, or with sudo";
    if (owner.more > 0)
        text += " (and " + std::to_string(owner.more) + " more files and folders of the run)";
    return text;
}
