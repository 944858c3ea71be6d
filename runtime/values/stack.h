// The value stack: the Values pending while statements and expressions run.
// At most kMaxPending are pending at once; a caller that needs n slots asks
// stack_reserve() first, which reports an overrun instead of storing past
// the storage.
#pragma once

#include "runtime/korval.h"

namespace korval {

struct Stack {
    Value slot[kMaxPending];
    // For a reference argument being passed, the memory-variable entry it
    // refers to; -1 for an ordinary Value.
    int ref[kMaxPending];
    int sp = 0;  // number of pending Values
};

// True when n more Values can be pushed; otherwise reports System error
// "stack fault" and answers false (after I the caller skips its work).
bool stack_reserve(State& S, int n);

// Pushes a slot and returns it for the caller to fill. The caller must have
// reserved room (stack_reserve), so this never overruns.
Value& push(State& S);
// The usual case of push() written out for the hottest callers: the slot
// taken, or nullptr (nothing done) when the stack is full, where the caller
// goes through push() and its report.
inline Value* stack_take(Stack& st) {
    if (st.sp >= kMaxPending) return nullptr;
    st.ref[st.sp] = -1;
    return &st.slot[st.sp++];
}
void push_copy(State& S, const Value& v);
// Pushes a reference to memory-variable entry `entry` (a call argument).
void push_ref(State& S, int entry);
// The value n places below the top (0 is the top).
Value& peek(State& S, int n = 0);
// Drops the top n Values.
void drop(State& S, int n = 1);
// Moves the top Value into `out` and drops it. Short texts are copied, so
// the slot and `out` both keep their text storage.
void pop_into(State& S, Value& out);

}  // namespace korval
