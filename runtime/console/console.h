// The console: the output line model (New line, Write a Value, Page eject),
// the printer echo and its counters, the type-ahead buffer, keyboard polls
// with the interrupt and pause keys, line input and INKEY.
#pragma once

#include <string>

#include "host/host.h"
#include "runtime/model.h"

namespace korval {

struct Console {
    bool echo = false;  // printer echo
    int prow = 0, pcol = 0;
    int keys[kTypeAhead];  // type-ahead buffer, oldest first
    int nkeys = 0;
    int lastkey = 0;
    // Line input is under way: the pause key is an editing key there;
    // everywhere else it is the pause key, and reading it discards the
    // keys waiting.
    bool line_input = false;
    // An end of the run is under way (Q, the end of keyboard input, an
    // ending signal): no other end starts meanwhile.
    bool ending = false;
    // The keyboard input has ended: nobody is there to answer any more, so
    // a QUIT prompt on the way answers I by itself (as after an ending
    // signal), and the run, once ended in order, exits with status 3.
    bool input_gone = false;
    // The output line con_margin_line builds: CR LF and the margin's blanks
    // (kept from the last line with the same margin; none yet while
    // line_margin is kNoMargin), then the text.
    static constexpr std::size_t kNoMargin = ~std::size_t(0);
    char line[2 + kMaxText];
    std::size_t line_margin = kNoMargin;
};

// New line: poll, then CR LF to the screen and, with the echo on, to the printer.
void con_newline(State& S);
// Write a Value: its text to the screen (and the printer with the echo on).
void con_write_value(State& S, const Value& v);
void con_write_text(State& S, std::string_view text);
// New line, then a write of `line` less its first two bytes, which are CR
// LF: the same polls, bytes and counters as con_newline and con_write_text,
// the bytes handed on in one piece where that writes nothing in between.
void con_line(State& S, std::string_view line);
// New line, then a write of `margin` blanks followed by `text`: what an
// output statement of SPACE(margin) + text does, the bytes handed on in one
// piece (where margin + text is no longer than the longest text; a longer
// one goes out in pieces, with the same bytes). With `polled`, the caller
// has just polled, found nothing to look at (con_idle) and done nothing
// since: that look stands for the New line's poll, as in con_polls.
// The usual line (display_margin_line takes it) is written inline in the
// caller, the others by con_margin_line_other; a template only so that it
// can stand here, where State is not yet complete.
void con_margin_line_other(State& S, std::size_t margin, std::string_view text, bool polled);
template <class St>
[[gnu::always_inline]] inline void con_margin_line(St& S, std::size_t margin, std::string_view text,
                                                   bool polled = false);
// Page eject: poll, then a form feed to the printer only.
void con_eject(State& S);
void con_echo_on(State& S);

// Keyboard poll: acts on the interrupt key (QUIT prompt), the pause key and
// Alt+D at the head of the type-ahead buffer; other keys stay. An ending
// signal that has come ends the run here (sys_signal_end).
// con_poll_keys is the poll when there is something to look at: keys
// waiting, or a terminal to read or draw (con_idle: there is nothing).
// con_poll is inline, as most polls find nothing; it is a template only so
// that it can stand here, where State is not yet complete.
void con_poll_keys(State& S);
template <class St>
inline bool con_idle(St& S) {
    return S.con.nkeys == 0 && host_polls_nothing(S.host);
}
template <class St>
inline void con_poll(St& S) {
    if (!con_idle(S)) con_poll_keys(S);
}
// n polls in a row, with nothing done between them. When there is nothing
// to look at, one look stands for all of them: nothing can come meanwhile
// but an ending signal, which the next poll finds as one of these would
// have, with nothing done in between. Otherwise the first poll takes what
// there is, and the others act on the keys it left waiting while one that
// a poll acts on is first: keys that come meanwhile could as well have come
// after the last of them, and the next poll takes them.
template <class St>
inline void con_polls(St& S, std::size_t n) {
    if (n == 0 || (S.con.nkeys == 0 && host_polls_nothing(S.host))) return;
    con_poll(S);
    while (--n > 0 && con_key_acts(S)) con_poll(S);
}

// The printer counters after a line of n bytes, its CR LF first, went out.
template <class St>
inline void con_line_counted(St& S, std::size_t n) {
    if (S.con.echo) {
        ++S.con.prow;
        S.con.pcol = int(n - 2);
    }
}

template <class St>
[[gnu::always_inline]] inline void con_margin_line(St& S, std::size_t margin, std::string_view text,
                                                   bool polled) {
    Console& c = S.con;
    if ((polled || con_idle(S)) &&
        display_margin_line(S.host, margin, text.data(), text.size(), c.echo)) [[likely]] {
        con_line_counted(S, margin + text.size() + 2);
        return;
    }
    con_margin_line_other(S, margin, text, polled);
}

// Whether a keyboard poll now would act: the key at the head of the
// type-ahead buffer is the interrupt key, the pause key or Alt+D. (A poll
// also reads what was typed meanwhile in terminal mode.)
bool con_key_acts(State& S);

// Line input: reads one line (at most 255 characters), echoing it.
void con_line_input(State& S, std::string& out);

// INKEY(): a waiting key's value, or 0. INKEY(n): waits up to n seconds
// first (n <= 0: without limit).
int con_inkey(State& S);
int con_inkey_wait(State& S, double seconds);

// Takes the next key, waiting for one (the QUIT prompt, line input, pause).
// The end of keyboard input (status 3) and an ending signal (128 + N) end
// the run and do not return.
int con_wait_key(State& S);
// Moves keys typed meanwhile into the type-ahead buffer (terminal mode), as
// long as it has room: the rest wait in the terminal, but for an interrupt
// key, Alt+D or (outside line input) pause key behind them, which is taken,
// as it would discard them all. An ending signal ends the run (unless an
// end is under way already).
void con_collect_keys(State& S);
// Discards the keys waiting in the type-ahead buffer.
void con_clear_keys(State& S);

// The console's byte path to the screen (grid and stream), used by the
// report line as well.
void con_screen_bytes(State& S, const char* p, std::size_t n);

}  // namespace korval
