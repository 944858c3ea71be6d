// The main procedure KORVAL: the start-up dialogue, loading the letter into
// the work table, and the merge and print loop. Statement numbers are the
// line numbers that error reports show.
#include "app/korval.h"

#include "runtime/values/stmt.h"

namespace korval {

using namespace stmt;

namespace {
constexpr Var LETTER{"LETTER"}, SELECTION{"SELECTION"};
}  // namespace

void KORVAL(State& S) {
    out(S, 2, " KORVAL 1.10  written by TARBEL 3/6/86");
    out(S, 3);
    let(S, 4, SELECTION, ".T.");
    out(S, 5, "WHAT IS THE LETTER TO BE MERGED? ");
    input(S, 5, LETTER);
    out(S, 6, "WHAT IS THE CONDITION FOR PRINTING? ");
    input(S, 6, SELECTION);
}

void register_merge_procedures() { register_procedure("KORVAL", KORVAL); }

}  // namespace korval
