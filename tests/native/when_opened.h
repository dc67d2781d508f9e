// Races made deterministic: an action run the moment another process opens a file or folder, as
// someone who swaps names under a command run by root would. As root (how the tests run here) a
// fanotify permission event holds the opener until the action is done, so the command meets what
// the action made; otherwise inotify tells of the open and the action runs beside it, and a test
// whose verdict needs the hold asks Holds() and skips. (No hold is open to a user who isn't root:
// fanotify's permission events need CAP_SYS_ADMIN, and a lease only fails an O_NONBLOCK open, as
// the tools open their inputs, instead of holding it.)
#pragma once
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

class WhenOpened {
public:
    // Watches path (which must exist) and runs action once, at its open number nth (1: the first).
    WhenOpened(const std::string& path, std::function<void()> action, int nth = 1)
        : action_(std::move(action)), nth_(nth)
    {
        if (pipe2(stop_, O_CLOEXEC) != 0)
            return;
        fd_ = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE);
        blocking_ = fd_ >= 0 &&
                    fanotify_mark(fd_, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_ONDIR, AT_FDCWD, path.c_str()) == 0;
        if (!blocking_) {
            if (fd_ >= 0)
                close(fd_);
            fd_ = inotify_init1(IN_CLOEXEC);
            inotify_add_watch(fd_, path.c_str(), IN_OPEN);
        }
        thread_ = std::thread([this] { Watch(); });
    }
    // Stops watching; true when the action ran.
    bool Finish()
    {
        if (thread_.joinable()) {
            (void)!write(stop_[1], "x", 1);
            thread_.join();
            close(fd_);
            close(stop_[0]);
            close(stop_[1]);
        }
        return acted_;
    }
    ~WhenOpened() { Finish(); }
    // Whether the opener waits until the action is done.
    bool Holds() const { return blocking_; }

private:
    void Watch()
    {
        alignas(8) char events[4096];
        for (;;) {
            pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0)
                return;
            ssize_t got = read(fd_, events, sizeof events);
            if (got <= 0)
                return;
            if (blocking_)
                AnswerEach(events, got);
            else
                Opened();
        }
    }
    void AnswerEach(const char* events, ssize_t got)
    {
        const fanotify_event_metadata* event = reinterpret_cast<const fanotify_event_metadata*>(events);
        for (; FAN_EVENT_OK(event, got); event = FAN_EVENT_NEXT(event, got)) {
            Opened();
            fanotify_response response = {event->fd, FAN_ALLOW};
            (void)!write(fd_, &response, sizeof response);
            close(event->fd);
        }
    }
    void Opened()
    {
        if (++opens_ == nth_) {
            action_();
            acted_ = true;
        }
    }

    std::function<void()> action_;
    int nth_;
    int opens_ = 0;
    int fd_ = -1;
    int stop_[2] = {-1, -1};
    bool blocking_ = false;
    bool acted_ = false;
    std::thread thread_;
};
