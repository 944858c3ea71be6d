// WORDWRAP's cutting of a running text: its loop 14 carried out in one go,
// where that provably does what the statements do.
#pragma once

#include "runtime/model.h"

namespace korval {

// The names of WORDWRAP's variables that loop 14 reads or assigns.
struct CutNames {
    Name remains, length, place, lm, rm;
};

// Runs WORDWRAP's loop 14, from its first head to its end, as statements 14
// to 22 would, when they provably do:
//
// Preconditions, checked here (when one does not hold, nothing is done and
// the answer is false): the shortcuts are on (not --plain); no field of the
// current work area has one of the names; REMAINS holds character text and
// LENGTH its length; LM and RM hold whole numbers with LM at least 0 and
// W = RM - LM at least 1 and below 32,766 (so that SUBSTR takes every
// position the statements give it as it is), and LM + W no longer than the
// longest text (so no line can be too long); the variables are distinct, PLACE has room in the
// memory-variable table if it does not exist yet, and the value stack has
// room for `depth` Values (the deepest statement of the loop, from the
// statements' types).
//
// Effects: at each head the poll of line 14; for each line, the polls of
// the search's tests (line 16), one for each position tried from W down
// to the last blank at or before W, and then the output line of statement
// 19 (a New line and the margin of LM blanks with the text before the
// blank). A text with no blank in its first W positions is split there as
// WORDWRAP's guard splits it: the tests go down to position 0, the line is
// its first W characters, and a blank right after them is the break. In
// the end REMAINS holds the text not printed (at most W characters),
// LENGTH its length, and PLACE (created as statement 15 creates it) the
// position of the last break, with the width and decimals that RM - LM and
// PLACE - 1 give it; when no line was printed PLACE is left as it was.
bool wordwrap_cut(State& S, const CutNames& names, int depth);

}  // namespace korval
