// The terminal handed back exactly as it was found (settings, file status
// flags, signal owner) by every signal that ends or stops the process,
// whatever raised it: a real fault (a stack overflow included, handled on
// korval's own signal stack) or a signal sent from outside. Each case runs
// in a child that has taken over a pseudo-terminal, as a shell's child
// shares the shell's open terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/host.h"

using namespace korval;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

struct TermState {
    termios t{};
    int flags = 0;
    pid_t owner = 0;
};

TermState state_of(int fd) {
    TermState s;
    tcgetattr(fd, &s.t);
    s.flags = fcntl(fd, F_GETFL);
    s.owner = fcntl(fd, F_GETOWN);
    return s;
}

std::string describe(const TermState& s) {
    return "lflag " + std::to_string(s.t.c_lflag) + " iflag " + std::to_string(s.t.c_iflag) +
           " flags " + std::to_string(s.flags) + " owner " + std::to_string(s.owner);
}

bool same(const TermState& a, const TermState& b) {
    return a.t.c_iflag == b.t.c_iflag && a.t.c_oflag == b.t.c_oflag && a.t.c_cflag == b.t.c_cflag &&
           a.t.c_lflag == b.t.c_lflag && std::memcmp(a.t.c_cc, b.t.c_cc, sizeof a.t.c_cc) == 0 &&
           a.flags == b.flags && a.owner == b.owner;
}

// A pseudo-terminal of 80 x 25 whose terminal side is open here; its
// signal owner is this process, so that an owner left behind shows.
struct Pty {
    int master = -1, tty = -1;
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        tty = open(ptsname(master), O_RDWR | O_NOCTTY);
        fcntl(master, F_SETFL, O_NONBLOCK);
        winsize ws{};
        ws.ws_row = 25;
        ws.ws_col = 80;
        ioctl(tty, TIOCSWINSZ, &ws);
        fcntl(tty, F_SETOWN, getpid());
    }
    ~Pty() {
        if (tty >= 0) close(tty);
        if (master >= 0) close(master);
    }
    // Empties what the child drew, so that its writes never wait.
    void drain() const {
        char b[4096];
        while (read(master, b, sizeof b) > 0) {
        }
    }
};

// Waits (a minute at most) for the child to end or, with WUNTRACED, stop.
bool wait_child(pid_t pid, int& status, int options, const Pty& pty) {
    for (int waited_ms = 0; waited_ms < 60000; waited_ms += 5) {
        pty.drain();
        if (waitpid(pid, &status, options | WNOHANG) == pid) return true;
        usleep(5000);
    }
    return false;
}

// Waits (a minute at most) for the terminal to come to `want`.
bool wait_state(const Pty& pty, bool (*want)(const TermState&)) {
    for (int waited_ms = 0; waited_ms < 60000; waited_ms += 5) {
        pty.drain();
        if (want(state_of(pty.tty))) return true;
        usleep(5000);
    }
    return false;
}

bool taken(const TermState& s) {
    return !(s.t.c_lflag & ICANON) && (s.flags & O_ASYNC);
}

// A child that has taken the terminal over (keyboard and screen) and, when
// told to go on, runs `fault` or (fault null) waits for a signal.
struct Child {
    pid_t pid = -1;
    int go = -1;  // a byte written here lets the child go on
    Child(const Pty& pty, void (*fault)()) {
        int ready[2], on[2];
        if (pipe(ready) != 0 || pipe(on) != 0) return;
        pid = fork();
        if (pid == 0) {
            setpgid(0, 0);  // a job of its own, so that a stop signal stops it
            static Host h;
            h.in_fd = h.out_fd = pty.tty;
            h.terminal_keys = h.terminal_screen = true;
            term_start(h);
            term_draw(h);
            char b = 'r';
            if (write(ready[1], &b, 1) != 1 || read(on[0], &b, 1) != 1) _exit(120);
            if (fault) fault();
            for (;;) pause();
        }
        close(ready[1]);
        close(on[0]);
        char b;
        if (read(ready[0], &b, 1) != 1) pid = -1;
        close(ready[0]);
        go = on[1];
    }
    ~Child() {
        if (go >= 0) close(go);
    }
    void go_on() const {
        char b = 'g';
        if (write(go, &b, 1) != 1) std::abort();
    }
};

// The faults, each as the processor raises it (the sanitizers' own checks
// stepped aside, so that the fault itself happens).
#define RAW_FAULT __attribute__((noinline, no_sanitize("address", "undefined")))

RAW_FAULT int deeper(volatile int* depth) {
    volatile char frame[512];
    frame[0] = char(*depth);
    *depth = *depth + 1;
    if (*depth < 0) return 0;  // never: the stack runs out first
    return deeper(depth) + frame[0];
}
RAW_FAULT void stack_overflow() {
    volatile int depth = 0;
    deeper(&depth);
}
RAW_FAULT void null_write() {
    *static_cast<volatile int*>(nullptr) = 1;
}
RAW_FAULT void divide_by_zero() {
    volatile int zero = 0;
    volatile int one = 1;
    one = one / zero;
}
RAW_FAULT void bad_instruction() {
    __builtin_trap();
}
void abort_now() {
    std::abort();
}
// A read past the end of a mapped file.
void past_mapped_file() {
    char tmpl[] = "/tmp/korval-bus-XXXXXX";
    int fd = mkstemp(tmpl);
    unlink(tmpl);
    auto* p =
        static_cast<volatile char*>(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    if (p != MAP_FAILED) p[0] = 1;
}
// A write past the file size limit.
void file_too_large() {
    rlimit lim{0, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &lim);
    char tmpl[] = "/tmp/korval-xfsz-XXXXXX";
    int fd = mkstemp(tmpl);
    unlink(tmpl);
    if (write(fd, "x", 1) < 0) std::abort();
}

}  // namespace

TEST(Signals, FaultsAndSentSignalsGiveTheTerminalBackThenAct) {
    struct Case {
        const char* what;
        void (*fault)();  // null: the signal is sent from outside
        int sig;
    } cases[] = {
        {"stack overflow", stack_overflow, SIGSEGV},
        {"null pointer write", null_write, SIGSEGV},
        {"integer division by zero", divide_by_zero, SIGFPE},
        {"illegal instruction", bad_instruction, SIGILL},
        {"abort", abort_now, SIGABRT},
        {"read past a mapped file", past_mapped_file, SIGBUS},
        {"file size limit", file_too_large, SIGXFSZ},
        {"SIGSEGV sent", nullptr, SIGSEGV},
        {"SIGUSR1 sent", nullptr, SIGUSR1},
        {"SIGALRM sent", nullptr, SIGALRM},
        {"SIGXCPU sent", nullptr, SIGXCPU},
        {"SIGPWR sent", nullptr, SIGPWR},
        {"a real-time signal sent", nullptr, SIGRTMIN + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pty pty;
        ASSERT_GE(pty.tty, 0);
        const TermState before = state_of(pty.tty);
        Child child(pty, c.fault);
        const pid_t pid = child.pid;
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(taken(state_of(pty.tty))) << describe(state_of(pty.tty));
        EXPECT_EQ(state_of(pty.tty).owner, pid);
        child.go_on();
        if (!c.fault) kill(pid, c.sig);
        int st = 0;
        ASSERT_TRUE(wait_child(pid, st, 0, pty));
        const TermState after = state_of(pty.tty);
        EXPECT_TRUE(same(before, after)) << describe(before) << " -> " << describe(after);
        // A sanitizer build reports the faults it knows itself, after
        // korval's handler, and ends the run its way.
        bool sanitizer_ends = kSanitized &&
                              (c.sig == SIGSEGV || c.sig == SIGBUS || c.sig == SIGFPE) &&
                              WIFEXITED(st) && WEXITSTATUS(st) != 0;
        EXPECT_TRUE((WIFSIGNALED(st) && WTERMSIG(st) == c.sig) || sanitizer_ends) << st;
    }
}

TEST(Signals, StopsGiveTheTerminalBackUntilContinued) {
    for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU, SIGSTOP}) {
        SCOPED_TRACE(sig);
        Pty pty;
        ASSERT_GE(pty.tty, 0);
        const TermState before = state_of(pty.tty);
        Child child(pty, nullptr);
        const pid_t pid = child.pid;
        ASSERT_GT(pid, 0);
        child.go_on();
        kill(pid, sig);
        int st = 0;
        ASSERT_TRUE(wait_child(pid, st, WUNTRACED, pty));
        ASSERT_TRUE(WIFSTOPPED(st)) << st;
        // SIGSTOP cannot be seen: only a continue takes the terminal again.
        if (sig != SIGSTOP) {
            EXPECT_TRUE(same(before, state_of(pty.tty))) << describe(state_of(pty.tty));
        }
        kill(pid, SIGCONT);
        EXPECT_TRUE(wait_state(pty, taken)) << describe(state_of(pty.tty));
        EXPECT_EQ(state_of(pty.tty).owner, pid);
        kill(pid, SIGUSR1);
        ASSERT_TRUE(wait_child(pid, st, 0, pty));
        EXPECT_TRUE(same(before, state_of(pty.tty))) << describe(state_of(pty.tty));
    }
}
