#include "host/terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/clock.h"
#include "host/host.h"

namespace korval {

namespace {

void move_to(std::string& out, int row, int col) {
    char b[16];
    int n = std::snprintf(b, sizeof b, "\x1b[%d;%dH", row + 1, col + 1);
    out.append(b, std::size_t(n));
}

// Equal cells between two changed ones that are written through rather
// than jumped over: a cursor move costs about as many bytes.
constexpr int kGapThrough = 4;

}  // namespace

void term_render(Screen& s, TermView& v, std::string& out) {
    bool drawing = false;
    auto begin = [&] {
        if (!drawing) out += "\x1b[?25l";  // no cursor flicker while cells change
        drawing = true;
    };
    bool all = !v.valid;
    if (all) {
        begin();
        out += "\x1b[0m\x1b[H\x1b[2J";
        std::memset(v.cell, ' ', sizeof v.cell);
        v.valid = true;
    } else if (s.scrolled > 0 && s.scrolled < kRows) {
        // Scroll the terminal's top 25 rows as the grid scrolled, so that a
        // long run of output moves rows instead of rewriting them.
        begin();
        out += "\x1b[1;25r\x1b[25;1H";
        out.append(std::size_t(s.scrolled), '\n');
        out += "\x1b[r";
        int k = s.scrolled;
        std::memmove(v.cell[0], v.cell[k], std::size_t(kRows - k) * kCols);
        std::memset(v.cell[kRows - k], ' ', std::size_t(k) * kCols);
        v.row = v.col = -1;
    }
    if (s.scrolled > 0) all = true;  // rows moved: compare them all
    s.scrolled = 0;
    // Every row looked at below is drawn as it stands: none stays dirty.
    std::uint32_t dirty = all ? kAllRows : s.dirty;
    s.dirty = 0;
    for (int r = 0; r < kRows; ++r) {
        if (!((dirty >> r) & 1u)) continue;
        const std::uint8_t* g = screen_row(s, r);
        std::uint8_t* shown = v.cell[r];
        int c = 0;
        while (c < kCols) {
            if (g[c] == shown[c]) {
                ++c;
                continue;
            }
            int last = c;
            for (int e = c + 1; e < kCols && e - last <= kGapThrough + 1; ++e)
                if (g[e] != shown[e]) last = e;
            begin();
            move_to(out, r, c);
            for (int i = c; i <= last; ++i) {
                out += pc_glyph(g[i]);
                shown[i] = g[i];
            }
            c = last + 1;
            v.row = v.col = -1;  // the terminal's cursor is past the run
        }
    }
    if (drawing || v.row != s.row || v.col != s.col) {
        move_to(out, s.row, s.col);
        v.row = s.row;
        v.col = s.col;
    }
    if (drawing) out += "\x1b[?25h";
    if (s.beeps > 0) {
        out += '\a';
        s.beeps = 0;
    }
}

bool term_window_size(int fd, int& rows, int& cols) {
    winsize ws{};
    if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return false;
    rows = ws.ws_row;
    cols = ws.ws_col;
    return true;
}

// --- taking the terminal over and handing it back ---------------------------
//
// Signal handlers cannot reach the Host, so what they need lives here, built
// before any handler is installed: the terminal settings to give back, the
// raw settings to take again, and the bytes that leave the screen usable.

namespace {

struct Taken {
    int key_fd = -1;     // keyboard terminal in raw mode, or -1
    termios saved{};     // its settings as found
    termios raw{};       // its settings while korval runs
    int screen_fd = -1;  // the terminal drawn on, or -1
    char restore[48];    // bytes that end any sequence, show the cursor, go below the screen
    int restore_n = 0;
    int wake[2] = {-1, -1};
    volatile sig_atomic_t active = 0;  // the terminal is korval's now
    volatile sig_atomic_t resized = 0;
    volatile sig_atomic_t redraw = 0;  // continued after a stop: the terminal may show anything
    // The keyboard terminal signals arriving input (SIGIO), so that a poll
    // reads it only when something came; key_flags are its file status
    // flags as found. Without the signal every poll reads.
    bool key_signals = false;
    int key_flags = 0;
    volatile sig_atomic_t input = 1;  // bytes may be waiting on the keyboard terminal
    // A one-shot timer (SIGALRM) started by each draw tells when the next
    // draw is due, so that output and polls do not read the clock.
    bool draw_timer = false;
    volatile sig_atomic_t draw_due = 1;
};
Taken g;

const int kFatal[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE};
struct sigaction g_old[sizeof kFatal / sizeof kFatal[0]];

// Everything below up to term_start runs in signal handlers too: only
// async-signal-safe calls.

void write_raw(int fd, const char* p, int n) {
    while (n > 0) {
        ssize_t w = write(fd, p, std::size_t(n));
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += w;
        n -= int(w);
    }
}

void wake_up() {
    if (g.wake[1] >= 0) {
        char b = 1;
        ssize_t w = write(g.wake[1], &b, 1);  // a full pipe already wakes
        (void)w;
    }
}

// The input signal on or off. The file status flags belong to the open
// terminal, which the shell shares: they are given back as found.
void key_signals_on(bool on) {
    if (g.key_signals) fcntl(g.key_fd, F_SETFL, on ? g.key_flags | O_ASYNC : g.key_flags);
    g.input = 1;
}

void give_back() {
    if (!g.active) return;
    g.active = 0;
    if (g.screen_fd >= 0) write_raw(g.screen_fd, g.restore, g.restore_n);
    if (g.key_fd >= 0) {
        key_signals_on(false);
        tcsetattr(g.key_fd, TCSADRAIN, &g.saved);
    }
}

void take_again() {
    if (g.key_fd >= 0) {
        tcsetattr(g.key_fd, TCSADRAIN, &g.raw);
        key_signals_on(true);
    }
    g.active = 1;
    g.redraw = 1;
    wake_up();
}

void on_fatal(int sig, siginfo_t* info, void*) {
    int saved_errno = errno;
    give_back();
    for (std::size_t i = 0; i < sizeof kFatal / sizeof kFatal[0]; ++i)
        if (kFatal[i] == sig) sigaction(sig, &g_old[i], nullptr);
    // A fault comes back by itself when the handler returns; a signal sent
    // by someone is sent again, to act as it would have without korval.
    if (info == nullptr || info->si_code <= 0) raise(sig);
    errno = saved_errno;
}

void on_tstp(int);

void catch_tstp() {
    struct sigaction sa {};
    sa.sa_handler = on_tstp;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &sa, nullptr);
}

// A stop sent from outside (Ctrl+Z itself is a key in raw mode): hand the
// terminal back, stop, and take it again when continued.
void on_tstp(int) {
    int saved_errno = errno;
    bool was = g.active;
    give_back();
    signal(SIGTSTP, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(SIGTSTP);  // stops here until continued
    sigprocmask(SIG_BLOCK, &set, nullptr);
    catch_tstp();
    if (was) take_again();
    errno = saved_errno;
}

// A continue after a stop that korval did not see coming (SIGSTOP): the
// shell may have reset the terminal meanwhile.
void on_cont(int) {
    int saved_errno = errno;
    if (g.active) take_again();
    errno = saved_errno;
}

void on_input(int) {
    g.input = 1;
}

void on_draw_timer(int) {
    g.draw_due = 1;
}

void on_winch(int) {
    g.resized = 1;
    wake_up();
}

void give_back_at_exit() {
    give_back();
}

void write_all(int fd, const std::string& s) {
    write_raw(fd, s.data(), int(s.size()));
}

void check_size(Host& h) {
    int rows = 0, cols = 0;
    h.view.fits = !term_window_size(g.screen_fd, rows, cols) || (rows >= kRows && cols >= kCols);
    h.view.valid = false;
    h.view.notice_shown = false;
    if (!h.view.fits) {
        std::string msg = "\x1b[0m\x1b[H\x1b[2J";
        char b[160];
        int n = std::snprintf(b, sizeof b,
                              "korval needs a terminal of at least 80 columns and 25 rows; this "
                              "one has %d columns and %d rows. Make it larger to go on.",
                              cols, rows);
        msg.append(b, std::size_t(n));
        write_all(g.screen_fd, msg);
        h.view.notice_shown = true;
    }
}

}  // namespace

void term_start(Host& h) {
    if (h.terminal_keys && tcgetattr(h.in_fd, &g.saved) == 0) {
        g.raw = g.saved;
        g.raw.c_iflag &=
            ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
        g.raw.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        g.raw.c_cc[VMIN] = 1;
        g.raw.c_cc[VTIME] = 0;
        g.key_fd = h.in_fd;
    }
    if (h.terminal_screen) {
        g.screen_fd = h.out_fd;
        // CAN ends a sequence cut off by the signal; then plain attributes,
        // the whole screen as scroll region, the cursor shown, and the cursor
        // on the line below the 25 drawn rows.
        static const char kRestore[] = "\x18\x1b[0m\x1b[r\x1b[?25h\x1b[25;1H\r\n";
        std::memcpy(g.restore, kRestore, sizeof kRestore - 1);
        g.restore_n = int(sizeof kRestore - 1);
    }
    if (g.key_fd < 0 && g.screen_fd < 0) return;
    if (pipe(g.wake) == 0) {
        for (int fd : g.wake) {
            fcntl(fd, F_SETFD, FD_CLOEXEC);
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
    } else {
        g.wake[0] = g.wake[1] = -1;
    }

    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_sigaction = on_fatal;
    sa.sa_flags = SA_SIGINFO;
    for (std::size_t i = 0; i < sizeof kFatal / sizeof kFatal[0]; ++i)
        sigaction(kFatal[i], &sa, &g_old[i]);
    catch_tstp();
    struct sigaction sc {};
    sigemptyset(&sc.sa_mask);
    sc.sa_flags = SA_RESTART;
    sc.sa_handler = on_cont;
    sigaction(SIGCONT, &sc, nullptr);
    if (g.screen_fd >= 0) {
        sc.sa_handler = on_winch;
        sigaction(SIGWINCH, &sc, nullptr);
        sc.sa_handler = on_draw_timer;
        g.draw_timer = sigaction(SIGALRM, &sc, nullptr) == 0;
    }
    if (g.key_fd >= 0) {
        // The handler first: SIGIO would end the process otherwise.
        sc.sa_handler = on_input;
        g.key_flags = fcntl(g.key_fd, F_GETFL);
        g.key_signals = g.key_flags >= 0 && sigaction(SIGIO, &sc, nullptr) == 0 &&
                        fcntl(g.key_fd, F_SETOWN, getpid()) == 0;
    }
    std::atexit(give_back_at_exit);

    if (g.key_fd >= 0) {
        tcsetattr(g.key_fd, TCSADRAIN, &g.raw);
        key_signals_on(true);
        // A terminal that cannot be made to signal is read at every poll.
        g.key_signals = g.key_signals && (fcntl(g.key_fd, F_GETFL) & O_ASYNC) != 0;
    }
    g.active = 1;
    if (g.screen_fd >= 0) check_size(h);
}

void term_draw(Host& h) {
    if (g.screen_fd < 0 || h.view.ended) return;
    if (g.resized) {
        g.resized = 0;
        check_size(h);
    }
    if (g.redraw) {
        g.redraw = 0;
        h.view.valid = false;
        if (!h.view.fits) check_size(h);
    }
    if (!h.view.fits) return;
    std::string out;
    term_render(h.screen, h.view, out);
    write_all(g.screen_fd, out);
    h.view.last_ms = clock_ms();
    if (g.draw_timer) {
        g.draw_due = 0;
        itimerval t{};
        t.it_value.tv_usec = kDrawIntervalMs * 1000;
        setitimer(ITIMER_REAL, &t, nullptr);
    }
}

void term_tick(Host& h) {
    if (g.resized || g.redraw) {
        term_draw(h);
        return;
    }
    bool due = g.draw_timer ? g.draw_due != 0 : clock_ms() - h.view.last_ms >= kDrawIntervalMs;
    if (due) term_draw(h);
}

bool term_input_maybe() {
    if (!g.key_signals) return true;
    if (!g.input) return false;
    g.input = 0;
    return true;
}

void term_input_more() {
    g.input = 1;
}

void term_end(Host& h) {
    if (h.view.ended) return;
    term_draw(h);
    h.view.ended = true;
    // On a terminal of just 25 rows whose last row is blank, the shell's
    // prompt takes that row: no line feed pushes the screen up.
    int rows = 0, cols = 0;
    bool blank_last = true;
    for (int c = 0; c < kCols; ++c)
        blank_last = blank_last && screen_row(h.screen, kRows - 1)[c] == ' ';
    if (g.screen_fd >= 0 && blank_last && term_window_size(g.screen_fd, rows, cols) &&
        rows <= kRows)
        g.restore_n -= 2;  // the closing "\r\n"
    give_back();
}

int term_wake_fd() {
    return g.wake[0];
}

void term_wake_drain() {
    if (g.wake[0] < 0) return;
    char b[64];
    while (read(g.wake[0], b, sizeof b) > 0) {
    }
}

}  // namespace korval
