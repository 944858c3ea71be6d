#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "host/host.h"

namespace korval {

namespace {

constexpr std::size_t kOutBlock = 64 * 1024;

// Writes n bytes of the screen stream. Standard output is shared with other
// programs, so it is never made non-blocking: where it can back up (a pipe),
// each write waits for room first, and an ending signal's deadline ends that
// wait. When standard output is a pipe whose reader has gone, the stream is
// dropped and the run goes on (the printer is what matters); any other
// failure is told once on standard error and marks the run's output as not
// delivered, and the stream is dropped too.
void write_all(Host& h, const char* p, std::size_t n) {
    if (h.out_dropped) return;
    if (h.charset == Charset::Utf8) {
        h.out_conv.clear();
        cp437_text_utf8_append(p, n, h.out_conv);
        p = h.out_conv.data();
        n = h.out_conv.size();
    }
    if (out_write_all(h.out_fd, h.out_way, false, p, n)) return;
    h.out_dropped = true;
    if (errno == EPIPE || errno == EINTR) return;  // a reader gone; the end's deadline
    h.output_failed = true;
    host_say(h, std::string("cannot write the screen stream: ") + std::strerror(errno));
}

// Writes out what the stream queue holds.
void write_queue(Host& h) {
    write_all(h, h.out.get(), h.out_len);
    h.out_len = 0;
}

// Queues n bytes in stream mode, writing the queue out first when they
// would not fit (the same bytes in the same order as one later write).
void queue(Host& h, const char* p, std::size_t n) {
    if (!h.out) {
        h.out.reset(new char[2 * kOutBlock]);
        h.out_len = 0;
        h.out_block = kOutBlock;
    }
    if (h.out_len + n > 2 * kOutBlock) write_queue(h);
    if (n > 2 * kOutBlock) {
        write_all(h, p, n);
        return;
    }
    std::memcpy(h.out.get() + h.out_len, p, n);
    h.out_len += n;
}

}  // namespace

void display_bytes_long(Host& h, const char* p, std::size_t n) {
    if (h.terminal_screen) {
        term_tick(h);
        return;
    }
    queue(h, p, n);
    if (h.out_len >= kOutBlock) write_queue(h);
}

bool display_line_any(Host& h, const char* p, std::size_t n, bool print) {
    if (!display_both_queue(h, n, print)) return false;
    if (n < 2 || n - 2 >= std::size_t(kCols) || p[0] != '\r' || p[1] != '\n') return false;
    if (!screen_plain(p + 2, n - 2)) return false;
    std::memcpy(h.out.get() + h.out_len, p, n);
    h.out_len += n;
    if (print) {
        std::memcpy(h.printer.buf.get() + h.printer.len, p, n);
        h.printer.len += n;
    }
    screen_new_line(h.screen, p + 2, n - 2);
    return true;
}

void display_own_line(Host& h, std::string_view text) {
    if (h.terminal_screen) return;
    queue(h, "\n", 1);
    queue(h, text.data(), text.size());
    queue(h, "\n", 1);
}

void display_sync(Host& h) {
    if (h.terminal_screen) {
        term_draw(h);
        return;
    }
    if (h.out_len > 0) write_queue(h);
}

}  // namespace korval
