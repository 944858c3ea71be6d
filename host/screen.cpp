#include "host/screen.h"

#include <cstring>

namespace korval {

void screen_init(Screen& s) {
    std::memset(s.cell, ' ', sizeof s.cell);
    s.top = 0;
    s.row = s.col = 0;
    for (bool& d : s.dirty) d = true;
    s.scrolled = 0;
    s.beeps = 0;
}

void screen_scroll(Screen& s) {
    std::memset(s.cell[s.top], ' ', kCols);  // old row 0 becomes the new row 24
    s.top = (s.top + 1) % kRows;
    ++s.scrolled;
    for (bool& d : s.dirty) d = true;
}

void screen_goto(Screen& s, int row, int col) {
    s.row = row < 0 ? 0 : row >= kRows ? kRows - 1 : row;
    s.col = col < 0 ? 0 : col >= kCols ? kCols - 1 : col;
}

void screen_clear(Screen& s, int r, int c) {
    if (r < 0 || r >= kRows || c >= kCols) return;
    if (c < 0) c = 0;
    std::memset(screen_row(s, r) + c, ' ', std::size_t(kCols - c));
    s.dirty[r] = true;
}

namespace {

// Bytes that screen_write acts on instead of showing: bell, backspace, line
// feed and carriage return.
constexpr std::uint32_t kControlMask = (1u << 7) | (1u << 8) | (1u << 10) | (1u << 13);
inline bool is_control(std::uint8_t c) {
    return c < 14 && ((kControlMask >> c) & 1u);
}

// The length of the run of bytes at p that are no control bytes (at most
// n). Eight bytes are looked at together while none of them is below 14.
std::size_t char_run(const char* p, std::size_t n) {
    constexpr std::uint64_t kFourteens = 0x0E0E0E0E0E0E0E0Eull, kHigh = 0x8080808080808080ull;
    std::size_t j = 0;
    for (; j + 8 <= n; j += 8) {
        std::uint64_t x;
        std::memcpy(&x, p + j, 8);
        if (((x - kFourteens) & ~x & kHigh) != 0) break;  // some byte is below 14
    }
    while (j < n && !is_control(std::uint8_t(p[j]))) ++j;
    return j;
}

// Puts n characters at the cursor, row by row: each piece that fits on the
// cursor's row is copied at once; after column 79 the cursor wraps to the
// next row, and past the last cell of row 24 the screen scrolls.
void put_chars(Screen& s, const char* p, std::size_t n) {
    while (n > 0) {
        std::size_t room = std::size_t(kCols - s.col);
        std::size_t k = n < room ? n : room;
        std::memcpy(screen_row(s, s.row) + s.col, p, k);
        s.dirty[s.row] = true;
        s.col += int(k);
        p += k;
        n -= k;
        if (s.col == kCols) {
            s.col = 0;
            if (s.row == kRows - 1)
                screen_scroll(s);
            else
                ++s.row;
        }
    }
}

}  // namespace

void screen_write(Screen& s, const char* p, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
        std::uint8_t c = std::uint8_t(p[i]);
        if (!is_control(c)) {
            std::size_t k = 1 + char_run(p + i + 1, n - i - 1);
            put_chars(s, p + i, k);
            i += k;
            continue;
        }
        ++i;
        switch (c) {
            case 8:
                if (s.col > 0)
                    --s.col;
                else if (s.row > 0) {
                    --s.row;
                    s.col = kCols - 1;
                } else
                    break;
                screen_row(s, s.row)[s.col] = ' ';
                s.dirty[s.row] = true;
                break;
            case 10:
                if (s.row == kRows - 1)
                    screen_scroll(s);
                else
                    ++s.row;
                break;
            case 13:
                s.col = 0;
                break;
            default:  // 7, the bell
                ++s.beeps;
                break;
        }
    }
}

void screen_put_raw(Screen& s, const char* p, std::size_t n) {
    put_chars(s, p, n);
}

std::string screen_dump(const Screen& s) {
    std::string out;
    out.reserve(kRows * (kCols + 1));
    for (int r = 0; r < kRows; ++r) {
        const std::uint8_t* row = screen_row(s, r);
        int end = kCols;
        while (end > 0 && row[end - 1] == ' ') --end;
        out.append(reinterpret_cast<const char*>(row), std::size_t(end));
        out.push_back('\n');
    }
    return out;
}

}  // namespace korval
