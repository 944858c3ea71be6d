// The procedure file WORDNEW: MREPLACE fills a record into a letter line,
// WORDWRAP re-flows the running text between the margins and prints it.
#pragma once

#include "runtime/korval.h"

namespace korval {

void MREPLACE(State& S);
void WORDWRAP(State& S);

// Passes of MREPLACE in a row that bring the first & no further before the
// replacement is stopped as a cycle (a value that brings back its own macro).
constexpr int kMacroPassesWithoutProgress = 16;

}  // namespace korval
