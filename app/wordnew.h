// The procedure file WORDNEW: MREPLACE fills a record into a letter line,
// WORDWRAP re-flows the running text between the margins and prints it.
#pragma once

#include "runtime/model.h"

namespace korval {

// DO MREPLACE WITH line, out: `out` gets the line without its trailing
// blanks and with each macro replaced by its value.
void MREPLACE(State& S);
// MREPLACE's intrinsic: the call's work done by the sweep over the line
// (app/sweep.h), from the call on, where that does what the statements would.
bool mreplace_intrinsic(State& S);
// DO WORDWRAP WITH text, lm, rm, remains: prints every line that can be
// broken off the front of the text between the margins; the rest is left
// in `remains`.
void WORDWRAP(State& S);
// WORDWRAP's intrinsic: the call's whole work done by the cut of the
// running text (app/cut.h), where that does what the statements would.
bool wordwrap_intrinsic(State& S);

}  // namespace korval
