#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include "host/host.h"
#include "host/keys.h"

namespace korval {

namespace {

// Reads more bytes into the buffer, waiting at most timeout_ms (negative:
// without limit). False when nothing came (time out or end of input).
bool fill(Host& h, int timeout_ms) {
    if (h.in_eof || h.in_n == int(sizeof h.in)) return false;
    if (timeout_ms >= 0) {
        pollfd pf{h.in_fd, POLLIN, 0};
        int r;
        while ((r = poll(&pf, 1, timeout_ms)) < 0 && errno == EINTR) {
        }
        if (r <= 0) return false;
    }
    for (;;) {
        ssize_t got = read(h.in_fd, h.in + h.in_n, sizeof h.in - std::size_t(h.in_n));
        if (got > 0) {
            h.in_n += int(got);
            return true;
        }
        if (got < 0 && errno == EINTR) continue;
        h.in_eof = true;
        return false;
    }
}

// Takes one decoded key from the buffer, or kNoKey when the buffer holds no
// whole key yet. `more` tells whether further bytes of a sequence may come.
int take(Host& h, bool more) {
    while (h.in_n > 0) {
        if (h.skip_lf && h.in[0] == 0x0A) {
            h.skip_lf = false;
            for (int i = 1; i < h.in_n; ++i) h.in[i - 1] = h.in[i];
            --h.in_n;
            continue;
        }
        h.skip_lf = false;
        int key = 0;
        int used = decode_key(h.in, h.in_n, more, key);
        if (used == 0) return kNoKey;
        if (h.in[0] == 0x0D) h.skip_lf = true;
        for (int i = used; i < h.in_n; ++i) h.in[i - used] = h.in[i];
        h.in_n -= used;
        return key;
    }
    return kNoKey;
}

// How long the rest of an escape sequence may take to arrive on a terminal.
constexpr int kEscapeWaitMs = 30;

}  // namespace

int host_wait_key(Host& h, int timeout_ms) {
    display_sync(h);
    for (;;) {
        // A partial sequence in the buffer: in stream mode the typist's bytes
        // arrive in order, so wait for the rest; on a terminal a short pause
        // tells a lone Escape from a sequence.
        int key = take(h, !h.in_eof);
        if (key != kNoKey) return key;
        if (h.in_n > 0) {
            int wait = h.terminal_keys ? kEscapeWaitMs : -1;
            if (!fill(h, wait)) {
                key = take(h, false);
                if (key != kNoKey) return key;
            }
            continue;
        }
        if (h.in_eof) return kInputEnded;
        if (!fill(h, timeout_ms)) {
            if (h.in_eof) return kInputEnded;
            return kNoKey;
        }
    }
}

int host_poll_key(Host& h) {
    if (!h.terminal_keys) return kNoKey;
    int key = take(h, true);
    if (key != kNoKey) return key;
    if (fill(h, 0) || h.in_n > 0) {
        key = take(h, true);
        if (key == kNoKey && h.in_n > 0 && !fill(h, kEscapeWaitMs)) key = take(h, false);
        else if (key == kNoKey) key = take(h, true);
    }
    return key;
}

}  // namespace korval
