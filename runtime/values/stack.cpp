#include "runtime/values/stack.h"

#include "host/stack.h"
#include "runtime/state.h"
#include "runtime/system/report.h"

namespace korval {

void stack_fault(State& S) {
    report(S, ErrClass::System, "stack fault");
}

bool machine_stack_room(State& S) {
    if (host_stack_left() >= kMachineStackReserve) return true;
    stack_fault(S);
    return false;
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

void push_ref(State& S, int entry) {
    Value& v = push(S);
    set_u(v);
    S.stack.ref[S.stack.sp - 1] = entry;
}

void pop_into(State& S, Value& out) {
    Value& top = S.stack.slot[S.stack.sp - 1];
    out.kind = top.kind;
    out.logical = top.logical;
    out.width = top.width;
    out.dec = top.dec;
    out.num = top.num;
    // A short or shared text is copied (shared); storage of the slot's own
    // changes places with out's, so that both keep storage for later texts.
    if (top.text.owns_storage() && top.text.capacity() > SharedText::kSmall)
        out.text.swap(top.text);
    else
        out.text = top.text;
    --S.stack.sp;
}

}  // namespace korval
