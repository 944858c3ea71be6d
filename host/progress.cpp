#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "host/host.h"

namespace korval {

namespace {

constexpr long kRedrawMs = 200;

long now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return long(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// True when fds a and b are the same terminal device.
bool same_terminal(int a, int b) {
    struct stat sa, sb;
    if (!isatty(a) || fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
    return sa.st_rdev == sb.st_rdev;
}

void write_all(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w <= 0) return;  // an interrupted or failed progress line is not worth a retry
        p += w;
        n -= std::size_t(w);
    }
}

}  // namespace

void host_progress(Host& h, long recno, long count, long letters) {
    if (h.progress == 0) return;
    long now = now_ms();
    if (h.progress < 0) {
        // Decided once, at the first letter. The screen stream must not share
        // the terminal: the line would overwrite the text it shows.
        bool on = !h.terminal_screen && isatty(h.err_fd) && h.out_fd != h.err_fd &&
                  !same_terminal(h.out_fd, h.err_fd);
        h.progress = on ? 1 : 0;
        h.progress_start_ms = now;
        h.progress_next_ms = now + kRedrawMs;
        return;
    }
    if (now < h.progress_next_ms) return;
    h.progress_next_ms = now + kRedrawMs;

    long rate = letters * 1000 / (now - h.progress_start_ms > 0 ? now - h.progress_start_ms : 1);
    char line[160];
    int n = std::snprintf(line, sizeof line, "\rkorval: record %ld of %ld, %ld letters, %ld/s",
                          recno, count, letters, rate);
    if (n < 0) return;
    if (n >= int(sizeof line)) n = int(sizeof line) - 1;
    // A line longer than the terminal would wrap and no longer update in place.
    winsize ws;
    if (ioctl(h.err_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 1 && n > ws.ws_col)
        n = ws.ws_col;  // the leading carriage return takes no column
    char out[sizeof line + 8];
    std::snprintf(out, sizeof out, "%.*s\033[K", n, line);
    write_all(h.err_fd, out, std::size_t(n) + 3);
    h.progress_shown = true;
}

void host_progress_erase(Host& h) {
    if (!h.progress_shown) return;
    write_all(h.err_fd, "\r\033[K", 4);
    h.progress_shown = false;
}

}  // namespace korval
