#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "host/clock.h"
#include "host/host.h"
#include "host/keys.h"

namespace korval {

namespace {

// How long the rest of an escape sequence may take to arrive on a terminal.
constexpr int kEscapeWaitMs = 30;

// Reads more bytes into the buffer, waiting at most timeout_ms (negative:
// without limit). False when nothing came: the time ran out, the input
// ended, an ending signal came, or the terminal asked for a redraw (which
// is done here).
bool fill(Host& h, int timeout_ms) {
    if (h.in_eof || h.in_n == int(sizeof h.in)) return false;
    pollfd pf[2] = {{h.in_fd, POLLIN, 0}, {host_wake_fd(), POLLIN, 0}};
    int nfds = pf[1].fd >= 0 ? 2 : 1;
    long deadline = timeout_ms >= 0 ? clock_ms() + timeout_ms : -1;
    for (;;) {
        if (host_ending_signal()) return false;
        int wait = deadline < 0 ? -1 : int(deadline - clock_ms());
        if (deadline >= 0 && wait < 0) wait = 0;
        int r = poll(pf, nfds_t(nfds), wait);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        if (nfds == 2 && (pf[1].revents & POLLIN)) {
            host_wake_drain();
            if (host_ending_signal()) return false;
            display_sync(h);
            if (!(pf[0].revents & (POLLIN | POLLHUP | POLLERR))) return false;
        }
        break;
    }
    for (;;) {
        ssize_t got = read(h.in_fd, h.in + h.in_n, sizeof h.in - std::size_t(h.in_n));
        if (got > 0) {
            h.in_n += int(got);
            h.in_last_ms = clock_ms();
            return true;
        }
        if (got < 0 && errno == EINTR) continue;
        h.in_eof = true;
        return false;
    }
}

// Drops the first n bytes of the buffer.
void drop_bytes(Host& h, int n) {
    for (int i = n; i < h.in_n; ++i) h.in[i - n] = h.in[i];
    h.in_n -= n;
}

// Takes one decoded key from the buffer, or kNoKey when the buffer holds no
// whole key yet; then wait_ms tells how long the rest of a sequence may
// still be waited for (-1: without limit).
int take(Host& h, int& wait_ms) {
    wait_ms = -1;
    if (h.skip_lf && h.in_n > 0) {
        h.skip_lf = false;
        if (h.in[0] == 0x0A) drop_bytes(h, 1);
    }
    if (h.in_n == 0) return kNoKey;
    // In stream mode the typist's bytes arrive in order: wait for the rest of
    // a sequence. On a terminal a short pause tells a lone Escape from one.
    bool open = !h.in_eof && h.in_n < int(sizeof h.in);
    // A terminal is read as UTF-8 always; a stream under --charset utf-8.
    const bool utf8 = h.terminal_keys || h.charset == Charset::Utf8;
    KeyStep st = key_step(h.in, h.in_n, open, clock_ms() - h.in_last_ms,
                          h.terminal_keys ? kEscapeWaitMs : -1, utf8);
    if (st.used == 0) {
        wait_ms = st.wait_ms;
        return kNoKey;
    }
    if (h.in[0] == 0x0D) h.skip_lf = true;
    drop_bytes(h, st.used);
    return st.key;
}

}  // namespace

int host_wait_key(Host& h, int timeout_ms) {
    display_sync(h);
    long deadline = timeout_ms >= 0 ? clock_ms() + timeout_ms : -1;
    for (;;) {
        if (host_ending_signal()) return kSignalled;
        int rest_ms;
        int key = take(h, rest_ms);
        if (key != kNoKey) return key;
        if (h.in_n == 0 && h.in_eof) return kInputEnded;
        int wait = -1;
        if (deadline >= 0) {
            long left = deadline - clock_ms();
            if (left <= 0) return kNoKey;
            wait = int(left);
        }
        if (h.in_n > 0 && rest_ms >= 0 && (wait < 0 || rest_ms < wait)) wait = rest_ms;
        fill(h, wait);
    }
}

int host_poll_key(Host& h) {
    if (h.terminal_screen) term_tick(h);
    if (!h.terminal_keys) return kNoKey;
    int rest_ms;
    int key = take(h, rest_ms);
    // The terminal is read only when it signalled input since the last read:
    // a key typed before this poll is seen by it, as at every poll.
    if (key == kNoKey && h.in_n < int(sizeof h.in) && term_input_maybe()) {
        bool got = fill(h, 0);
        if (h.in_n == int(sizeof h.in)) term_input_more();  // more may wait behind a full buffer
        if (got) key = take(h, rest_ms);
    }
    return key;
}

int host_take_first_of(Host& h, const int* wanted, int n) {
    if (!h.terminal_keys) return kNoKey;
    if (h.in_n < int(sizeof h.in) && term_input_maybe()) {
        fill(h, 0);
        if (h.in_n == int(sizeof h.in)) term_input_more();
    }
    // The keys the buffer holds, decoded as take() would decode them one
    // after the other, without taking them.
    bool skip_lf = h.skip_lf;
    bool open = !h.in_eof && h.in_n < int(sizeof h.in);
    for (int at = 0; at < h.in_n;) {
        if (skip_lf) {
            skip_lf = false;
            if (h.in[at] == 0x0A) {
                ++at;
                continue;
            }
        }
        KeyStep st =
            key_step(h.in + at, h.in_n - at, open, clock_ms() - h.in_last_ms, kEscapeWaitMs);
        if (st.used == 0) break;
        skip_lf = h.in[at] == 0x0D;
        at += st.used;
        for (int i = 0; i < n; ++i) {
            if (st.key != wanted[i]) continue;
            drop_bytes(h, at);
            h.skip_lf = skip_lf;
            return st.key;
        }
    }
    return kNoKey;
}

}  // namespace korval
