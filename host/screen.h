// The 80 x 25 screen grid: one byte of the PC character set per cell and a
// cursor. Rows are kept in a ring so that scrolling moves no cells. The grid
// knows nothing of terminals or streams; renderers read it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace korval {

// The PC text screen: 25 rows of 80 columns.
constexpr int kRows = 25;
constexpr int kCols = 80;

struct Screen {
    std::uint8_t cell[kRows][kCols];
    int top = 0;  // ring index of screen row 0
    int row = 0, col = 0;
    // Renderers' bookkeeping: rows changed since the last draw (bit r for
    // screen row r), and a count of scrolls since then.
    std::uint32_t dirty = 0;
    int scrolled = 0;
    int beeps = 0;
};

// Every row of the grid, as a dirty mask.
constexpr std::uint32_t kAllRows = (std::uint32_t(1) << kRows) - 1;

void screen_init(Screen& s);
// Whether screen row r changed since the renderer last cleared it.
inline bool screen_dirty(const Screen& s, int r) {
    return (s.dirty >> r) & 1u;
}
inline void screen_mark(Screen& s, int r) {
    s.dirty |= std::uint32_t(1) << r;
}
// Row r (0..24) of the screen.
inline std::uint8_t* screen_row(Screen& s, int r) {
    int i = s.top + r;
    return s.cell[i >= kRows ? i - kRows : i];
}
inline const std::uint8_t* screen_row(const Screen& s, int r) {
    int i = s.top + r;
    return s.cell[i >= kRows ? i - kRows : i];
}

// Writes bytes at the cursor with the console's byte rules: backspace moves
// back and blanks the cell, line feed moves down (scrolling on row 24),
// carriage return goes to column 0, bell beeps, every other byte is a
// character; after column 79 the cursor wraps, and writing the last cell of
// row 24 scrolls.
void screen_write(Screen& s, const char* p, std::size_t n);
// Writes a text at the cursor without interpreting control bytes (the
// report line), wrapping and scrolling as characters do.
void screen_put_raw(Screen& s, const char* p, std::size_t n);
void screen_goto(Screen& s, int row, int col);
// Blanks row r from column c to its end.
void screen_clear(Screen& s, int r, int c = 0);
// Scrolls the grid up a row: the old row 0 becomes a blank row 24.
inline void screen_scroll(Screen& s) {
#ifdef __SSE2__
    // Five stores of sixteen blanks (a memset here may become a string
    // instruction that takes a step a byte).
    static_assert(kCols == 5 * 16);
    const __m128i blanks = _mm_set1_epi8(' ');
    __m128i* row = reinterpret_cast<__m128i*>(s.cell[s.top]);
    _mm_storeu_si128(row, blanks);
    _mm_storeu_si128(row + 1, blanks);
    _mm_storeu_si128(row + 2, blanks);
    _mm_storeu_si128(row + 3, blanks);
    _mm_storeu_si128(row + 4, blanks);
#else
    std::memset(s.cell[s.top], ' ', kCols);
#endif
    s.top = s.top == kRows - 1 ? 0 : s.top + 1;
    ++s.scrolled;
    s.dirty = kAllRows;
}
// Whether none of the n bytes at p is below 14, so that screen_write shows
// each of them as a character.
bool screen_plain(const char* p, std::size_t n);
// What CR LF does: the cursor to column 0 of the next row, scrolling from
// row 24. Returns the cells of the cursor's new row.
inline std::uint8_t* screen_crlf(Screen& s) {
    s.col = 0;
    if (s.row == kRows - 1) {
        std::uint8_t* last = s.cell[s.top];  // the old row 0, blank row 24 after the scroll
        screen_scroll(s);
        return last;
    }
    ++s.row;
    return screen_row(s, s.row);
}
// screen_crlf for a row about to be written: the new row is marked as
// changed (after a scroll every row is).
inline std::uint8_t* screen_crlf_marked(Screen& s) {
    if (s.row != kRows - 1) screen_mark(s, s.row + 1);
    return screen_crlf(s);
}
// screen_write of CR LF and then m (below 80) bytes that screen_plain
// passes: the characters go in one piece.
inline void screen_new_line(Screen& s, const char* p, std::size_t m) {
    if (m == 0) {
        screen_crlf(s);
        return;
    }
    std::memcpy(screen_crlf_marked(s), p, m);
    s.col = int(m);
}

// The screen dump: 25 rows of cells, trailing blanks removed, each followed
// by a line feed.
std::string screen_dump(const Screen& s);

}  // namespace korval
