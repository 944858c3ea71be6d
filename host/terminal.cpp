#include "host/terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "host/clock.h"
#include "host/host.h"
#include "host/signals.h"

// A POSIX timer on a real-time signal paces the draws where there is one.
#if defined(__linux__) && defined(SIGRTMIN)
#define KORVAL_DRAW_TIMER 1
#endif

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
//
// Signals are told apart by their number alone. While the terminal is
// korval's:
// - every signal whose default action ends the process (but the four that
//   end the run in order, which host/signals.cpp notes) gives the terminal
//   back exactly as it was found (modes, file status flags, signal owner)
//   and then takes the action found at start: the default, or a
//   sanitizer's report. A fault on an overflowed stack is handled on a
//   stack of its own;
// - SIGTSTP, SIGTTIN and SIGTTOU give it back, stop, and take it again when
//   the process is continued in the foreground; SIGCONT alone (after a
//   SIGSTOP, which cannot be seen) takes it again;
// - SIGIO tells of typed input (when the terminal signals it), SIGWINCH of
//   a resize, and the first real-time signal is the draw timer's.
// A signal found ignored at start stays ignored (SIGPIPE, which main
// ignores so that a screen stream whose reader went away is dropped).

namespace {

#ifdef F_GETOWN_EX
using Owner = f_owner_ex;
bool owner_get(int fd, Owner& o) {
    return fcntl(fd, F_GETOWN_EX, &o) == 0;
}
void owner_set(int fd, const Owner& o) {
    fcntl(fd, F_SETOWN_EX, &o);
}
Owner owner_self() {
    return Owner{F_OWNER_PID, getpid()};
}
#else
using Owner = int;
bool owner_get(int fd, Owner& o) {
    o = fcntl(fd, F_GETOWN);
    return true;
}
void owner_set(int fd, const Owner& o) {
    fcntl(fd, F_SETOWN, o);
}
Owner owner_self() {
    return getpid();
}
#endif

struct Taken {
    int key_fd = -1;     // keyboard terminal in raw mode, or -1
    termios saved{};     // its settings as found
    termios raw{};       // its settings while korval runs
    int screen_fd = -1;  // the terminal drawn on, or -1
    char restore[48];    // bytes that end any sequence, show the cursor, go below the screen
    int restore_n = 0;
    volatile sig_atomic_t active = 0;  // the terminal is korval's now
    volatile sig_atomic_t wanted = 0;  // continued in the background: taken again in the foreground
    volatile sig_atomic_t resized = 0;
    volatile sig_atomic_t redraw = 0;  // continued after a stop: the terminal may show anything
    // The keyboard terminal signals arriving input (SIGIO), so that a poll
    // reads it only when something came; key_flags and key_owner are its
    // file status flags and its signal owner as found, given back with the
    // settings. Without the signal every poll reads.
    bool key_signals = false;
    int key_flags = 0;
    Owner key_owner{};
    volatile sig_atomic_t input = 1;  // bytes may be waiting on the keyboard terminal
    // A one-shot timer started by each draw tells when the next draw is
    // due, so that output and polls do not read the clock. It signals on a
    // real-time signal of its own, which no other program has a use for.
    bool draw_timer = false;
#ifdef KORVAL_DRAW_TIMER
    timer_t timer{};
#endif
    volatile sig_atomic_t draw_due = 1;
};
Taken g;

// The actions found at start, by signal number, for the signals korval
// takes over while the terminal is its own.
struct sigaction g_found[NSIG];

// The signals whose default action ends the process, but the four of
// host/signals.cpp (and the real-time ones, counted at run time).
const int kEnds[] = {
    SIGABRT,   SIGALRM, SIGBUS,  SIGFPE,  SIGILL,    SIGPIPE, SIGPROF, SIGSEGV,
    SIGSYS,    SIGTRAP, SIGUSR1, SIGUSR2, SIGVTALRM, SIGXCPU, SIGXFSZ,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
#ifdef __linux__
    SIGIO,  // ends the process by default here (elsewhere it is ignored)
#endif
};
const int kStops[] = {SIGTSTP, SIGTTIN, SIGTTOU};

// The stack that the handlers run on, so that a fault on an overflowed
// stack still gives the terminal back.
alignas(16) char g_alt_stack[64 * 1024];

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

// Hands the terminal back as it was found: the screen's closing bytes, then
// the keyboard terminal's file status flags (the open terminal is the
// shell's too), its signal owner and its settings. True when korval held it.
bool give_back() {
    if (!g.active) return false;
    g.active = 0;
    if (g.screen_fd >= 0) write_raw(g.screen_fd, g.restore, g.restore_n);
    if (g.key_fd >= 0) {
        if (g.key_signals) {
            fcntl(g.key_fd, F_SETFL, g.key_flags);
            owner_set(g.key_fd, g.key_owner);
        }
        tcsetattr(g.key_fd, TCSANOW, &g.saved);
    }
    return true;
}

// Takes the terminal (again): raw settings, the input signal to korval, and
// a redraw. Only the foreground job may set its controlling terminal: a
// korval continued in the background leaves it alone until it is continued
// in the foreground. (A terminal that is not the controlling one has no
// foreground: tcgetpgrp fails.)
void take_again() {
    pid_t fg = g.key_fd >= 0 ? tcgetpgrp(g.key_fd) : -1;
    if (fg >= 0 && fg != getpgrp()) {
        g.wanted = 1;
        return;
    }
    g.wanted = 0;
    g.active = 1;  // first, so that a signal from here on gives everything back
    if (g.key_fd >= 0) {
        tcsetattr(g.key_fd, TCSANOW, &g.raw);
        if (g.key_signals) {
            owner_set(g.key_fd, owner_self());
            fcntl(g.key_fd, F_SETFL, g.key_flags | O_ASYNC);
        }
    }
    g.input = 1;
    g.redraw = 1;
    host_wake();
}

void on_fatal(int sig) {
    int saved_errno = errno;
    give_back();
    // The action found at start takes the signal: raised again under it, the
    // signal acts as soon as this handler returns, on the state the first one
    // found (so a core file or a sanitizer's report shows the fault itself).
    sigaction(sig, &g_found[sig], nullptr);
    raise(sig);
    errno = saved_errno;
}

// A stop (Ctrl+Z itself is a key in raw mode, so it comes from outside, or
// from reading or drawing in the background): the terminal back, stop, and
// take it again when continued.
void on_stop(int sig) {
    int saved_errno = errno;
    bool had = give_back() || g.wanted;
    struct sigaction dfl {};
    struct sigaction mine {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, &mine);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);  // stops here until continued
    sigprocmask(SIG_BLOCK, &set, nullptr);
    sigaction(sig, &mine, nullptr);
    if (had) take_again();
    errno = saved_errno;
}

// A continue after a stop that korval did not see coming (SIGSTOP), or one
// that brings a korval continued in the background to the foreground.
void on_cont(int) {
    int saved_errno = errno;
    if (g.active || g.wanted) take_again();
    errno = saved_errno;
}

void on_input(int) {
    g.input = 1;
}

void on_draw_timer(int) {
    g.draw_due = 1;
}

void on_winch(int) {
    int saved_errno = errno;
    g.resized = 1;
    host_wake();
    errno = saved_errno;
}

void give_back_at_exit() {
    give_back();
}

// Installs `fn` for sig with every signal blocked while it runs, keeping the
// action found; false (nothing changed) when sig was found ignored or
// cannot be caught.
bool catch_signal(int sig, void (*fn)(int), int flags) {
    struct sigaction old {};
    if (sig <= 0 || sig >= NSIG || sigaction(sig, nullptr, &old) != 0) return false;
    if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN) return false;
    struct sigaction sa {};
    sa.sa_handler = fn;
    sigfillset(&sa.sa_mask);
    sa.sa_flags = flags;
    if (sigaction(sig, &sa, nullptr) != 0) return false;
    g_found[sig] = old;
    return true;
}

// The stack of the handlers, unless one is there already (a sanitizer's).
void alternate_stack() {
    stack_t old{};
    if (sigaltstack(nullptr, &old) == 0 && !(old.ss_flags & SS_DISABLE)) return;
    stack_t st{};
    st.ss_sp = g_alt_stack;
    st.ss_size = sizeof g_alt_stack;
    sigaltstack(&st, nullptr);
}

// The draw timer on the first real-time signal; false where there is none
// (draws then read the clock).
bool start_draw_timer() {
#ifdef KORVAL_DRAW_TIMER
    const int sig = SIGRTMIN;
    if (!catch_signal(sig, on_draw_timer, SA_RESTART | SA_ONSTACK)) return false;
    sigevent ev{};
    ev.sigev_notify = SIGEV_SIGNAL;
    ev.sigev_signo = sig;
    if (timer_create(CLOCK_MONOTONIC, &ev, &g.timer) == 0) return true;
    sigaction(sig, &g_found[sig], nullptr);
#endif
    return false;
}

void arm_draw_timer() {
#ifdef KORVAL_DRAW_TIMER
    g.draw_due = 0;
    itimerspec t{};
    t.it_value.tv_nsec = kDrawIntervalMs * 1000000L;
    timer_settime(g.timer, 0, &t, nullptr);
#endif
}

// Every signal of the list above, the stops, the continue and the resize.
void guard_signals() {
    alternate_stack();
    const int flags = SA_RESTART | SA_ONSTACK;
    for (int sig : kEnds)
        if (!(sig == SIGIO && g.key_signals)) catch_signal(sig, on_fatal, flags);
#ifdef SIGRTMIN
    for (int sig = SIGRTMIN + (g.draw_timer ? 1 : 0); sig <= SIGRTMAX; ++sig)
        catch_signal(sig, on_fatal, flags);
#endif
    for (int sig : kStops) catch_signal(sig, on_stop, flags);
    catch_signal(SIGCONT, on_cont, flags);
    if (g.screen_fd >= 0) catch_signal(SIGWINCH, on_winch, flags);
}

// Runs fn with every signal blocked, so that no handler finds the terminal
// half taken or half given back.
template <class F>
void unsignalled(F fn) {
    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
    fn();
    sigprocmask(SIG_SETMASK, &old, nullptr);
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
    signals_start();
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

    if (g.key_fd >= 0) {
        // The handler first: SIGIO would end the process otherwise.
        g.key_flags = fcntl(g.key_fd, F_GETFL);
        g.key_signals = g.key_flags >= 0 && owner_get(g.key_fd, g.key_owner) &&
                        catch_signal(SIGIO, on_input, SA_RESTART | SA_ONSTACK);
    }
    if (g.screen_fd >= 0) g.draw_timer = start_draw_timer();
    guard_signals();
    std::atexit(give_back_at_exit);

    unsignalled([] {
        take_again();
        // A terminal that cannot be made to signal is read at every poll.
        if (g.key_signals && !(fcntl(g.key_fd, F_GETFL) & O_ASYNC)) {
            fcntl(g.key_fd, F_SETFL, g.key_flags);
            owner_set(g.key_fd, g.key_owner);
            g.key_signals = false;
        }
        g.redraw = 0;
    });
    h.printer.key_fd = g.key_fd;
    if (g.screen_fd >= 0) {
        // While the printer holds the run, the screen is drawn as it comes due.
        h.printer.waiting = [](void* host) { term_tick(*static_cast<Host*>(host)); };
        h.printer.waiting_arg = &h;
        check_size(h);
    }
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
    if (g.draw_timer) arm_draw_timer();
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

bool term_polls_nothing(const Host& h) {
    if (host_ending_signal() != 0) return false;
    if (h.terminal_screen && (!g.draw_timer || g.draw_due || g.resized || g.redraw)) return false;
    if (h.terminal_keys && (!g.key_signals || g.input || h.in_n > 0)) return false;
    return true;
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
    unsignalled([] {
        give_back();
        g.wanted = 0;
    });
}

}  // namespace korval
