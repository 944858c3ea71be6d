#include "host/screen.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace korval {

void screen_init(Screen& s) {
    std::memset(s.cell, ' ', sizeof s.cell);
    s.top = 0;
    s.row = s.col = 0;
    s.dirty = kAllRows;
    s.scrolled = 0;
    s.beeps = 0;
}

void screen_goto(Screen& s, int row, int col) {
    s.row = row < 0 ? 0 : row >= kRows ? kRows - 1 : row;
    s.col = col < 0 ? 0 : col >= kCols ? kCols - 1 : col;
}

void screen_clear(Screen& s, int r, int c) {
    if (r < 0 || r >= kRows || c >= kCols) return;
    if (c < 0) c = 0;
    std::memset(screen_row(s, r) + c, ' ', std::size_t(kCols - c));
    screen_mark(s, r);
}

namespace {

// Bytes that screen_write acts on instead of showing: bell, backspace, line
// feed and carriage return.
constexpr std::uint32_t kControlMask = (1u << 7) | (1u << 8) | (1u << 10) | (1u << 13);
inline bool is_control(std::uint8_t c) {
    return c < 14 && ((kControlMask >> c) & 1u);
}

// Whether some byte of the eight at p is below 14.
inline bool any_below_14(const char* p) {
    constexpr std::uint64_t kFourteens = 0x0E0E0E0E0E0E0E0Eull, kHigh = 0x8080808080808080ull;
    std::uint64_t x;
    std::memcpy(&x, p, 8);
    return ((x - kFourteens) & ~x & kHigh) != 0;
}

// The length of the run of bytes at p that are no control bytes (at most
// n). Eight bytes are looked at together while none of them is below 14;
// the last few bytes, when the words looked at so far are clean, as the
// (overlapping) last word.
std::size_t char_run(const char* p, std::size_t n) {
    std::size_t j = 0;
    for (; j + 8 <= n; j += 8)
        if (any_below_14(p + j)) break;
    if (j + 8 > n && n >= 8 && !any_below_14(p + n - 8)) return n;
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
        screen_mark(s, s.row);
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

// screen_write byte by byte: runs of characters go in a row piece at a
// time, every control byte acts on its own. (Kept out of line so that the
// short path of screen_write stays short.)
[[gnu::noinline]] void write_bytes(Screen& s, const char* p, std::size_t n) {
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
                screen_mark(s, s.row);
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

}  // namespace

// Sixteen bytes are looked at together where the machine allows,
// the last few as the (overlapping) last sixteen.
bool screen_plain(const char* p, std::size_t n) {
#ifdef __SSE2__
    if (n >= 16) {
        const __m128i thirteen = _mm_set1_epi8(13);
        __m128i low = _mm_setzero_si128();  // 0xFF in each lane that held a byte <= 13
        auto look = [&](const char* q) {
            __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
            low = _mm_or_si128(low, _mm_cmpeq_epi8(_mm_min_epu8(x, thirteen), x));
        };
        for (std::size_t j = 0; j + 16 <= n; j += 16) look(p + j);
        look(p + n - 16);
        return _mm_movemask_epi8(low) == 0;
    }
#endif
    std::size_t j = 0;
    for (; j + 8 <= n; j += 8)
        if (any_below_14(p + j)) return false;
    if (n >= 8) return !any_below_14(p + n - 8);
    for (; j < n; ++j)
        if (std::uint8_t(p[j]) < 14) return false;
    return true;
}

void screen_write(Screen& s, const char* p, std::size_t n) {
    // The usual output line: CR LF, then characters that end before the
    // last column. The cursor goes to column 0 of the next row (scrolling
    // from row 24) and the characters go in as one piece, just as
    // write_bytes would take those bytes. A line with a control byte after
    // the CR LF, or one that reaches the last column, goes the long way.
    if (n >= 2 && n - 2 < std::size_t(kCols) && p[0] == '\r' && p[1] == '\n' &&
        (screen_plain(p + 2, n - 2) || char_run(p + 2, n - 2) == n - 2)) {
        screen_new_line(s, p + 2, n - 2);
        return;
    }
    write_bytes(s, p, n);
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
