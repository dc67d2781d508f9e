// The folder that a writing command fills: see new_folder.h.
#include "new_folder.h"
#include "payload_rules.h"

#include <system_error>

namespace fs = std::filesystem;

// Prepares a folder for a command to fill and can undo that. Open accepts an empty folder or makes
// a missing one, noting in made_ the folders it has to create, topmost first; Discard empties dir_
// and then removes those. Discard deletes whatever dir_ holds, and Open sets dir_ before checking
// it, so call Discard only after Open has returned true.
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
    // A trailing slash leaves an empty last component, which would list the same folder twice.
    if (missing.filename().empty())
        missing = missing.parent_path();
    // With only /srv there, /srv/a/b gives made_ as /srv/a, /srv/a/b.
    for (; missing != missing.parent_path() && !fs::exists(missing, code); missing = missing.parent_path())
        made_.insert(made_.begin(), missing);
    fs::create_directories(dir_, code);
    if (code) {
        *error = dir + ": " + code.message();
        Discard();
        return false;
    }
    return true;
}

std::string NewFolder::Discard()
{
    std::error_code code;
    // Listed first, so that nothing is removed under a running iterator.
    std::vector<fs::path> written;
    for (fs::directory_iterator it(dir_, code), end; !code && it != end; it.increment(code))
        written.push_back(it->path());
    for (const fs::path& path : written)
        fs::remove_all(path, code);
    bool made = !made_.empty();
    // Deepest first, since fs::remove takes a folder only when it is empty.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it)
        fs::remove(*it, code);
    made_.clear();
    return made ? dir_.string() + " was removed again" : "nothing was left in " + dir_.string();
}
