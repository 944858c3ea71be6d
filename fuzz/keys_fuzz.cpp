// The key decoder: arbitrary keyboard bytes decoded key by key, as a whole
// buffer and byte by byte as a slow terminal delivers them, and read
// through the host keyboard from a file. Promises checked: every decoding
// takes at least one byte and never more than it has, every key is a
// character code or 256 plus a scan code, and reading ends at the end of
// input.
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "fuzz/support/fuzz.h"
#include "host/host.h"
#include "host/keys.h"

using namespace korval;

namespace {
void check_key(int key) {
    fuzz::check(key >= 1 && key <= 255 + 256, "a key is a character code or 256 + scan code");
    (void)key_value(key);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    const int n = int(size);
    // The whole buffer at once, nothing more to come.
    for (int i = 0; i < n;) {
        int key = 0;
        int used = decode_key(data + i, n - i, false, key);
        fuzz::check(used >= 1 && used <= n - i, "a complete decoding takes 1 to n bytes");
        check_key(key);
        int more_key = 0;
        int more = decode_key(data + i, n - i, true, more_key);
        fuzz::check(more >= 0 && more <= n - i, "a decoding never takes more than it has");
        if (more > 0) check_key(more_key);
        i += used;
    }
    // Byte by byte, as the reader's step decides with the pause rules.
    for (int i = 0, have = 0; i < n;) {
        if (have < n - i) ++have;
        bool open = i + have < n;
        KeyStep st = key_step(data + i, have, open, open ? 0 : 1000, open ? 30 : -1);
        if (st.used == 0) {
            fuzz::check(open, "with nothing more to come a key is always found");
            fuzz::check(st.wait_ms >= -1, "a wait is a time or without limit");
            continue;
        }
        fuzz::check(st.used <= have, "a step takes only the bytes it has");
        check_key(st.key);
        i += st.used;
        have -= st.used;
    }
    // Through the host keyboard, from a file.
    int fd = memfd_create("korval-fuzz-keybytes", MFD_CLOEXEC);
    if (fd < 0) fuzz::fail("memfd_create");
    if (n > 0 && write(fd, data, size) != ssize_t(size)) fuzz::fail("write");
    lseek(fd, 0, SEEK_SET);
    Host h;
    h.in_fd = fd;
    h.out_fd = -1;
    int keys = 0;
    for (;;) {
        int key = host_wait_key(h, -1);
        if (key == kInputEnded) break;
        check_key(key);
        fuzz::check(++keys <= n, "no more keys than bytes");
    }
    close(fd);
    return 0;
}
