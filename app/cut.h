// WORDWRAP's cutting of a running text: its statements 12 to 22 carried out
// in one go, where that provably does what the statements do.
#pragma once

#include "runtime/model.h"

namespace korval {

// The names of WORDWRAP's parameters and of its own variables.
struct CutNames {
    Name string, lm, rm, remains, length, place;
};

// Carries out a call of WORDWRAP, its statements 11 to 22, as the
// statements would, when they provably do: taken at the call (the
// procedure's intrinsic), with the activation entered and the call's four
// arguments on the value stack, in place of binding them.
//
// Preconditions, checked here (when one does not hold, nothing is done and
// the answer is false): the shortcuts are on (not --plain); the call has
// four arguments; no field of the current work area has one of the names;
// STRING holds character text;
// LM and RM hold whole numbers with LM at least 0 and W = RM - LM at least
// 1 and below 32,766 (so that SUBSTR takes every position the statements
// give it as it is), and LM + W no longer than the longest text (so no
// line can be too long); the variables are distinct (an argument passed by
// reference is its variable, one passed as a Value a variable of its own);
// the memory-variable table has room for the four parameters and for LENGTH
// and PLACE where the caller has none; the
// value stack has room for `depth` Values (the deepest statement, from the
// statements' types).
//
// Effects: REMAINS = TRIM(STRING); then at each head of loop 14 the poll of
// line 14; for each line, the polls of the search's tests (line 16), one
// for each position tried from W down to the last blank at or before W,
// and then the output line of statement 19 (a New line and the margin of
// LM blanks with the text before the blank). A text with no blank in its
// first W positions is split there as WORDWRAP's guard splits it: the tests
// go down to position 0, the line is its first W characters, and a blank
// right after them is the break. (Polls that find nothing to look at, with
// nothing done between them, stand for one another, as in con_polls: the
// one at the head of a pass stands for its search's and its New line's.)
// In the end REMAINS holds the text not printed (at most W characters);
// LENGTH its length, and PLACE the position of the last break (with the
// width and decimals RM - LM gives it; left as it was when no line was
// printed), but only where the caller has them: WORDWRAP runs no macro and
// calls nothing, so its parameters and its own variables would be released
// unseen, and the activation (its name and line, as the error report and the
// polls' keys see them) is all the call needs. The text not printed stays
// at the end of the running text's storage, so that the next line is
// joined to it in place. Kept in State, and seen by nothing else: the
// margins last found to fit.
bool wordwrap_cut(State& S, const CutNames& names, int depth);

}  // namespace korval
