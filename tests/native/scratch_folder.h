// A scratch folder for a test: made new under /tmp (mkdtemp, so no one else's), and removed with
// everything below it when the test ends, also what the test made read-only on the way. Nothing
// is followed: a link in it (to /tmp, say) is removed as a link, and what it leads to is never
// touched, so that the tests run alike for root and for a user who isn't.
#pragma once
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

// Gives the owner back write and search on every folder and write on every file below path,
// without following a link; for the test that checks a read-only case and goes on after it.
inline void MakeWritableBelow(const std::filesystem::path& path)
{
    struct stat status;
    if (lstat(path.c_str(), &status) != 0 || S_ISLNK(status.st_mode))
        return;
    if (!S_ISDIR(status.st_mode)) {
        chmod(path.c_str(), status.st_mode | S_IWUSR);
        return;
    }
    chmod(path.c_str(), status.st_mode | S_IRWXU);
    DIR* folder = opendir(path.c_str());
    if (folder == nullptr)
        return;
    while (dirent* entry = readdir(folder)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            MakeWritableBelow(path / name);
    }
    closedir(folder);
}

class ScratchFolder {
public:
    // The folder is /tmp/PREFIX-XXXXXX.
    explicit ScratchFolder(const std::string& prefix)
    {
        std::string pattern = "/tmp/" + prefix + "-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a scratch folder " + pattern);
        path_ = pattern;
    }
    ~ScratchFolder()
    {
        MakeWritableBelow(path_);
        std::error_code code;
        std::filesystem::remove_all(path_, code);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string string() const { return path_.string(); }

private:
    std::filesystem::path path_;
};
