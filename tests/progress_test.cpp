// The progress line: shown on standard error only when that is a terminal
// (here a pseudo-terminal), redrawn at a bounded rate and erased at the end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "host/host.h"

using namespace korval;

namespace {

// A pseudo-terminal: what is written to `tty` can be read from `master`.
struct Pty {
    int master = -1, tty = -1;
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0)
            tty = open(ptsname(master), O_RDWR | O_NOCTTY);
        if (master >= 0) fcntl(master, F_SETFL, O_NONBLOCK);
    }
    ~Pty() {
        if (tty >= 0) close(tty);
        if (master >= 0) close(master);
    }
    // Everything written to the terminal since the last call.
    std::string take() {
        std::string s;
        char buf[1024];
        ssize_t n;
        while ((n = read(master, buf, sizeof buf)) > 0) s.append(buf, std::size_t(n));
        return s;
    }
};

int scratch_file() {
    char tmpl[] = "/tmp/korval-progress-XXXXXX";
    int fd = mkstemp(tmpl);
    unlink(tmpl);
    return fd;
}

long now_ms() {
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now().time_since_epoch())
                    .count());
}

// Calls host_progress for the record `recno` (letters one fewer) until the
// line is drawn, at most ten seconds; returns what it drew.
std::string progress_until_drawn(Host& h, Pty& pty, long recno) {
    for (long end = now_ms() + 10000; now_ms() < end;) {
        host_progress(h, recno, 500, recno - 1);
        std::string s = pty.take();
        if (!s.empty()) return s;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
}

}  // namespace

TEST(Progress, SelfUpdatingLineOnATerminal) {
    Pty pty;
    ASSERT_GE(pty.tty, 0);
    Host h;
    h.out_fd = scratch_file();
    h.err_fd = pty.tty;
    const long start = now_ms();
    host_progress(h, 1, 500, 0);
    EXPECT_EQ(pty.take(), "");  // the first letter only starts the clock
    std::string line = progress_until_drawn(h, pty, 40);
    const long drawn = now_ms();
    EXPECT_GE(drawn - start, 200);  // no sooner than 200 ms after the start
    EXPECT_EQ(line.rfind("\rkorval: record 40 of 500, 39 letters, ", 0), 0u) << line;
    EXPECT_GE(line.size(), 5u);
    EXPECT_EQ(line.substr(line.size() - 5), "/s\033[K") << line;
    host_progress(h, 41, 500, 40);
    // Too soon for a redraw, unless this machine took 200 ms for the call.
    if (now_ms() - drawn < 200) {
        EXPECT_EQ(pty.take(), "");
    }
    EXPECT_NE(progress_until_drawn(h, pty, 80).find("record 80 of 500, 79 letters"),
              std::string::npos);
    host_finish(h);
    EXPECT_EQ(pty.take(), "\r\033[K");
    close(h.out_fd);
}

TEST(Progress, NeverShownElsewhere) {
    Pty pty;
    ASSERT_GE(pty.tty, 0);
    int file = scratch_file();
    struct Case {
        const char* what;
        int err_fd, out_fd;
        bool terminal_screen;
    } cases[] = {
        {"standard error is a file", file, scratch_file(), false},
        {"the screen stream shares the terminal", pty.tty, pty.tty, false},
        {"the screen is drawn on the terminal", pty.tty, scratch_file(), true},
    };
    Host hosts[3];
    for (int i = 0; i < 3; ++i) {
        hosts[i].err_fd = cases[i].err_fd;
        hosts[i].out_fd = cases[i].out_fd;
        hosts[i].terminal_screen = cases[i].terminal_screen;
        host_progress(hosts[i], 1, 10, 0);
    }
    // Past the time of a redraw: none comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(260));
    for (int i = 0; i < 3; ++i) {
        host_progress(hosts[i], 5, 10, 4);
        host_finish(hosts[i]);
        EXPECT_EQ(pty.take(), "") << cases[i].what;
        if (cases[i].err_fd == file) {
            EXPECT_EQ(lseek(file, 0, SEEK_END), 0) << cases[i].what;
        }
    }
    for (const Case& c : cases)
        if (c.out_fd != pty.tty) close(c.out_fd);
    close(file);
}
