// Folders reached without following a link: see folder_walk_posix.h.
#include "folder_walk_posix.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

std::string WalkRoot;

std::string WithSlash(const std::string& folder)
{
    return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

std::vector<std::string> ComponentsOf(const std::string& relative)
{
    std::vector<std::string> components;
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string::npos)
            end = relative.size();
        if (end > start)
            components.push_back(relative.substr(start, end - start));
        start = end + 1;
    }
    return components;
}

}  // namespace

void SetWalkRoot(const std::string& root)
{
    WalkRoot = root.empty() ? root : WithSlash(root);
}

int OpenFolderOf(const std::string& path, std::string* leaf)
{
    std::string start;
    std::vector<std::string> components;
    if (!WalkRoot.empty() && path.compare(0, WalkRoot.size(), WalkRoot) == 0) {
        start = WalkRoot;
        components = ComponentsOf(path.substr(WalkRoot.size()));
    } else {
        std::size_t slash = path.rfind('/');
        start = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        components = ComponentsOf(slash == std::string::npos ? path : path.substr(slash + 1));
    }
    if (components.empty()) {
        errno = ENOENT;
        return -1;
    }
    int folder = open(start.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (std::size_t i = 0; folder >= 0 && i + 1 < components.size(); ++i) {
        int below = openat(folder, components[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int reason = errno;
        close(folder);
        errno = reason;
        folder = below;
    }
    if (folder >= 0)
        *leaf = components.back();
    return folder;
}

void GiveOwnerOf(int descriptor, int folder, const struct stat* like)
{
    struct stat own, place;
    if (like == nullptr) {
        if (fstat(folder, &place) != 0)
            return;
        like = &place;
    }
    if (fstat(descriptor, &own) != 0 || (own.st_uid == like->st_uid && own.st_gid == like->st_gid))
        return;
    if (fchown(descriptor, like->st_uid, like->st_gid) != 0) {
        // Keeping the group alone may still be allowed.
        (void)!fchown(descriptor, static_cast<uid_t>(-1), like->st_gid);
    }
}
