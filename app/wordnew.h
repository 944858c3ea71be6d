// The procedure file WORDNEW: MREPLACE fills a record into a letter line,
// WORDWRAP re-flows the running text between the margins and prints it.
#pragma once

#include "runtime/model.h"

namespace korval {

void MREPLACE(State& S);
void WORDWRAP(State& S);

// The call DO MREPLACE WITH LINE, OUT for a `line` that holds no &, carried
// out natively without entering an activation or creating variables: no
// macro runs, and the table has room for what the plain call would create,
// so nothing but OUT and the polls can be seen. `line` and `out` are the
// variables the references stand for. False when a condition does not hold;
// nothing has been done then.
// A line that holds an & is carried out the same way as far as its macros
// cannot tell (see mreplace_macros_native); the plain call takes over where
// one could. `line_name` and `out_name` are the names the references are
// made from.
bool mreplace_call_native(State& S, const Name& line_name, const Value& line, const Name& out_name,
                          Value& out);

// The call DO WORDWRAP WITH REMAINS + TAIL, LM, RM, REMAINS carried out
// natively, without entering an activation or creating variables, when no
// difference can be seen: WORDWRAP runs no macro, and the table has room for
// what the plain call would create, so no report but those of its output
// lines can happen, and those name WORDWRAP and its line as the plain call's
// do. `rem`, `lm` and `rm` are the variables the references stand for. False
// when a condition does not hold; nothing has been done then.
bool wordwrap_call_native(State& S, Value& rem, const Value& tail, const Value& lm,
                          const Value& rm);

}  // namespace korval
