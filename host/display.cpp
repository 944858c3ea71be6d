#include <unistd.h>

#include <cerrno>

#include "host/host.h"

namespace korval {

namespace {
void write_all(int fd, const std::string& s) {
    std::size_t off = 0;
    while (off < s.size()) {
        ssize_t w = write(fd, s.data() + off, s.size() - off);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;  // the screen stream is gone (a closed pipe): nothing to tell it
        }
        off += std::size_t(w);
    }
}
}  // namespace

namespace {
constexpr std::size_t kOutBlock = 64 * 1024;
}

void display_bytes(Host& h, const char* p, std::size_t n) {
    if (h.terminal_screen) {
        term_tick(h);
        return;
    }
    h.out.append(p, n);
    if (h.out.size() >= kOutBlock) display_sync(h);
}

bool display_queues(const Host& h, std::size_t n) {
    return !h.terminal_screen && h.out.size() + n < kOutBlock;
}

void display_own_line(Host& h, std::string_view text) {
    if (h.terminal_screen) return;
    h.out.push_back('\n');
    h.out.append(text.data(), text.size());
    h.out.push_back('\n');
}

void display_sync(Host& h) {
    if (h.terminal_screen) {
        term_draw(h);
        return;
    }
    write_all(h.out_fd, h.out);
    h.out.clear();
}

}  // namespace korval
