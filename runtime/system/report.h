// Error reports, the QUIT prompt, and the ways a run ends.
#pragma once

#include "runtime/model.h"

namespace korval {

// Shows the report line ("proc:NAME line:N" + class text + subject) on screen
// row 0, then the QUIT prompt. Returns only when the user answers I (or
// Alt+D); Q quits and A aborts without returning.
void report(State& S, ErrClass cls, std::string_view subject);
// A DOS error: the code, then ", " and the subject when there is one.
void report_dos(State& S, int code, std::string_view subject);

// The report line's text, as report() writes it.
std::string report_text(State& S, ErrClass cls, std::string_view subject);

// The QUIT prompt at row 0, column 60. Returns on I or Alt+D.
void quit_prompt(State& S);

// Quit: every table closed in order, every file flushed and closed, exit 0
// (3, or 128 + N, when the keyboard input ends or an ending signal comes
// while it quits: a QUIT prompt on the way then answers I by itself).
[[noreturn]] void sys_quit(State& S);
// Abort: files closed at the OS level only (no table is brought up to date), exit 1.
[[noreturn]] void sys_abort(State& S);
// The end of keyboard input while waiting for a key: quit in order, say so
// on standard error, exit 3.
[[noreturn]] void sys_input_ended(State& S);
// An ending signal (SIGTERM, SIGINT, SIGHUP, SIGQUIT) seen at a safe point
// (a keyboard poll or a wait for a key) while no end is under way: quit in
// order as sys_input_ended does, within the second the signal gives the
// end (host/signals.h), say "korval: ended by signal NAME" on standard
// error, exit 128 + N. (During an end already under way, the signal only
// answers its QUIT prompts and shortens its waits.)
[[noreturn]] void sys_signal_end(State& S);

// Procedure shown in reports: the running procedure, or "exec".
std::string_view report_procedure(State& S);

}  // namespace korval
