// The folder that a writing command fills: see new_folder.h.
#include "new_folder.h"
#include "payload_rules.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

// Settles whether the folder is usable before it makes anything. dir_ is set before the checks, so
// Discard belongs only after a true result: after a refusal it would empty the very folder that
// was refused.
bool NewFolder::Open(const std::string& dir, std::string* error)
{
    dir_ = dir;
    made_.clear();
    std::error_code code;
    fs::file_status status = fs::status(dir_, code);
    if (fs::is_directory(status)) {
        fs::directory_iterator first(dir_, code);
        if (code) {
            *error = dir + ": " + code.message();
            return false;
        }
        // An iterator equal to the default one is at its end, so the first entry alone tells a
        // filled folder from an empty one.
        if (first != fs::directory_iterator()) {
            *error = ShowName(dir) + ": not a new or empty folder (it holds " +
                     ShowName(first->path().filename().string()) + "); give a new folder or empty this one";
            return false;
        }
        return true;
    }
    if (fs::exists(status)) {
        *error = dir + ": not a new or empty folder (a file stands there)";
        return false;
    }
    fs::path missing = fs::absolute(dir_, code).lexically_normal();
    // A trailing slash leaves an empty last name after normalising; without this step "a/b/" would
    // put the same folder in made_ twice.
    if (missing.filename().empty())
        missing = missing.parent_path();
    // Noted before create_directories, since afterwards nothing tells new folders from old ones.
    // For /x/a/b with only /x there, made_ becomes /x/a, /x/a/b.
    for (; missing != missing.parent_path() && !fs::exists(missing, code); missing = missing.parent_path())
        made_.insert(made_.begin(), missing);
    fs::create_directories(dir_, code);
    if (code) {
        *error = dir + ": " + code.message();
        // Some of the parents may have been made before the failure; this removes them.
        Discard();
        return false;
    }
    return true;
}

namespace {

// Removes everything inside the open folder, each folder below it opened relative to the one
// above without following a link: a folder swapped for a link meanwhile loses only the link, and
// nothing where it leads is removed.
void RemoveEntriesAt(int folder)
{
    // closedir closes the descriptor that fdopendir took, so the listing gets a duplicate and
    // folder stays open for the removals below.
    int listed = dup(folder);
    DIR* listing = listed >= 0 ? fdopendir(listed) : nullptr;
    if (listing == nullptr) {
        if (listed >= 0)
            close(listed);
        return;
    }
    // The names are collected first, so that nothing is removed while readdir is still walking the
    // folder.
    std::vector<std::string> names;
    while (const dirent* entry = readdir(listing)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(listing);
    for (const std::string& name : names) {
        // Unlinking without a flag takes files and links. EISDIR (Linux) or EPERM (POSIX) means a
        // folder, which goes on to be emptied; an entry failing otherwise is passed over.
        if (unlinkat(folder, name.c_str(), 0) == 0 || (errno != EISDIR && errno != EPERM))
            continue;
        int below = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (below < 0)
            continue;
        RemoveEntriesAt(below);
        close(below);
        unlinkat(folder, name.c_str(), AT_REMOVEDIR);
    }
}

}  // namespace

std::string NewFolder::Discard()
{
    std::error_code code;
    int folder = open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        RemoveEntriesAt(folder);
        close(folder);
    }
    bool made = !made_.empty();
    // Innermost first, because fs::remove takes a folder only when it is empty.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it)
        fs::remove(*it, code);
    made_.clear();
    return made ? ShowName(dir_.string()) + " was removed again" : "nothing was left in " + ShowName(dir_.string());
}
