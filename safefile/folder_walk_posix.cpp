// Folders reached without following a link: see folder_walk_posix.h.
#include "folder_walk_posix.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <unistd.h>
#include <vector>

namespace {

std::string WalkRoot;   // the held folder's path with a '/' at its end; "" with none held
int WalkRootDescriptor = -1;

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

std::string ProcessFdName(int descriptor)
{
    char name[40];
    std::snprintf(name, sizeof name, "/proc/self/fd/%d", descriptor);
    return name;
}

// Where an open descriptor lies, as the system names it; "" when it can't tell.
std::string WhereOpened(int descriptor)
{
    std::vector<char> text(4096);
    ssize_t length = readlink(ProcessFdName(descriptor).c_str(), text.data(), text.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= text.size())
        return "";
    return std::string(text.data(), static_cast<std::size_t>(length));
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Root's file-system rights narrowed to those of a folder's owner for as long as this lives:
// the owner's user, group and groups, which the kernel checks at every folder of a path it
// follows (a change of the file-system user from root also drops root's overriding of
// permissions). A process that isn't root, or a folder of root's, changes nothing.
class OwnersRights {
public:
    explicit OwnersRights(const struct stat& owner)
    {
        if (geteuid() != 0 || owner.st_uid == 0)
            return;
        int count = getgroups(0, nullptr);
        saved_.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
        if (count < 0 || getgroups(count, saved_.data()) != count) {
            failed_ = true;
            return;
        }
        std::vector<gid_t> groups = GroupsOf(owner.st_uid, owner.st_gid);
        if (setgroups(groups.size(), groups.data()) != 0) {
            failed_ = true;
            return;
        }
        narrowed_ = true;
        setfsgid(owner.st_gid);
        setfsuid(owner.st_uid);
        // setfsuid answers with the previous value whether or not it changed it: ask again.
        failed_ = static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1))) != owner.st_uid ||
                  static_cast<gid_t>(setfsgid(static_cast<gid_t>(-1))) != owner.st_gid;
    }
    ~OwnersRights()
    {
        if (!narrowed_)
            return;
        setfsuid(geteuid());
        setfsgid(getegid());
        (void)!setgroups(saved_.size(), saved_.data());
    }
    OwnersRights(const OwnersRights&) = delete;
    OwnersRights& operator=(const OwnersRights&) = delete;
    bool Failed() const { return failed_; }

private:
    // The owner's groups as the system's account lists them; the owner's group alone when it
    // has no account, which is never more than the owner may.
    static std::vector<gid_t> GroupsOf(uid_t user, gid_t group)
    {
        std::vector<gid_t> groups(1, group);
        const struct passwd* account = getpwuid(user);
        if (account == nullptr)
            return groups;
        int count = 64;
        for (int tries = 0; tries < 4; ++tries) {
            groups.resize(static_cast<std::size_t>(count));
            if (getgrouplist(account->pw_name, group, groups.data(), &count) >= 0) {
                groups.resize(static_cast<std::size_t>(count));
                return groups;
            }
        }
        return std::vector<gid_t>(1, group);
    }

    std::vector<gid_t> saved_;
    bool narrowed_ = false;
    bool failed_ = false;
};

// A file reached through a link lies inside the held folder, judged by where the system says
// the open handle is.
bool LiesInHeldFolder(int descriptor)
{
    if (WalkRootDescriptor < 0)
        return true;
    std::string root = WhereOpened(WalkRootDescriptor), file = WhereOpened(descriptor);
    if (root.empty() || file.empty())
        return false;
    if (root == "/")
        return true;
    return file.size() > root.size() && file.compare(0, root.size(), root) == 0 && file[root.size()] == '/';
}

// The regular file behind handle (an O_PATH descriptor) opened with flags. Where the system has
// no /proc names the file is opened by its name once more, and must be the one looked at.
int OpenThroughHandle(int handle, const struct stat& looked, int folder, const char* leaf, bool link, int flags)
{
    flags |= O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int descriptor = open(ProcessFdName(handle).c_str(), flags);
    if (descriptor < 0 && errno == ENOENT && access("/proc/self/fd", F_OK) != 0)
        descriptor = openat(folder, leaf, flags | (link ? 0 : O_NOFOLLOW));
    struct stat opened;
    if (descriptor >= 0 && (fstat(descriptor, &opened) != 0 || !SameFile(opened, looked))) {
        close(descriptor);
        errno = EINVAL;
        return -1;
    }
    // A regular file never waits; the flag only kept the open from waiting on what it wasn't.
    if (descriptor >= 0 && fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK) != 0) {
        int reason = errno;
        close(descriptor);
        errno = reason;
        return -1;
    }
    return descriptor;
}

// Follows the link at leaf with the rights of the held folder's owner (or folder's): a handle
// to a regular file inside the held folder, or -1 with errno.
int FollowLinkAsOwner(int folder, const char* leaf, int flags, struct stat* status)
{
    struct stat owner;
    if (fstat(WalkRootDescriptor >= 0 ? WalkRootDescriptor : folder, &owner) != 0)
        return -1;
    OwnersRights rights(owner);
    if (rights.Failed()) {
        errno = EPERM;
        return -1;
    }
    int handle = openat(folder, leaf, O_PATH | O_CLOEXEC);
    if (handle < 0)
        return -1;
    int descriptor = -1;
    if (fstat(handle, status) != 0)
        ;
    else if (!S_ISREG(status->st_mode))
        errno = EINVAL;
    else if (!LiesInHeldFolder(handle))
        errno = EACCES;
    else
        descriptor = OpenThroughHandle(handle, *status, folder, leaf, true, flags);
    int reason = errno;
    close(handle);
    errno = reason;
    return descriptor;
}

}  // namespace

bool HoldWalkRoot(const std::string& root, std::string* heldPath)
{
    ReleaseWalkRoot();
    std::string path = root;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    std::size_t slash = path.rfind('/');
    std::string above = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    int folder = -1;
    if (path == "/") {
        folder = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } else {
        int parent = open(above.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (parent < 0)
            return false;
        folder = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int reason = errno;
        // O_DIRECTORY answers a link with ENOTDIR: tell the two apart for the message.
        struct stat standing;
        if (folder < 0 && reason == ENOTDIR && fstatat(parent, name.c_str(), &standing, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(standing.st_mode))
            reason = ELOOP;
        close(parent);
        errno = reason;
    }
    if (folder < 0)
        return false;
    WalkRootDescriptor = folder;
    std::string byHandle = ProcessFdName(folder);
    struct stat held, named;
    bool named_ok = stat(byHandle.c_str(), &named) == 0 && fstat(folder, &held) == 0 && SameFile(held, named);
    *heldPath = named_ok ? byHandle : root;
    WalkRoot = heldPath->back() == '/' ? *heldPath : *heldPath + "/";
    return true;
}

void ReleaseWalkRoot()
{
    if (WalkRootDescriptor >= 0)
        close(WalkRootDescriptor);
    WalkRootDescriptor = -1;
    WalkRoot.clear();
}

int WalkRootFolder()
{
    return WalkRootDescriptor;
}

int OpenFolderOf(const std::string& path, std::string* leaf)
{
    int folder = -1;
    std::vector<std::string> components;
    if (WalkRootDescriptor >= 0 && path.compare(0, WalkRoot.size(), WalkRoot) == 0) {
        components = ComponentsOf(path.substr(WalkRoot.size()));
        if (!components.empty())
            folder = openat(WalkRootDescriptor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } else {
        std::size_t slash = path.rfind('/');
        std::string start = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        components = ComponentsOf(slash == std::string::npos ? path : path.substr(slash + 1));
        if (!components.empty())
            folder = open(start.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (components.empty()) {
        errno = ENOENT;
        return -1;
    }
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

int OpenRegularFileAt(int folder, const char* leaf, int flags, LinkAtName links, struct stat* status,
                      bool* throughLink)
{
    *throughLink = false;
    bool asOwner = false;
    int handle = openat(folder, leaf, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (handle < 0)
        return -1;
    int descriptor = -1;
    if (fstat(handle, status) != 0)
        ;
    else if (S_ISLNK(status->st_mode) && links == LinkAtName::Refused)
        errno = ELOOP;
    else if (S_ISLNK(status->st_mode))
        *throughLink = true;
    else if (!S_ISREG(status->st_mode))
        errno = EINVAL;
    else if (links == LinkAtName::ReadThrough && status->st_nlink > 1)
        asOwner = true;
    else
        descriptor = OpenThroughHandle(handle, *status, folder, leaf, false, flags);
    int reason = errno;
    close(handle);
    errno = reason;
    if (*throughLink || asOwner)
        descriptor = FollowLinkAsOwner(folder, leaf, flags, status);
    return descriptor;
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
