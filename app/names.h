// The names of the merge application's variables, declared once for the
// whole program: each has a slot of its own, so that the statements reading
// one find its symbol without a search. The procedures take their Vars from
// here (`kNames("LINE_NO")`); a name missing from the list does not compile.
#pragma once

#include "runtime/stmt/stmt.h"

namespace korval {

inline constexpr stmt::DeclaredNames kNames({
    // KORVAL
    "LETTER",
    "SELECTION",
    "DATAFILE",
    "LEFTMARGIN",
    "RIGHMARGIN",
    "FORMSIZE",
    "LINE_NO",
    "DIGIT",
    "REMAINS",
    "TEMP_LINE",
    "TEXT",
    // WORDWRAP
    "STRING",
    "LM",
    "RM",
    "LENGTH",
    "PLACE",
    // MREPLACE
    "NEWSTRING",
    "CPOINTER",
    "BEG_MACRO",
    "END_MACRO",
    "LL",
    "MACRO",
    "TSTRING",
});

}  // namespace korval
