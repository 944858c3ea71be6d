#include "host/printer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace korval {

namespace {
constexpr std::size_t kBlock = 64 * 1024;

// Gives the printer its (empty) queue of two blocks.
void make_queue(Printer& p) {
    p.buf.reset(new char[2 * kBlock]);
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

// Writes n bytes to the destination (as UTF-8 under p.utf8). False (and
// p.error set) when that fails.
bool write_out(Printer& p, const char* data, std::size_t n) {
    if (p.utf8 && n > 0) {
        p.conv.clear();
        cp437_text_utf8_append(data, n, p.conv);
        data = p.conv.data();
        n = p.conv.size();
    }
    std::size_t off = 0;
    while (off < n) {
        ssize_t w = p.fd >= 0 ? write(p.fd, data + off, n - off) : -1;
        if (w < 0) {
            if (errno == EINTR) continue;
            p.error = p.fd >= 0 ? errno : EBADF;
            return false;
        }
        off += std::size_t(w);
    }
    return true;
}

}  // namespace

bool printer_flush(Printer& p) {
    if (p.pdf) return pdf_flush(*p.pdf, &p.error);
    bool ok = write_out(p, p.buf.get(), p.len);
    p.len = 0;
    return ok;
}

bool printer_put_long(Printer& p, const char* data, std::size_t n) {
    if (p.pdf) return pdf_put(*p.pdf, data, n, &p.error);
    if (!p.buf) make_queue(p);  // a printer never opened: its writes fail
    if (p.len + n <= 2 * kBlock) {
        std::memcpy(p.buf.get() + p.len, data, n);
        p.len += n;
        if (p.len >= kBlock) return printer_flush(p);
        return true;
    }
    // More than the queue holds: the queue and then the bytes, the same
    // bytes in the same order as one write of both.
    if (!printer_flush(p)) return false;
    return write_out(p, data, n);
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
        int st = 0;
        pid_t w;
        while ((w = waitpid(p.pid, &st, 0)) < 0 && errno == EINTR) {
        }
        // A command that cannot be waited for (reaped elsewhere) is not known
        // to have failed.
        p.command_status = w == p.pid ? st : 0;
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
