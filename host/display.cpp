#include <unistd.h>

#include <cerrno>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "host/host.h"

namespace korval {

namespace {

constexpr std::size_t kOutBlock = 64 * 1024;

void write_all(int fd, const char* p, std::size_t n) {
    std::size_t off = 0;
    while (off < n) {
        ssize_t w = write(fd, p + off, n - off);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;  // the screen stream is gone (a closed pipe): nothing to tell it
        }
        off += std::size_t(w);
    }
}

// Writes out what the stream queue holds.
void write_queue(Host& h) {
    write_all(h.out_fd, h.out.get(), h.out_len);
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
        write_all(h.out_fd, p, n);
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

namespace {

// Copies the n bytes at p to d and, with Print, to e, and tells whether none
// of them is below 14. The copies may be made whatever the answer: they go
// past the end of a queue, where bytes count only once the length takes
// them in.
template <bool Print>
bool copy_plain(const char* p, std::size_t n, char* d, char* e) {
#ifdef __SSE2__
    if (n >= 16) {
        // Sixteen bytes at a time, the last few as the (overlapping) last
        // sixteen; the least byte of each lane is kept to be looked at once.
        __m128i least = _mm_set1_epi8(char(0xFF));
        auto take = [&](std::size_t j) {
            __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j));
            least = _mm_min_epu8(least, x);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + j), x);
            if (Print) _mm_storeu_si128(reinterpret_cast<__m128i*>(e + j), x);
        };
        for (std::size_t j = 0; j + 16 <= n; j += 16) take(j);
        take(n - 16);
        const __m128i thirteen = _mm_set1_epi8(13);
        return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(least, thirteen), least)) == 0;
    }
#endif
    std::memcpy(d, p, n);
    if (Print) std::memcpy(e, p, n);
    return screen_plain(p, n);
}

}  // namespace

bool display_line(Host& h, const char* p, std::size_t n, bool print) {
    Printer& pr = h.printer;
    if (!display_queues(h, n) || (print && !printer_queues(pr, n))) return false;
    if (n < 2 || n - 2 >= std::size_t(kCols) || p[0] != '\r' || p[1] != '\n') return false;
    char* d = h.out.get() + h.out_len;
    if (print) {
        char* e = pr.buf.get() + pr.len;
        if (!copy_plain<true>(p + 2, n - 2, d + 2, e + 2)) return false;
        std::memcpy(e, "\r\n", 2);
        pr.len += n;
    } else if (!copy_plain<false>(p + 2, n - 2, d + 2, nullptr)) {
        return false;
    }
    std::memcpy(d, "\r\n", 2);
    h.out_len += n;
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
