#include "runtime/values/stack.h"

#include "host/stack.h"
#include "runtime/state.h"
#include "runtime/system/report.h"

namespace korval {

namespace {
// The longest text pop_into copies into a destination too small for it
// rather than handing over the slot's storage.
constexpr std::size_t kCopyAtMost = 4096;
}  // namespace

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

void push_copy(State& S, const Value& v) {
    Value& d = push(S);
    d.kind = v.kind;
    d.logical = v.logical;
    d.width = v.width;
    d.dec = v.dec;
    d.num = v.num;
    d.text.assign(v.text);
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
    // A text that fits the destination's storage, or a short one, is copied:
    // both the destination and the slot keep their storage, so neither needs
    // a new one the next time it takes a text of this size. Only a long text
    // that the destination cannot hold changes hands, which saves copying it.
    if (top.text.size() <= out.text.capacity() || top.text.size() <= kCopyAtMost)
        out.text.assign(top.text);
    else
        out.text.swap(top.text);
    --S.stack.sp;
}

}  // namespace korval
