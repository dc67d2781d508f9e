// Races made deterministic: an action run the moment another process opens a file, seen with
// inotify from a thread of the test, as someone who swaps names under a command run by root would.
#pragma once
#include <functional>
#include <string>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

class WhenOpened {
public:
    // Watches path (which must exist) and runs action once, at its first open by anyone.
    WhenOpened(const std::string& path, std::function<void()> action) : action_(std::move(action))
    {
        fd_ = inotify_init1(IN_CLOEXEC);
        watch_ = inotify_add_watch(fd_, path.c_str(), IN_OPEN);
        thread_ = std::thread([this] {
            alignas(inotify_event) char events[4096];
            ssize_t got = read(fd_, events, sizeof events);
            const inotify_event* first = reinterpret_cast<const inotify_event*>(events);
            if (got >= static_cast<ssize_t>(sizeof(inotify_event)) && (first->mask & IN_OPEN) != 0) {
                action_();
                acted_ = true;
            }
        });
    }
    // Stops watching; true when the action ran.
    bool Finish()
    {
        if (thread_.joinable()) {
            inotify_rm_watch(fd_, watch_);   // wakes the reader with IN_IGNORED when nothing came
            thread_.join();
            close(fd_);
        }
        return acted_;
    }
    ~WhenOpened() { Finish(); }

private:
    std::function<void()> action_;
    int fd_ = -1;
    int watch_ = -1;
    bool acted_ = false;
    std::thread thread_;
};
