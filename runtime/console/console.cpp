#include "runtime/console/console.h"

#include <cstring>

#include "host/clock.h"
#include "host/keys.h"
#include "runtime/state.h"
#include "runtime/system/report.h"
#include "runtime/values/value.h"

namespace korval {

namespace {

// (Inline, so that a put of a constant size queues with a plain store.)
[[gnu::always_inline]] inline void to_printer(State& S, const char* p, std::size_t n) {
    if (!printer_put(S.host.printer, p, n)) {
        // The printer could not take the bytes (a full disk, a spooler that
        // went away): the user hears of it and decides.
        report_dos(S, 29, "PRN");
    }
}

void out_bytes(State& S, const char* p, std::size_t n) {
    con_screen_bytes(S, p, n);
    if (S.con.echo) to_printer(S, p, n);
}

// A key read from the keyboard enters the type-ahead buffer by the rules of
// keyboard reading: the interrupt key, Alt+D and (but in line input) the
// pause key first discard what is waiting; a full buffer beeps and drops.
void buffer_key(State& S, int key) {
    Console& c = S.con;
    if (key == kKeyAltC || key == kKeyAltD || (!c.line_input && key == kKeyCtrlS)) c.nkeys = 0;
    if (c.nkeys == kTypeAhead) {
        con_screen_bytes(S, "\a", 1);
        return;
    }
    c.keys[c.nkeys++] = key;
}

int take_key(State& S) {
    Console& c = S.con;
    int key = c.keys[0];
    for (int i = 1; i < c.nkeys; ++i) c.keys[i - 1] = c.keys[i];
    --c.nkeys;
    c.lastkey = key_value(key);
    ++S.outside_reads;
    return key;
}

// Waits for a key from the host; the end of input and an ending signal end
// the run. While an end is under way already, they answer the QUIT prompt
// that the end opened as Alt+D does (as I), so that the end completes; how
// it exits then tells of them.
int host_key(State& S, int timeout_ms) {
    int key = host_wait_key(S.host, timeout_ms);
    if (key == kInputEnded || key == kSignalled) {
        if (key == kInputEnded) S.con.input_gone = true;
        if (S.con.ending) return kKeyAltD;
        if (key == kInputEnded) sys_input_ended(S);
        sys_signal_end(S);
    }
    return key;
}

}  // namespace

void con_screen_bytes(State& S, const char* p, std::size_t n) {
    screen_write(S.host.screen, p, n);
    display_bytes(S.host, p, n);
}

void con_collect_keys(State& S) {
    if (host_ending_signal() && !S.con.ending) sys_signal_end(S);
    Console& c = S.con;
    while (c.nkeys < kTypeAhead) {
        int key = host_poll_key(S.host);
        if (key == kNoKey) return;
        buffer_key(S, key);
    }
    // A full buffer: keys typed beyond it wait in the terminal (a pasted
    // answer arrives whole), but one that would discard the buffer acts.
    static constexpr int kActs[] = {kKeyAltC, kKeyAltD, kKeyCtrlS};
    int key = host_take_first_of(S.host, kActs, c.line_input ? 2 : 3);
    if (key != kNoKey) buffer_key(S, key);
}

void con_clear_keys(State& S) {
    S.con.nkeys = 0;
}

int con_wait_key(State& S) {
    con_collect_keys(S);
    while (S.con.nkeys == 0) buffer_key(S, host_key(S, -1));
    return take_key(S);
}

void con_poll_keys(State& S) {
    // A terminal with nothing to look at: the poll would do nothing.
    if (S.con.nkeys == 0 && term_polls_nothing(S.host)) return;
    con_collect_keys(S);
    Console& c = S.con;
    if (c.nkeys == 0) return;
    int key = c.keys[0];
    if (key == kKeyAltD) {
        take_key(S);
        return;
    }
    if (key == kKeyAltC) {
        take_key(S);
        quit_prompt(S);
        return;
    }
    if (key == kKeyCtrlS) {
        take_key(S);
        c.nkeys = 0;
        int next = con_wait_key(S);
        if (next == kKeyAltC) quit_prompt(S);
    }
}

bool con_key_acts(State& S) {
    const Console& c = S.con;
    if (c.nkeys == 0) return false;
    int key = c.keys[0];
    return key == kKeyAltC || key == kKeyCtrlS || key == kKeyAltD;
}

void con_newline(State& S) {
    con_poll(S);
    if (!display_crlf(S.host, S.con.echo)) out_bytes(S, "\r\n", 2);
    if (S.con.echo) {
        ++S.con.prow;
        S.con.pcol = 0;
    }
}

namespace {

// con_line after the poll, for a line that display_line does not take:
// display_line_any may take it; otherwise the grid takes bytes one by one
// whatever the pieces; the display and the printer queue them, and write
// at the same byte positions as the two writes would when the CR LF alone
// reaches no block size.
[[gnu::noinline]] void line_other(State& S, std::string_view line) {
    if (display_line_any(S.host, line.data(), line.size(), S.con.echo)) {
        con_line_counted(S, line.size());
        return;
    }
    if (!display_queues(S.host, 2) || (S.con.echo && !printer_queues(S.host.printer, 2))) {
        out_bytes(S, "\r\n", 2);
        if (S.con.echo) {
            ++S.con.prow;
            S.con.pcol = 0;
        }
        con_write_text(S, line.substr(2));
        return;
    }
    out_bytes(S, line.data(), line.size());
    con_line_counted(S, line.size());
}

// con_line when the poll has something to look at.
[[gnu::noinline]] void line_polled(State& S, std::string_view line) {
    con_poll_keys(S);
    if (display_line(S.host, line.data(), line.size(), S.con.echo))
        con_line_counted(S, line.size());
    else
        line_other(S, line);
}

}  // namespace

void con_line(State& S, std::string_view line) {
    // The usual line goes to the grid and the queues in one pass, with
    // nothing else to do around it.
    if (!con_idle(S)) return line_polled(S, line);
    if (!display_line(S.host, line.data(), line.size(), S.con.echo)) return line_other(S, line);
    con_line_counted(S, line.size());
}

// con_margin_line of every line but those display_margin_line takes when
// there is nothing to poll.
void con_margin_line_other(State& S, std::size_t margin, std::string_view text, bool polled) {
    Console& c = S.con;
    if (margin > kMaxText || text.size() > kMaxText - margin) [[unlikely]] {
        // Past the line buffer: the same bytes as a New line and the writes.
        con_newline(S);
        con_write_text(S, std::string(margin, ' '));
        con_write_text(S, text);
        return;
    }
#ifdef __SSE2__
    // A short text (a line's last words): the line put together in one go.
    if (text.size() < 16 && (polled || con_idle(S)) &&
        display_short_margin_line(S.host, margin, text.data(), text.size(), c.echo)) {
        con_line_counted(S, margin + text.size() + 2);
        return;
    }
#endif
    if (c.line_margin != margin) {
        c.line[0] = '\r';
        c.line[1] = '\n';
        std::memset(c.line + 2, ' ', margin);
        c.line_margin = margin;
    }
    if (!text.empty()) std::memcpy(c.line + 2 + margin, text.data(), text.size());
    const std::string_view line(c.line, 2 + margin + text.size());
    if (polled && display_line(S.host, line.data(), line.size(), c.echo)) {
        con_line_counted(S, line.size());
        return;
    }
    con_line(S, line);
}

void con_write_text(State& S, std::string_view text) {
    if (!display_text(S.host, text.data(), text.size(), S.con.echo))
        out_bytes(S, text.data(), text.size());
    if (S.con.echo) S.con.pcol += int(text.size());
}

void con_write_value(State& S, const Value& v) {
    if (is_text(v)) {
        con_write_text(S, v.text);
        return;
    }
    std::string t;
    value_text(v, t);
    con_write_text(S, t);
}

void con_eject(State& S) {
    con_poll(S);
    to_printer(S, "\f", 1);
    S.con.prow = S.con.pcol = 0;
}

void con_echo_on(State& S) {
    S.con.echo = true;
}

void con_line_input(State& S, std::string& out) {
    out.clear();
    S.con.line_input = true;
    for (;;) {
        int key = con_wait_key(S);
        if (key >= 32 && key <= 255) {
            if (int(out.size()) < kLineInputMax) {
                char ch = char(key);
                out.push_back(ch);
                con_write_text(S, std::string_view(&ch, 1));
            }
        } else if (key == kKeyBackspace || key == kKeyLeft || key == kKeyCtrlS) {
            if (!out.empty()) {
                out.pop_back();
                out_bytes(S, "\b", 1);
            }
        } else if (key == kKeyEnter) {
            out_bytes(S, "\r", 1);
            if (S.con.echo) S.con.pcol = 0;
            S.con.line_input = false;
            return;
        } else if (key == kKeyAltC) {
            quit_prompt(S);
        }
    }
}

namespace {
// A key taken by INKEY: the interrupt, pause and Alt+D keys act as at a poll.
int inkey_take(State& S) {
    Console& c = S.con;
    if (c.nkeys == 0) return 0;
    int key = c.keys[0];
    if (key == kKeyAltC || key == kKeyCtrlS || key == kKeyAltD) {
        con_poll(S);
        return 0;
    }
    take_key(S);
    return c.lastkey;
}
}  // namespace

int con_inkey(State& S) {
    con_collect_keys(S);
    return inkey_take(S);
}

int con_inkey_wait(State& S, double seconds) {
    con_collect_keys(S);
    if (S.con.nkeys == 0) {
        if (seconds <= 0) {
            buffer_key(S, host_key(S, -1));
        } else {
            long limit = long(seconds * 100.0 + 0.5);
            long start = clock_hundredths();
            for (;;) {
                long now = clock_hundredths();
                long spent = now >= start ? now - start : now + 8640000L - start;  // past midnight
                if (spent >= limit) break;
                int key = host_key(S, int((limit - spent) * 10));
                if (key != kNoKey) {
                    buffer_key(S, key);
                    break;
                }
            }
        }
    }
    return inkey_take(S);
}

}  // namespace korval
