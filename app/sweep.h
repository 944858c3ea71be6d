// MREPLACE's sweep over a line: its statements 28 to 52 carried out in one
// go, where that provably does what the statements do.
#pragma once

#include "runtime/model.h"

namespace korval {

// The names of MREPLACE's variables: its parameters STRING and NEWSTRING,
// then the variables of its own in the order its statements create them
// (CPOINTER, BEG_MACRO, LL, END_MACRO, MACRO, TSTRING).
struct SweepNames {
    Name vars[8];
};

// Where a sweep begins: at the call, before the parameters are bound (the
// procedure's intrinsic, which binds them only where something could read
// them); at statement 28, right after the parameters; or at a head of loop
// 30.
enum class SweepFrom : std::uint8_t { Call, Start, Head };

// How a sweep ended: not at all (from the start only: nothing was done,
// the statements begin at 28); at a head of loop 30 that it left to the
// statements (after passes that each brought the text's first & further);
// at a head after a pass that brought it no further (the statements watch
// the loop from there on); or at a head whose test was false (the loop is
// over and the procedure returns).
enum class SweepEnd : std::uint8_t { NotRun, Head, Stalled, LoopEnded };

// Carries out MREPLACE's statements 28 and 29 (from the call or the start)
// and the passes of loop 30, as the statements would, for as long as they
// provably can be. From the call (the procedure's intrinsic, the activation
// entered and the call's two arguments on the value stack), statement 27's
// parameters are bound only where the sweep hands the line to the
// statements or something could read them: before steps that see their
// caller or read one of the procedure's names, and before any variable of
// the procedure's own is created; where the loop ends in the sweep they
// would be released unseen.
//
// Preconditions, checked here (when one does not hold, nothing is done):
// the shortcuts are on (not --plain); from the call, two arguments, the
// second a variable; no field of the current work area has
// one of the names the statements read (MACRO is only substituted), so every
// read gives the memory variable; STRING holds
// character text (from the call or the start) or NEWSTRING does and CPOINTER a number
// (from a head); the variables of the names are distinct; the memory-
// variable table has room for the variables the statements would create
// (from the call, for the two parameters too); the value stack has room
// for `depth` Values (the deepest statement of the
// loop, from the statements' types). A pass is swept only when the text is
// shorter than 32,766 characters (so that SUBSTR takes every position the
// statements give it as it is), its macro word holds no & (so that "&MACRO"
// substitutes to the word as it stands), and its steps were kept from an
// earlier translation that reported nothing and call no procedure (so that
// they change nothing the sweep holds), and the value stack has room for
// the text before the & and the steps. Otherwise the sweep ends there.
//
// Effects: the polls of the statements at each loop head (line 30) and each
// test of the scan (line 37), those of a pass one look when it finds
// nothing to look at; the macros' steps run at line 46 (or 49, for
// a word at the end of the text) with one Value pending below them, and TRIM
// and + on their value, with the reports those make (steps that only join
// texts are not run: their value is read as the parts it is made of, which
// reports nothing, and put into the text as it is read). NEWSTRING, and each
// variable of the procedure's own, holds the Value the statements give it
// whenever a macro that could read it runs and when the sweep ends at a
// head; the variables of its own are created, in the statements' order,
// only then, since no one else can see them: when the loop ends in the
// sweep, the procedure returns and they would be released unseen. Nothing
// else is created or released. Kept in State, and seen by nothing else:
// the scan of the line (its text held, so that the same text is known
// again), and the storage of NEWSTRING's old text, where a pass builds the
// next text.
SweepEnd mreplace_sweep(State& S, const SweepNames& names, int depth, SweepFrom from);

}  // namespace korval
