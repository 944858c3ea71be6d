#include "runtime/values/stack.h"

#include "runtime/state.h"
#include "runtime/system/report.h"

namespace korval {

void stack_fault(State& S) {
    report(S, ErrClass::System, "stack fault");
}

// Callers reserve first; a push past the bound is a program fault, so it is
// refused loudly rather than stored past the storage. Kept apart so that
// push itself stays small.
Value& push_past_bound(State& S) {
    report(S, ErrClass::System, "stack fault");
    Value& top = S.stack.slot[kMaxPending - 1];
    set_u(top);
    return top;
}

}  // namespace korval
