// The merge application: the main procedure KORVAL and the procedure file
// WORDNEW with MREPLACE and WORDWRAP.
#pragma once

#include "runtime/model.h"

namespace korval {

void KORVAL(State& S);
// Registers KORVAL, MREPLACE and WORDWRAP by name.
void register_merge_procedures();

}  // namespace korval
