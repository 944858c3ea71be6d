// The value stack: the Values pending while statements and expressions run.
// At most kMaxPending are pending at once; a caller that needs n slots asks
// stack_reserve() first, which reports an overrun instead of storing past
// the storage.
#pragma once

#include "host/stack.h"
#include "runtime/model.h"

namespace korval {

struct Stack {
    Value slot[kMaxPending];
    // For a reference argument being passed, the memory-variable entry it
    // refers to; -1 for an ordinary Value.
    int ref[kMaxPending];
    int sp = 0;  // number of pending Values
};

// The small stack operations are inline templates: they are on every hot
// path, and are written where the State is not yet complete (they take it
// when they are used). The reports are made out of line.
void stack_fault(State& S);
Value& push_past_bound(State& S);

// The machine's stack that must be left before a procedure is called: more
// than a procedure's statements take until they call the next one (an
// expression's steps and the calls they make), or until the run ends from
// deep inside them (a report, its prompt, the printer closed), several
// times over. Expressions and substitution do not nest by themselves, only
// through procedures, so every unbounded nesting passes a call.
constexpr std::size_t kMachineStackReserve = 64 * 1024;

// True when the machine's stack has room for one more procedure call;
// otherwise reports System error "stack fault", as an overrun of the value
// stack is, and answers false (after I the caller skips the call). So
// however deep procedures are called from expressions (a condition that calls
// the main procedure again), the machine's stack is never overrun. (Inline:
// every call asks.)
template <class St>
[[gnu::always_inline]] inline bool machine_stack_room(St& S) {
    if (host_stack_left() >= kMachineStackReserve) [[likely]]
        return true;
    stack_fault(S);
    return false;
}

// True when n more Values can be pushed; otherwise reports System error
// "stack fault" and answers false (after I the caller skips its work).
template <class St>
inline bool stack_reserve(St& S, int n) {
    if (S.stack.sp + n <= kMaxPending) return true;
    stack_fault(S);
    return false;
}

// Whether n more Values can be pushed (nothing is reported).
template <class St>
inline bool room_for(const St& S, int n) {
    return S.stack.sp + n <= kMaxPending;
}

// Pushes a slot and returns it for the caller to fill. The caller must have
// reserved room (stack_reserve), so this never overruns.
template <class St>
inline Value& push(St& S) {
    Stack& st = S.stack;
    if (st.sp >= kMaxPending) return push_past_bound(S);
    st.ref[st.sp] = -1;
    return st.slot[st.sp++];
}
// The usual case of push() written out for the hottest callers: the slot
// taken, or nullptr (nothing done) when the stack is full, where the caller
// goes through push() and its report.
inline Value* stack_take(Stack& st) {
    if (st.sp >= kMaxPending) return nullptr;
    st.ref[st.sp] = -1;
    return &st.slot[st.sp++];
}
// Makes d a copy of v under the kind given; the text is shared with v, not
// copied.
inline void copy_value_as(Value& d, const Value& v, Kind kind) {
    d.kind = kind;
    d.logical = v.logical;
    d.width = v.width;
    d.dec = v.dec;
    d.num = v.num;
    if (is_text(v))
        d.text = v.text;
    else
        d.text.clear();  // a Value that is no text holds none
}
// Makes d a copy of v, as an assignment stores it (memo text as character
// text); the text is shared with v, not copied.
inline void copy_value(Value& d, const Value& v) {
    copy_value_as(d, v, v.kind == Kind::M ? Kind::C : v.kind);
}
// Pushes a copy of v; its text is shared with v, not copied.
template <class St>
inline void push_copy(St& S, const Value& v) {
    copy_value_as(push(S), v, v.kind);
}
// Pushes a reference to memory-variable entry `entry` (a call argument).
// The slot's Value is left as it is: an argument passed by reference is
// its entry, and nothing reads the slot of one (its Value is as stale as
// that of a slot above the top).
template <class St>
inline void push_ref(St& S, int entry) {
    Stack& st = S.stack;
    if (st.sp >= kMaxPending) [[unlikely]] {
        set_u(push_past_bound(S));  // (the top slot, taken over)
        st.ref[st.sp - 1] = entry;
        return;
    }
    st.ref[st.sp++] = entry;
}
// The value n places below the top (0 is the top).
template <class St>
inline Value& peek(St& S, int n = 0) {
    return S.stack.slot[S.stack.sp - 1 - n];
}
// Drops the top n Values.
template <class St>
inline void drop(St& S, int n = 1) {
    if (n > S.stack.sp) n = S.stack.sp;
    S.stack.sp -= n;
}
// Moves the top Value into `out` and drops it; the text is not copied. A
// short or shared text is shared; storage of the slot's own changes places
// with out's, so that both keep storage for later texts.
template <class St>
inline void pop_into(St& S, Value& out) {
    Value& top = S.stack.slot[S.stack.sp - 1];
    out.kind = top.kind;
    out.logical = top.logical;
    out.width = top.width;
    out.dec = top.dec;
    out.num = top.num;
    if (top.text.owns_storage() && top.text.capacity() > SharedText::kSmall)
        out.text.swap(top.text);
    else
        out.text = top.text;
    --S.stack.sp;
}

}  // namespace korval
