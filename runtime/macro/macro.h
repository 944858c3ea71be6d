// The macro facility: substitution of & names, and the translation and
// running of expressions typed at run time. Each operation takes the macro
// text from the top of the value stack and leaves its result in its place.
#pragma once

#include "runtime/korval.h"

namespace korval {

// The text with each & + name of a character memory variable replaced.
void mac_substitute(State& S);
// The text substituted, translated and run: one Value (U for an empty text).
void mac_evaluate(State& S);
// As mac_evaluate, but a lone memory-variable name passes that variable by
// reference (a reference argument on the stack).
void mac_argument(State& S);

// An assignment target named by a text.
struct Target {
    enum Kind : std::uint8_t { None, Memvar, Field } kind = None;
    Name name;   // the memory variable, or the field
    int area = 0;  // Field: the work area
    int field = -1;
};
// Pops the text and resolves the target it names.
Target mac_target(State& S);
// Assigns the top Value to a target (popping it).
void assign_target(State& S, const Target& t);

}  // namespace korval
