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
inline void put_char(Screen& s, std::uint8_t c) {
    screen_row(s, s.row)[s.col] = c;
    s.dirty[s.row] = true;
    if (++s.col == kCols) {
        s.col = 0;
        if (s.row == kRows - 1)
            screen_scroll(s);
        else
            ++s.row;
    }
}
}  // namespace

void screen_write(Screen& s, const char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t c = std::uint8_t(p[i]);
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
            case 13: s.col = 0; break;
            case 7: ++s.beeps; break;
            default: put_char(s, c); break;
        }
    }
}

void screen_put_raw(Screen& s, const char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) put_char(s, std::uint8_t(p[i]));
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
