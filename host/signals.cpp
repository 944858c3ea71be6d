#include "host/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>

#include "host/clock.h"

namespace korval {

volatile sig_atomic_t g_ending_signal = 0;

namespace {

// How long the end may take from the first ending signal on: the waits of
// the end give up then, so that the process is gone within a second.
constexpr long kEndMs = 750;

std::atomic<long> g_deadline{-1};
static_assert(std::atomic<long>::is_always_lock_free, "the signal handler stores the deadline");

int g_wake[2] = {-1, -1};
bool g_started = false;

const int kEnding[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// The handlers: only async-signal-safe calls, errno as found.

void on_ending(int sig) {
    int saved = errno;
    if (g_ending_signal == 0) {
        // The deadline first, so that whoever sees the signal sees it too.
        g_deadline.store(clock_ms() + kEndMs);
        g_ending_signal = sig;
    }
    host_wake();
    errno = saved;
}

// A child ended (the printer command): a wait for it looks again.
void on_child(int) {
    int saved = errno;
    host_wake();
    errno = saved;
}

}  // namespace

void signals_start() {
    if (g_started) return;
    g_started = true;
    if (pipe(g_wake) == 0) {
        for (int fd : g_wake) {
            fcntl(fd, F_SETFD, FD_CLOEXEC);
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
    } else {
        g_wake[0] = g_wake[1] = -1;
    }
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    for (int s : kEnding) sigaddset(&sa.sa_mask, s);
    sa.sa_flags = SA_RESTART;
    sa.sa_handler = on_ending;
    for (int s : kEnding) {
        struct sigaction old {};
        if (sigaction(s, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) &&
            old.sa_handler == SIG_IGN)
            continue;  // ignored by whoever started korval (nohup): it stays so
        sigaction(s, &sa, nullptr);
    }
    // Installed before the printer command is started, so that its status
    // can be waited for even when korval was started with SIGCHLD ignored.
    struct sigaction sc {};
    sigemptyset(&sc.sa_mask);
    sc.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sc.sa_handler = on_child;
    sigaction(SIGCHLD, &sc, nullptr);
}

long host_end_deadline_ms() {
    return g_ending_signal ? g_deadline.load() : -1;
}

const char* signal_name(int sig) {
    switch (sig) {
        case SIGTERM:
            return "TERM";
        case SIGINT:
            return "INT";
        case SIGHUP:
            return "HUP";
        case SIGQUIT:
            return "QUIT";
    }
    return "?";
}

int host_wake_fd() {
    return g_wake[0];
}

void host_wake() {
    if (g_wake[1] < 0) return;
    char b = 1;
    ssize_t w = write(g_wake[1], &b, 1);  // a full pipe wakes already
    (void)w;
}

void host_wake_drain() {
    if (g_wake[0] < 0) return;
    char b[64];
    while (read(g_wake[0], b, sizeof b) > 0) {
    }
}

OutWay out_way(int fd, bool own) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))
        return OutWay::Plain;  // a write to a descriptor that is not there says so itself
    if (S_ISCHR(st.st_mode) && !isatty(fd) && !own) return OutWay::Plain;  // /dev/null
    if (own) {
        int fl = fcntl(fd, F_GETFL);
        if (fl >= 0 && fcntl(fd, F_SETFL, fl | O_NONBLOCK) == 0) return OutWay::Own;
    }
    return OutWay::Shared;
}

int out_wait(int fd, int key_fd, int timeout_ms) {
    long deadline = host_end_deadline_ms();
    int timeout = timeout_ms;
    if (deadline >= 0) {
        long left = deadline - clock_ms();
        if (left <= 0) return -1;
        if (timeout < 0 || left < timeout) timeout = int(left);
    }
    pollfd pf[3];
    int n = 0;
    pf[n++] = {fd, POLLOUT, 0};
    const int wake = g_wake[0] >= 0 ? n : -1;
    if (wake >= 0) pf[n++] = {g_wake[0], POLLIN, 0};
    const int key = key_fd >= 0 ? n : -1;
    if (key >= 0) pf[n++] = {key_fd, POLLIN, 0};
    int r = poll(pf, nfds_t(n), timeout);
    if (r < 0) return errno == EINTR ? 0 : 1;  // a poll that cannot wait: the write tells
    if (r == 0) return deadline >= 0 && clock_ms() >= deadline ? -1 : 0;
    if (pf[0].revents) return 1;
    if (key >= 0 && pf[key].revents) return 2;
    if (wake >= 0 && pf[wake].revents) host_wake_drain();
    return 0;
}

long out_write_some(int fd, OutWay way, const char* p, std::size_t n) {
    std::size_t off = 0;
    while (off < n) {
        std::size_t piece = n - off;
        if (way == OutWay::Shared) {
            // No room now (or a poll that cannot tell: the next wait does).
            pollfd pf = {fd, POLLOUT, 0};
            if (poll(&pf, 1, 0) <= 0) break;
            if (piece > PIPE_BUF) piece = PIPE_BUF;
        }
        ssize_t w = write(fd, p + off, piece);
        if (w < 0) {
            if (errno == EINTR) continue;
            if (way == OutWay::Own && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            return -1;
        }
        off += std::size_t(w);
    }
    return long(off);
}

bool out_write_all(int fd, OutWay& way, bool own, const char* p, std::size_t n) {
    if (way == OutWay::Unknown) way = out_way(fd, own);
    std::size_t off = 0;
    while (off < n) {
        long w = out_write_some(fd, way, p + off, n - off);
        if (w < 0) return false;
        off += std::size_t(w);
        if (off == n || w > 0) continue;
        if (out_wait(fd) < 0) {
            errno = EINTR;  // the end's second is over: what is left stays unwritten
            return false;
        }
    }
    return true;
}

}  // namespace korval
