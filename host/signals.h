// The signals that end a run, in both modes, and the waits they cut short.
//
// SIGTERM, SIGINT, SIGHUP and SIGQUIT end the run in order, whoever sends
// them (the kernel included: a closed terminal sends SIGHUP). Their handler
// only notes the signal and the time it came and wakes any wait; the next
// keyboard poll or wait for a key (the safe points) ends the run. From the
// moment the signal came, the end has a second: a wait for the printer, its
// command or the screen stream gives up once that second is nearly over, so
// that a backed-up printer cannot hold the run. The signals whose default
// action ends or stops the process while the terminal is korval's are the
// terminal's own care (host/terminal.cpp).
#pragma once

#include <csignal>
#include <cstddef>

namespace korval {

// Installs the handlers of the ending signals (a signal found ignored at
// start, as under nohup, stays ignored) and of SIGCHLD, and makes the wake
// descriptor. Called once, before the run; later calls do nothing.
void signals_start();

// The first ending signal that came (SIGTERM, SIGINT, SIGHUP, SIGQUIT); 0
// while none has. Set by the handler only.
extern volatile sig_atomic_t g_ending_signal;
inline int host_ending_signal() {
    return g_ending_signal;
}
// The steady-clock time (clock_ms) by which the waits of the end give up:
// just under a second after the first ending signal; -1 while none came.
long host_end_deadline_ms();
// The signal's name without its SIG prefix ("TERM"), or "?" for one that
// korval does not name.
const char* signal_name(int sig);

// A descriptor that becomes readable when a signal asks a waiting korval to
// look again (an ending signal, a child that ended, a resize, a continue);
// -1 before signals_start. Every wait polls it with what it waits for.
int host_wake_fd();
// Makes the wake descriptor readable. Async-signal-safe.
void host_wake();
// Empties the wake descriptor.
void host_wake_drain();

// How bytes reach an output descriptor without ever blocking past a wake.
enum class OutWay : unsigned char {
    Unknown,  // not looked at yet
    Plain,    // a regular file or a device that is not a terminal: every write goes straight in
    Own,      // a pipe or device korval opened itself: made non-blocking, written as it takes
    Shared,   // a pipe, socket or terminal shared with other programs (standard output): its
              // flags stay as they are, so a wait for room comes first and then at most
              // PIPE_BUF bytes, which then never block
};
// Finds the way for fd; `own` tells that korval opened it itself (it is
// then made non-blocking when that matters).
OutWay out_way(int fd, bool own);
// Waits until fd can take bytes (POLLOUT) or, when key_fd >= 0, until the
// keyboard terminal has input, or a signal wakes korval, or timeout_ms
// passes (negative: no limit). Returns 1 when fd can take bytes (or has
// failed: the write will tell), 2 when the keyboard has input, 0 when a
// signal woke the wait or the time ran out (the caller looks again), -1
// when the end's deadline has passed.
int out_wait(int fd, int key_fd = -1, int timeout_ms = -1);
// Writes what fd takes now of p[0..n), by its way: Plain writes all of it
// (waiting as a file does), Own what the pipe has room for, Shared at most
// PIPE_BUF bytes when the descriptor has room. Returns the bytes written (0
// when fd has no room now), or -1 with errno set.
long out_write_some(int fd, OutWay way, const char* p, std::size_t n);
// Writes all n bytes, waiting for room as needed. Returns false with errno
// set when a write fails, or (errno EINTR) when the end's deadline passed.
bool out_write_all(int fd, OutWay& way, bool own, const char* p, std::size_t n);

}  // namespace korval
