// The processes that hold files of a run: see run_holders.h.
#include "run_holders.h"

#include "native_path.h"
#include "payload_rules.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>

namespace {

// A file by its device and inode, as the descriptors and the mappings of a process name it.
using FileKey = std::pair<dev_t, ino_t>;

// What a process's command line shows beyond this is cut, for one line of a message.
const std::size_t COMMAND_SHOWN_BYTES = 160;

// Maps each file of the run to its index in names. A name that can't be resolved, or is no regular
// file, is left out. When two names are links to one file, emplace keeps the first, so the file is
// reported under that name.
std::map<FileKey, std::size_t> KeysOfTheRun(const std::string& gameDir, const std::vector<std::string>& names)
{
    std::map<FileKey, std::size_t> keys;
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string native;
        struct stat status;
        if (NativePathUnder(gameDir, names[i].c_str(), &native) && stat(native.c_str(), &status) == 0 &&
            S_ISREG(status.st_mode))
            keys.emplace(FileKey(status.st_dev, status.st_ino), i);
    }
    return keys;
}

std::vector<long> ProcessIds()
{
    std::vector<long> pids;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return pids;
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        // Only names that are a number to their end are processes; entries such as "self" or
        // "meminfo" are skipped.
        if (pid > 0 && *end == '\0')
            pids.push_back(pid);
    }
    closedir(proc);
    // Sorted by number, since readdir promises no order and the holders are reported in this one.
    std::sort(pids.begin(), pids.end());
    return pids;
}

// One process may hold a file through several descriptors and mappings at once; the search through
// held keeps each index there once.
void AddHeld(const std::map<FileKey, std::size_t>& keys, const FileKey& key, std::vector<std::size_t>* held)
{
    auto found = keys.find(key);
    if (found != keys.end() && std::find(held->begin(), held->end(), found->second) == held->end())
        held->push_back(found->second);
}

void AddOpenFiles(const std::string& process, const std::map<FileKey, std::size_t>& keys, std::vector<std::size_t>* held)
{
    std::string fdFolder = process + "/fd";
    DIR* fds = opendir(fdFolder.c_str());
    // The process may have ended since it was listed, or belong to another user; either way its
    // descriptors add nothing.
    if (fds == nullptr)
        return;
    while (dirent* entry = readdir(fds)) {
        struct stat status;
        // stat follows the entry to the open file itself, so the match is by device and inode and
        // does not depend on the path the process used.
        if (entry->d_name[0] != '.' && stat((fdFolder + "/" + entry->d_name).c_str(), &status) == 0)
            AddHeld(keys, FileKey(status.st_dev, status.st_ino), held);
    }
    closedir(fds);
}

// A line of maps: "start-end perms offset major:minor inode path", the numbers of the device in hex.
void AddMappedFiles(const std::string& process, const std::map<FileKey, std::size_t>& keys,
                    std::vector<std::size_t>* held)
{
    // A mapping outlives the descriptor it was made from, so a file can be held here and be absent
    // from the fd folder.
    std::ifstream maps(process + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, perms, offset, device;
        unsigned long long inode = 0;
        // Inode 0 marks memory with no file behind it, such as the heap or the stack.
        if (!(fields >> range >> perms >> offset >> device >> inode) || inode == 0)
            continue;
        std::size_t colon = device.find(':');
        if (colon == std::string::npos)
            continue;
        // Base 16 as the kernel prints it: 08:10 is major 8, minor 16. makedev then joins the two
        // into the form that st_dev has in the keys.
        unsigned long major = std::strtoul(device.substr(0, colon).c_str(), nullptr, 16);
        unsigned long minor = std::strtoul(device.substr(colon + 1).c_str(), nullptr, 16);
        AddHeld(keys, FileKey(makedev(major, minor), static_cast<ino_t>(inode)), held);
    }
}

std::string CommandLineOf(const std::string& process)
{
    std::ifstream file(process + "/cmdline", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Arguments end with a NUL each. The closing ones go first, so that the replacement below puts
    // spaces only between arguments.
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    std::replace(text.begin(), text.end(), '\0', ' ');
    // Kernel threads and processes that have ended but are not yet reaped have an empty command
    // line; their short name is shown in brackets instead.
    if (text.empty()) {
        std::ifstream comm(process + "/comm");
        std::getline(comm, text);
        text = "[" + text + "]";
    }
    // Cut before ShowName, so the limit counts the raw bytes and not the characters of the shown
    // form.
    if (text.size() > COMMAND_SHOWN_BYTES)
        text = text.substr(0, COMMAND_SHOWN_BYTES) + "...";
    return ShowName(text);
}

}  // namespace

std::vector<RunHolder> FindRunHolders(const std::string& gameDir, const std::vector<std::string>& names)
{
    std::vector<RunHolder> holders;
    std::map<FileKey, std::size_t> keys = KeysOfTheRun(gameDir, names);
    // With no file of the run on disk there is nothing to match, and /proc is not walked at all.
    if (keys.empty())
        return holders;
    for (long pid : ProcessIds()) {
        // The command itself may have files of the run open and must not report itself.
        if (pid == static_cast<long>(getpid()))
            continue;
        std::string process = "/proc/" + std::to_string(pid);
        std::vector<std::size_t> held;
        AddOpenFiles(process, keys, &held);
        AddMappedFiles(process, keys, &held);
        if (held.empty())
            continue;
        // Indexes were added as descriptors and mappings turned up; sorting puts the names in the
        // caller's order.
        std::sort(held.begin(), held.end());
        RunHolder holder;
        holder.pid = pid;
        holder.command = CommandLineOf(process);
        for (std::size_t index : held)
            holder.names.push_back(names[index]);
        holders.push_back(holder);
    }
    return holders;
}

std::string DescribeHolder(const RunHolder& holder)
{
    std::string text = "pid " + std::to_string(holder.pid) + " (" + holder.command + ") holds ";
    const std::size_t shown = 3;
    // Two names read "A and B", three "A, B and C". With five, the third is not the last, so it
    // follows a comma and the rest are counted: "A, B, C and 2 more files of the run".
    for (std::size_t i = 0; i < holder.names.size() && i < shown; ++i)
        text += (i == 0 ? "" : i + 1 == holder.names.size() ? " and " : ", ") + ShowName(holder.names[i]);
    if (holder.names.size() > shown)
        text += " and " + std::to_string(holder.names.size() - shown) + " more files of the run";
    return text;
}

// The outer loop runs over names, so the answer is the earliest in the caller's order, whichever
// process holds it; "" means that none is held.
std::string FirstHeldName(const std::vector<RunHolder>& holders, const std::vector<std::string>& names)
{
    for (const std::string& name : names) {
        for (const RunHolder& holder : holders) {
            if (std::find(holder.names.begin(), holder.names.end(), name) != holder.names.end())
                return name;
        }
    }
    return "";
}
