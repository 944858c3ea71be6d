#include "host/printer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "host/clock.h"

namespace korval {

namespace {
constexpr std::size_t kBlock = kPrinterBlock;
constexpr std::size_t kQueue = kPrinterQueue;
constexpr std::size_t kReserve = kPrinterReserve;
// How often a put that waits for the destination lets the screen be drawn.
constexpr int kWaitingMs = 40;

// Gives the printer its (empty) queue.
void make_queue(Printer& p) {
    p.buf.reset(new char[kQueue + kReserve]);
    p.len = 0;
    p.block = kBlock;
}

// Keeps the identity of the file the printer writes (none for a pipe).
void note_file(Printer& p, int status, const struct stat& st) {
    if (status == 0 && S_ISREG(st.st_mode)) {
        p.file_dev = st.st_dev;
        p.file_ino = st.st_ino;
    }
}
}  // namespace

bool printer_open(Printer& p, const std::string& dest, std::string& why, Paper paper,
                  Charset charset) {
    p = Printer{};
    if (pdf_destination(dest)) {
        p.pdf = pdf_open(dest, paper, why);
        struct stat st;
        if (p.pdf) note_file(p, stat(dest.c_str(), &st), st);
        return p.pdf != nullptr;
    }
    make_queue(p);
    p.utf8 = charset == Charset::Utf8;
    if (dest == "-") {
        p.fd = 1;
        p.is_stdout = true;
        struct stat st;
        note_file(p, fstat(1, &st), st);
        return true;
    }
    if (!dest.empty() && dest[0] == '|') {
        int fds[2];
        if (pipe(fds) != 0) {
            why = std::string("cannot start printer command: ") + std::strerror(errno);
            return false;
        }
        pid_t pid = fork();
        if (pid < 0) {
            why = std::string("cannot start printer command: ") + std::strerror(errno);
            close(fds[0]);
            close(fds[1]);
            return false;
        }
        if (pid == 0) {
            dup2(fds[0], 0);
            close(fds[0]);
            close(fds[1]);
            signal(SIGPIPE, SIG_DFL);
            execl("/bin/sh", "sh", "-c", dest.c_str() + 1, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[0]);
        fcntl(fds[1], F_SETFD, FD_CLOEXEC);
        p.fd = fds[1];
        p.pid = pid;
        return true;
    }
    int fd = open(dest.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        why = "cannot open printer file " + dest + ": " + std::strerror(errno);
        return false;
    }
    p.fd = fd;
    struct stat st;
    note_file(p, fstat(fd, &st), st);
    return true;
}

namespace {

// A failed write (or a deadline passed, EINTR): what is queued is dropped.
bool failed(Printer& p, int err) {
    p.error = err;
    p.len = 0;
    p.conv.clear();
    p.conv_off = 0;
    return false;
}

// Whether bytes wait to be written: in the queue, or (--charset utf-8)
// converted and not yet taken.
bool queued(const Printer& p) {
    return p.len > 0 || p.conv_off < p.conv.size();
}

// Writes from the front of what is queued what the destination takes now
// (all of it for a file); `wrote` tells whether it took anything. Under
// --charset utf-8 the queue is converted as a whole into `conv` when that
// is empty, and written from there. False when a write failed.
bool write_some(Printer& p, bool& wrote) {
    wrote = false;
    if (!queued(p)) return true;
    if (p.fd < 0) return failed(p, EBADF);
    if (p.way == OutWay::Unknown) p.way = out_way(p.fd, !p.is_stdout);
    if (!p.utf8) {
        long w = out_write_some(p.fd, p.way, p.buf.get(), p.len);
        if (w < 0) return failed(p, errno);
        if (w > 0) {
            std::memmove(p.buf.get(), p.buf.get() + w, p.len - std::size_t(w));
            p.len -= std::size_t(w);
            wrote = true;
        }
        return true;
    }
    if (p.conv_off == p.conv.size()) {
        p.conv.clear();
        p.conv_off = 0;
        cp437_text_utf8_append(p.buf.get(), p.len, p.conv);
        p.len = 0;
        wrote = true;  // the queue has room again
    }
    long w = out_write_some(p.fd, p.way, p.conv.data() + p.conv_off, p.conv.size() - p.conv_off);
    if (w < 0) return failed(p, errno);
    if (w > 0) {
        p.conv_off += std::size_t(w);
        wrote = true;
    }
    return true;
}

// Whether the keyboard terminal has input that the next poll should see.
bool key_waiting(const Printer& p) {
    if (p.key_fd < 0) return false;
    pollfd pf = {p.key_fd, POLLIN, 0};
    return poll(&pf, 1, 0) > 0;
}

// Makes room in the queue for n more bytes (n at most the queue with its
// reserve), writing and, where the destination is backed up, waiting for
// it: up to the two blocks as a rule, into the reserve while a key or an
// ending signal waits.
bool make_room(Printer& p, std::size_t n) {
    for (;;) {
        if (p.len + n <= kQueue) return true;
        const bool urgent = host_ending_signal() || key_waiting(p);
        if (urgent && p.len + n <= kQueue + kReserve) return true;
        bool wrote;
        if (!write_some(p, wrote)) return false;
        if (wrote) continue;
        // Backed up. A key that comes meanwhile ends the wait (it may use
        // the reserve); one that is already there does not (it has).
        const int r = out_wait(p.fd, urgent ? -1 : p.key_fd, p.waiting ? kWaitingMs : -1);
        if (r < 0) return failed(p, EINTR);
        if (r == 0 && p.waiting) p.waiting(p.waiting_arg);
    }
}

// Writes the whole queue, waiting for the destination as needed.
bool drain(Printer& p) {
    while (queued(p)) {
        bool wrote;
        if (!write_some(p, wrote)) return false;
        if (!wrote && out_wait(p.fd) < 0) return failed(p, EINTR);
    }
    return true;
}

// Waits for the printer command to end: without limit, but once an ending
// signal has come only until the end's deadline. False when it still runs;
// else its wait status is in `status` (0 when it cannot be waited for,
// reaped elsewhere: it is not known to have failed).
bool wait_command(pid_t pid, int& status) {
    for (;;) {
        int st = 0;
        pid_t r = waitpid(pid, &st, host_wake_fd() >= 0 ? WNOHANG : 0);
        if (r == pid || (r < 0 && errno != EINTR)) {
            status = r == pid ? st : 0;
            return true;
        }
        if (r <= 0 && host_wake_fd() < 0) continue;
        long deadline = host_end_deadline_ms();
        int timeout = -1;
        if (deadline >= 0) {
            long left = deadline - clock_ms();
            if (left <= 0) return false;
            timeout = int(left);
        }
        // SIGCHLD wakes this wait (host/signals.cpp).
        pollfd pf = {host_wake_fd(), POLLIN, 0};
        if (poll(&pf, 1, timeout) > 0) host_wake_drain();
    }
}

}  // namespace

bool printer_flush(Printer& p) {
    if (p.pdf) return pdf_flush(*p.pdf, &p.error);
    return drain(p);
}

bool printer_put_long(Printer& p, const char* data, std::size_t n) {
    if (p.pdf) return pdf_put(*p.pdf, data, n, &p.error);
    if (!p.buf) make_queue(p);  // a printer never opened: its writes fail
    if (n > kQueue + kReserve) {
        // More than the queue holds: the queue and then the bytes, the same
        // bytes in the same order as one write of both.
        if (!drain(p)) return false;
        if (p.fd < 0) return failed(p, EBADF);
        if (p.way == OutWay::Unknown) p.way = out_way(p.fd, !p.is_stdout);
        if (p.utf8) {
            p.conv.clear();
            p.conv_off = 0;
            cp437_text_utf8_append(data, n, p.conv);
            data = p.conv.data();
            n = p.conv.size();
        }
        const bool ok = out_write_all(p.fd, p.way, !p.is_stdout, data, n);
        p.conv.clear();
        if (!ok) return failed(p, errno);
        return true;
    }
    if (!make_room(p, n)) return false;
    std::memcpy(p.buf.get() + p.len, data, n);
    p.len += n;
    bool wrote;
    if (p.len >= kBlock) return write_some(p, wrote);
    return true;
}

bool printer_close(Printer& p) {
    bool ok = true;
    if (p.pdf) {
        ok = pdf_close(p.pdf, &p.error);
        p.pdf = nullptr;
    }
    if (p.fd >= 0) ok = printer_flush(p) && ok;
    if (p.fd > 2 && close(p.fd) != 0 && ok) {
        p.error = errno;
        ok = false;
    }
    p.fd = -1;
    if (p.pid > 0) {
        if (!wait_command(p.pid, p.command_status))
            std::fprintf(stderr,
                         "korval: the printer command (process %d) did not end in time; it goes "
                         "on without korval\n",
                         int(p.pid));
        p.pid = -1;
    }
    return ok;
}

bool printer_command_failed(const Printer& p, std::string& why) {
    const int st = p.command_status;
    if (st < 0 || (WIFEXITED(st) && WEXITSTATUS(st) == 0)) return false;
    if (WIFSIGNALED(st)) {
        const int sig = WTERMSIG(st);
        const char* name = strsignal(sig);
        why = "printer command was ended by signal " + std::to_string(sig);
        if (name) why += std::string(" (") + name + ")";
    } else {
        why = "printer command exited with status " + std::to_string(WEXITSTATUS(st));
    }
    return true;
}

}  // namespace korval
