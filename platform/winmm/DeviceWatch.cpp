// The sound device watch: inotify on the folder of the device nodes, read on a thread of its
// own until an eventfd asks it to stop. Only PCM nodes ("pcmC0D0p" and the like) count: the
// control and timer nodes come and go with them and would report one change several times.

#include "platform/winmm/WinMMControl.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>

namespace velto::winmm {

namespace {

struct Watch {
    std::thread thread;
    int inotifyFd = -1;
    int stopFd = -1;
};

std::mutex gWatchLock;
// Never destroyed: a program that exits without stopping the watch (a fatal error's exit) must
// not end in the destructor of a running thread.
Watch& gWatch = *new Watch;

void Run(int inotifyFd, int stopFd, SoundDevicesChanged changed)
{
    alignas(inotify_event) char buffer[4096];
    pollfd fds[2] = {{inotifyFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        const ssize_t n = read(inotifyFd, buffer, sizeof buffer);
        if (n <= 0) continue;
        bool pcm = false;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            if (e->len && std::strncmp(e->name, "pcm", 3) == 0) pcm = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
        if (pcm) changed();
    }
}

void Stop(Watch& w)
{
    if (w.thread.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(w.stopFd, &one, sizeof one);
        w.thread.join();
    }
    if (w.inotifyFd >= 0) close(w.inotifyFd);
    if (w.stopFd >= 0) close(w.stopFd);
    w = Watch{};
}

}  // namespace

bool WatchSoundDevices(SoundDevicesChanged changed, const char* folder)
{
    std::lock_guard<std::mutex> hold(gWatchLock);
    Stop(gWatch);
    if (!changed) return true;
    Watch w;
    w.inotifyFd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    w.stopFd = eventfd(0, EFD_CLOEXEC);
    if (w.inotifyFd < 0 || w.stopFd < 0 ||
        inotify_add_watch(w.inotifyFd, folder ? folder : "/dev/snd", IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM) < 0) {
        Stop(w);
        return false;
    }
    w.thread = std::thread(Run, w.inotifyFd, w.stopFd, changed);
    gWatch = std::move(w);
    return true;
}

}  // namespace velto::winmm
