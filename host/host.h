// The layer that stands in for the PC and MS-DOS: the screen grid and how it
// is shown, the keyboard, the printer, and the end of the process.
#pragma once

#include <cstring>
#include <memory>
#include <string>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "host/cp437.h"
#include "host/printer.h"
#include "host/screen.h"
#include "host/signals.h"
#include "host/terminal.h"

namespace korval {

struct Host {
    Screen screen;
    Printer printer;
    // What the person and the programs around korval speak (--charset).
    Charset charset = Charset::Cp437;

    // Screen: stream mode copies every byte the system writes to the screen
    // to out_fd (standard output, or standard error when the printer is
    // standard output). Terminal mode draws the grid instead.
    bool terminal_screen = false;
    int out_fd = 1;
    // Stream bytes not yet written: a queue of two blocks (64 KB each),
    // written out once it holds a block; out_block is 0 until it exists.
    std::unique_ptr<char[]> out;
    std::size_t out_len = 0;
    std::size_t out_block = 0;
    std::string out_conv;              // --charset utf-8: the queue's bytes as written
    OutWay out_way = OutWay::Unknown;  // how out_fd takes bytes (host/signals.h)
    TermView view;                     // terminal mode: what the terminal shows

    // Keyboard: stream mode takes bytes from in_fd only when the system waits
    // for a key; terminal mode also reads what is typed at every poll.
    bool terminal_keys = false;
    int in_fd = 0;
    unsigned char in[64];
    int in_n = 0;
    bool in_eof = false;
    bool skip_lf = false;  // the line feed of a CR LF pair is still to come
    long in_last_ms = 0;   // when the last keyboard bytes came (steady clock)

    // Progress line (stream mode, standard error a terminal): -1 not yet
    // decided, 0 never shown, 1 shown on err_fd.
    int err_fd = 2;
    int progress = -1;
    long progress_start_ms = 0;   // monotonic clock at the first letter
    long progress_next_ms = 0;    // the line is redrawn no earlier than this
    bool progress_shown = false;  // the line is on the terminal now

    std::string dump_path;  // --screen-dump FILE, or empty
    // A letter that looked like UTF-8 text while read as the PC character
    // set: its name, for the hint at the end of the run ("" when none).
    std::string utf8_hint;
    bool finished = false;  // the end-of-run work has been done

    // The run's account, for its exit status and the lines that close it.
    long reports = 0;                 // error reports shown
    std::string first_report;         // the first one's text
    bool work_table_missing = false;  // one of them was DOS error 2 on the work table
    bool output_failed = false;       // output that could not be delivered (already told)
    bool out_dropped = false;         // the screen stream is written no more
    // --check: the dry run lists every report on standard output, answers
    // it I itself, and stops after kCheckMaxReports of them.
    bool check = false;
    bool check_stopped = false;
};

// --- display (host/display.cpp) ---
// Bytes the system writes to the screen, after the grid has taken them.
// Whether display_bytes of n bytes only queues them (stream mode, and the
// queue stays below its block size), so it writes and draws nothing.
inline bool display_queues(const Host& h, std::size_t n) {
    return !h.terminal_screen && h.out_len + n < h.out_block;
}
// display_bytes in every case but the one display_queues tells of.
void display_bytes_long(Host& h, const char* p, std::size_t n);
inline void display_bytes(Host& h, const char* p, std::size_t n) {
    if (!display_queues(h, n)) {
        display_bytes_long(h, p, n);
        return;
    }
    std::memcpy(h.out.get() + h.out_len, p, n);
    h.out_len += n;
}
#ifdef __SSE2__
// A text of 16 to 80 bytes as five pieces of sixteen, at 0, a quarter, a
// half and three quarters of the way to the last sixteen, and the last
// sixteen (rounded so that no two pieces in a row are more than sixteen
// apart: they overlap, or are the same, in a text shorter than 80). They
// are loaded and looked at together, then stored where the text goes.
struct Pieces {
    std::size_t a1, a2, a3, a4;
    __m128i x0, x1, x2, x3, x4;
};
// Loads the n bytes at q; whether none of them is below 14.
inline bool pieces_plain(Pieces& t, const char* q, std::size_t n) {
    // With L = last (at most 64): L/4 rounded up, L/2 rounded down, and L
    // less L/4 rounded up, each at most sixteen from the one before.
    const std::size_t last = n - 16;
    t.a1 = (last + 3) >> 2;
    t.a2 = last >> 1;
    t.a3 = last - t.a1;
    t.a4 = last;
    auto load = [q](std::size_t a) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + a));
    };
    t.x0 = load(0);
    t.x1 = load(t.a1);
    t.x2 = load(t.a2);
    t.x3 = load(t.a3);
    t.x4 = load(t.a4);
    const __m128i least =
        _mm_min_epu8(_mm_min_epu8(_mm_min_epu8(t.x0, t.x1), _mm_min_epu8(t.x2, t.x3)), t.x4);
    return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(least, _mm_set1_epi8(13)), least)) == 0;
}
// Stores the text at `to`.
inline void pieces_store(const Pieces& t, void* to) {
    char* d = static_cast<char*>(to);
    auto store = [d](std::size_t a, __m128i x) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + a), x);
    };
    store(0, t.x0);
    store(t.a1, t.x1);
    store(t.a2, t.x2);
    store(t.a3, t.x3);
    store(t.a4, t.x4);
}
#endif
// Whether n bytes written to the screen (and, with `print`, to the printer)
// only queue: stream mode, and the stream queue (and the printer queue)
// stays below its block size.
inline bool display_both_queue(const Host& h, std::size_t n, bool print) {
    return display_queues(h, n) && (!print || printer_queues(h.printer, n));
}
// A line in its usual form, CR LF and then fewer than 80 bytes none of
// which is below 14, where writing it only queues (display_both_queue).
// Then does what screen_write, display_bytes and (with `print`) printer_put
// of the line do, and returns true; otherwise changes nothing and returns
// false.
bool display_line_any(Host& h, const char* p, std::size_t n, bool print);
// display_line_any inline in its caller, so that the usual line costs no
// calls, but only for lines of 18 bytes or more on a machine with 16-byte
// vectors: false for the others, which display_line_any then takes.
[[gnu::always_inline]] inline bool display_line(Host& h, const char* p, std::size_t n, bool print) {
    if (!display_both_queue(h, n, print)) return false;
#ifdef __SSE2__
    const std::size_t m = n - 2;
    if (m - 16 >= std::size_t(kCols - 16) || std::memcmp(p, "\r\n", 2) != 0) return false;
    Pieces t;
    if (!pieces_plain(t, p + 2, m)) return false;
    char* d = h.out.get() + h.out_len;
    std::memcpy(d, "\r\n", 2);
    pieces_store(t, d + 2);
    h.out_len += n;
    if (print) {
        char* e = h.printer.buf.get() + h.printer.len;
        std::memcpy(e, "\r\n", 2);
        pieces_store(t, e + 2);
        h.printer.len += n;
    }
    Screen& s = h.screen;
    pieces_store(t, screen_crlf_marked(s));
    s.col = int(m);
    return true;
#else
    (void)h, (void)p, (void)n, (void)print;
    return false;
#endif
}
#ifdef __SSE2__
// Copies the n bytes (at most 32) at p to d in at most four moves, which
// overlap where n is not a power of two; nothing past d + n is written.
[[gnu::always_inline]] inline void copy_short(char* d, const char* p, std::size_t n) {
    if (n >= 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + n - 16), b);
    } else if (n >= 8) {
        std::uint64_t a, b;
        std::memcpy(&a, p, 8);
        std::memcpy(&b, p + n - 8, 8);
        std::memcpy(d, &a, 8);
        std::memcpy(d + n - 8, &b, 8);
    } else if (n >= 4) {
        std::uint32_t a, b;
        std::memcpy(&a, p, 4);
        std::memcpy(&b, p + n - 4, 4);
        std::memcpy(d, &a, 4);
        std::memcpy(d + n - 4, &b, 4);
    } else if (n != 0) {
        const char a = p[0], b = p[n / 2], c = p[n - 1];
        d[0] = a;
        d[n / 2] = b;
        d[n - 1] = c;
    }
}
// What display_margin_line does, for a text shorter than 16 bytes (which it
// does not take) after a margin of at most 16: the line (at most 33 bytes)
// is put together in a buffer of blanks, looked at whole, and stored (the
// queues have room past the line for the buffer's blanks; the screen row is
// given the line's bytes alone). False, with nothing changed, for every
// other line.
[[gnu::always_inline]] inline bool display_short_margin_line(Host& h, std::size_t margin,
                                                             const char* p, std::size_t n,
                                                             bool print) {
    const std::size_t m = margin + n;
    if (margin > 16 || m == 0 || !display_both_queue(h, m + 2, print)) return false;
    const __m128i blanks = _mm_set1_epi8(' ');
    char line[48];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(line), blanks);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(line + 16), blanks);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(line + 32), blanks);
    copy_short(line + 2 + margin, p, n);
    // (Past the line's end the buffer holds blanks, which are plain.)
    const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 2));
    const __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 18));
    const __m128i least = _mm_min_epu8(x0, x1);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(least, _mm_set1_epi8(13)), least)) != 0)
        return false;
    std::memcpy(line, "\r\n", 2);
    auto put = [&](char* d) __attribute__((always_inline)) {
        for (int k = 0; k < 48; k += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + k),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + k)));
    };
    put(h.out.get() + h.out_len);
    h.out_len += m + 2;
    if (print) {
        put(h.printer.buf.get() + h.printer.len);
        h.printer.len += m + 2;
    }
    Screen& s = h.screen;
    copy_short(reinterpret_cast<char*>(screen_crlf_marked(s)), line + 2, m);
    s.col = int(m);
    return true;
}
#endif
// display_line of the line of CR LF, `margin` blanks and the n bytes at p,
// without the line being put together first: for a margin of at most 16
// and a text of 16 bytes or more, in a line display_line takes (margin + n
// below 80, none of the text's bytes below 14, writing it only queues);
// false, with nothing changed, for every other line.
[[gnu::always_inline]] inline bool display_margin_line(Host& h, std::size_t margin, const char* p,
                                                       std::size_t n, bool print) {
#ifdef __SSE2__
    const std::size_t m = margin + n;
    if (margin > 16 || n - 16 >= std::size_t(kCols - 16) - margin ||
        !display_both_queue(h, m + 2, print))
        return false;
    Pieces t;
    if (!pieces_plain(t, p, n)) return false;
    // Sixteen blanks, then the text over those past the margin (the text
    // has sixteen bytes or more, so none goes past its end).
    const __m128i blanks = _mm_set1_epi8(' ');
    auto put = [&](void* to) __attribute__((always_inline)) {
        char* d = static_cast<char*>(to);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), blanks);
        pieces_store(t, d + margin);
    };
    char* d = h.out.get() + h.out_len;
    std::memcpy(d, "\r\n", 2);
    put(d + 2);
    h.out_len += m + 2;
    if (print) {
        char* e = h.printer.buf.get() + h.printer.len;
        std::memcpy(e, "\r\n", 2);
        put(e + 2);
        h.printer.len += m + 2;
    }
    Screen& s = h.screen;
    put(screen_crlf_marked(s));
    s.col = int(m);
    return true;
#else
    (void)h, (void)margin, (void)p, (void)n, (void)print;
    return false;
#endif
}
// CR LF alone, where it only queues: does what screen_write, display_bytes
// and (with `print`) printer_put of it do and returns true; otherwise
// changes nothing and returns false.
inline bool display_crlf(Host& h, bool print) {
    if (!display_both_queue(h, 2, print)) return false;
    std::memcpy(h.out.get() + h.out_len, "\r\n", 2);
    h.out_len += 2;
    if (print) {
        std::memcpy(h.printer.buf.get() + h.printer.len, "\r\n", 2);
        h.printer.len += 2;
    }
    screen_crlf(h.screen);
    return true;
}
// A text of 16 to 79 bytes none of which is below 14, that ends before the
// last column of the cursor's row, where writing it only queues: does what
// screen_write, display_bytes and (with `print`) printer_put of it do and
// returns true; otherwise changes nothing and returns false.
inline bool display_text(Host& h, const char* p, std::size_t n, bool print) {
#ifdef __SSE2__
    Screen& s = h.screen;
    if (n - 16 >= std::size_t(kCols - 16) || n >= std::size_t(kCols - s.col)) return false;
    if (!display_both_queue(h, n, print)) return false;
    Pieces t;
    if (!pieces_plain(t, p, n)) return false;
    pieces_store(t, h.out.get() + h.out_len);
    h.out_len += n;
    if (print) {
        pieces_store(t, h.printer.buf.get() + h.printer.len);
        h.printer.len += n;
    }
    pieces_store(t, screen_row(s, s.row) + s.col);
    s.col += int(n);
    screen_mark(s, s.row);
    return true;
#else
    (void)h, (void)p, (void)n, (void)print;
    return false;
#endif
}
// A line that the grid shows at row 0 (the report line, the QUIT prompt);
// in stream mode it goes out as a line of its own.
void display_own_line(Host& h, std::string_view text);
// Brings what the user sees up to date (before a wait and at the end).
void display_sync(Host& h);

// --- keyboard (host/keyboard.cpp) ---
constexpr int kNoKey = 0;
constexpr int kInputEnded = -1;
constexpr int kSignalled = -2;
// Waits for a key for at most timeout_ms (negative: without limit). Returns
// the key, kNoKey when the time ran out, kInputEnded at the end of input,
// kSignalled as soon as an ending signal has come (host/signals.h).
int host_wait_key(Host& h, int timeout_ms);
// A key typed and waiting, without waiting for one; kNoKey when there is none.
// In stream mode there never is.
int host_poll_key(Host& h);
// The first of the keys that the keyboard terminal holds (read into the
// keyboard buffer as far as it has room) that is one of wanted[0..n),
// taken together with every key before it, which are dropped; kNoKey when
// none is (nothing is taken then). For a full type-ahead buffer, behind
// which a key that discards it must still act.
int host_take_first_of(Host& h, const int* wanted, int n);
// Whether a keyboard poll has nothing to do: host_poll_key can only answer
// kNoKey (stream mode for the keyboard and the screen: it neither reads nor
// draws) and no ending signal waits for the poll to end the run.
inline bool host_polls_nothing(const Host& h) {
    return !(h.terminal_keys | h.terminal_screen | (host_ending_signal() != 0));
}

// --- progress (host/progress.cpp) ---
// Called once per letter by the merge loop: recno is the record being merged,
// count the table's record count, letters the letters printed so far. In
// stream mode with standard error a terminal (and the screen stream not on
// it) keeps one self-updating line there, redrawn at most every 200 ms, with
// the letter rate per second; does nothing otherwise.
void host_progress(Host& h, long recno, long count, long letters);
// Takes the progress line off the terminal (host_finish does this).
void host_progress_erase(Host& h);

// --- the run's account (host/host.cpp) ---
constexpr long kCheckMaxReports = 100;
// An error report was shown: counts it and keeps the first one's text. The
// dry run also lists it on standard output, after where it happened: the
// current table `table` ("" for none) at record `recno`. True when the dry
// run has just listed its last report (it says so): the caller ends the run
// then, as the answer Q would.
bool host_report_shown(Host& h, std::string_view text, std::string_view table, long recno);
// Text in the PC character set as the world around korval reads it: under
// --charset utf-8 converted into UTF-8 (control bytes unchanged), otherwise
// as it is.
std::string host_text(const Host& h, std::string_view pc);
// Writes a line of korval's own ("korval: ..." and a line feed added) on
// standard error (h.err_fd), in the character set around korval.
void host_say(const Host& h, std::string_view line);

// --- the end of the process (host/host.cpp) ---
// Flushes the screen stream, closes the printer (waiting for its command),
// writes the screen dump and leaves the terminal as it was (the screen stays
// drawn, the cursor below it); then gives the hint on a letter that looked
// like UTF-8 (utf8_hint) on standard error. Safe to call twice.
void host_finish(Host& h);
// Ends the process after host_finish. A status 0 becomes 4 when an error
// report was shown or some output could not be delivered; a status 3 or 4
// after reports gets the closing line on standard error ("korval: N error
// reports; the first: ..."); the dry run writes its last line on standard
// output ("korval: N problems" or "korval: no problems").
[[noreturn]] void host_exit(Host& h, int status);

#ifdef KORVAL_FUZZ
// The fuzz build only: when set, host_exit calls this instead of ending the
// process (after the same closing work), so that a fuzz target can end a
// run and go on with the next input. It must not return.
extern void (*host_exit_hook)(int status);
#endif

}  // namespace korval
