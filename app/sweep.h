// MREPLACE's sweep over a line: passes of its loop 30 carried out in one go,
// where that provably does what the statements do.
#pragma once

#include "runtime/model.h"

namespace korval {

// The names of MREPLACE's variables that loop 30 reads or assigns.
struct SweepNames {
    Name newstring, cpointer, beg_macro, ll, end_macro, macro, tstring;
};

// How a sweep ended: at a head of loop 30 that it left to the statements
// (after no pass, or after passes that each brought the text's first &
// further); at a head after a pass that brought it no further (the
// statements watch the loop from there on); or at a head whose test was
// false (the loop is over).
enum class SweepEnd : std::uint8_t { Head, Stalled, LoopEnded };

// Runs passes of MREPLACE's loop 30, from a head of it, as its statements
// 30 to 52 would, for as long as they provably can be:
//
// Preconditions, checked here (when one does not hold, nothing is done and
// the answer is Head): the shortcuts are on (not --plain); no field of the
// current work area has one of the names, so every read gives the memory
// variable; NEWSTRING holds character text and CPOINTER a number; the
// variables of the names are distinct and those that do not exist yet have
// room in the memory-variable table; the value stack has room for `depth`
// Values (the deepest statement of the loop, from the statements' types).
// A pass is swept only when the text is shorter than 32,766 characters (so
// that SUBSTR takes every position the statements give it as it is), its
// macro word holds no & (so that "&MACRO"
// substitutes to the word as it stands) and its steps were kept from an
// earlier translation that reported nothing and call no procedure (so that
// they change nothing the sweep holds), and the value stack has room for
// the text before the & and the steps. Otherwise the sweep ends there.
//
// Effects: the polls of the statements at each loop head (line 30) and each
// test of the scan (line 37); the macros' steps run at line 46 (or 49, for
// a word at the end of the text) with one Value pending below them, and TRIM
// and + on their value, with the reports those make; BEG_MACRO, LL,
// END_MACRO, MACRO and TSTRING created where the statements create them.
// Every variable holds, when the sweep ends, the Value the statements
// would have given it; while it runs, NEWSTRING and TSTRING may lag behind,
// and are brought up to date before any macro that could read them runs.
// No variable is released.
SweepEnd mreplace_sweep(State& S, const SweepNames& names, int depth);

}  // namespace korval
