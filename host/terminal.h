// The terminal: the grid drawn on it in the glyphs of the PC character set,
// the keyboard in raw mode, and the care that leaves the terminal as it was
// however the run ends (normal end, Q, A, fatal signals, crashes, suspension).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/screen.h"

namespace korval {

struct Host;

// What the terminal shows, as the renderer last drew it.
struct TermView {
    std::uint8_t cell[kRows][kCols];
    bool valid = false;         // false: the next draw clears the terminal and draws every cell
    int row = -1, col = -1;     // the cursor as drawn
    bool fits = true;           // the terminal has at least 80 columns and 25 rows
    bool notice_shown = false;  // the "too small" notice is on the terminal
    bool ended = false;         // the terminal has been handed back
    long last_ms = -1000000;    // when the last draw went out (monotonic ms)
};

// Shortest pause between two draws while output runs.
constexpr int kDrawIntervalMs = 40;

// The Unicode code point and the UTF-8 bytes of the glyph that shows a PC
// character set code on the screen. Every code has one (0x01 is a smiling
// face, 0xB3 a vertical line, 0x00 and 0xFF show as blanks).
char32_t pc_glyph_code(std::uint8_t code);
std::string_view pc_glyph(std::uint8_t code);

// Appends to `out` the bytes that bring a terminal showing `v` to what the
// grid holds: only changed cells are written (a scroll of the grid becomes
// a scroll of the terminal's top 25 rows), then the cursor is put where the
// grid has it and a pending beep rings the bell. Clears the grid's dirty
// rows, scroll count and beeps, and records the new view.
void term_render(Screen& s, TermView& v, std::string& out);

// The terminal's size in rows and columns; false when it cannot be told
// (not a terminal, or a terminal that reports no size).
bool term_window_size(int fd, int& rows, int& cols);

// Takes over the terminal for the modes set in h: the keyboard in raw mode
// (h.terminal_keys, on h.in_fd) and the screen drawn on h.out_fd
// (h.terminal_screen). Installs the handlers that give the terminal back
// exactly as it was found on every signal whose default action ends or
// stops the process (a fault on an overflowed stack included), take it
// again on continue and redraw after a resize; starts the draw timer; lets
// the printer know the keyboard terminal (h.printer.key_fd) and draw while
// it waits for the printer. Also starts the handlers of host/signals.h, in
// either mode.
void term_start(Host& h);
// Draws what changed now (also after a resize or a continue).
void term_draw(Host& h);
// Draws when the last draw is at least kDrawIntervalMs old, or a resize or
// a continue asks for it.
void term_tick(Host& h);
// The last draw, then the cursor below the drawn rows and the terminal's
// own settings back. Safe to call twice; nothing is drawn after it.
void term_end(Host& h);

// Whether the keyboard terminal may have bytes to read: it signalled input
// since the last call (the note is cleared), or it cannot signal. A poll
// reads the terminal only then.
bool term_input_maybe();
// Notes that bytes may still be waiting (a read that filled the buffer).
void term_input_more();
// Whether a poll in terminal mode has nothing to look at: no ending signal
// waits, no draw is due (the draw timer runs and has not fired, no resize
// or continue asks for one), and the keyboard terminal has signalled no
// input and left no byte undecoded. False wherever that cannot be told without the clock or a
// read (no draw timer, no input signal).
bool term_polls_nothing(const Host& h);

}  // namespace korval
