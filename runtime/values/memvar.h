// Memory variables, procedure activations and calls.
//
// All variables and activations live in one table of fixed capacity. A
// variable is owned by the activation that created it and released, in
// reverse order of creation, when that activation ends, so the table is used
// as a stack. The variable visible under a name is the newest one that is not
// released (dynamic scope); names are found through a hash of fixed size
// whose chains run from the newest entry to the oldest.
#pragma once

#include "runtime/model.h"
#include "runtime/tables/tables.h"
#include "runtime/values/stack.h"

namespace korval {

enum class EntryKind : std::uint8_t { Free, Var, Ref, Activation };

struct Entry {
    EntryKind kind = EntryKind::Free;
    Name name;        // variable name, or procedure name for an activation
    int next = -1;    // next older entry in the same hash chain
    int target = -1;  // Ref: the entry it stands for
    int owner = 0;    // the activation that owns a variable
    // Activation only: where its arguments sit on the value stack, how many,
    // and the caller's current line.
    int arg_base = 0, nargs = 0, saved_line = 0;
    Value val;
};

constexpr int kHashSize = 4096;

struct Memvars {
    Entry e[kMemvarEntries];
    int capacity = kMemvarEntries;  // sized at start-up
    int used = 1;                   // entry 0 is reserved
    int current = 0;                // newest activation (0: none yet)
    int bucket[kHashSize];
    // Per bucket, a number that moves on whenever the bucket's chain changes
    // (an entry created or released) or one of its entries becomes a
    // reference: a lookup of a name kept with its bucket's number holds
    // while the number is the same. The numbers come from `versions`, which
    // only grows, so a number is never given twice.
    std::uint64_t bucket_version[kHashSize];
    std::uint64_t versions = 0;
    int line = 0;    // the current line
    long calls = 0;  // procedure calls so far (so a caller can tell none happened)
};

// A lookup of a name, kept for as long as what it found cannot have
// changed: the memory variable while the name's bucket is the same
// (Memvars::bucket_version), the field of the current work area while that
// area's field index is the same one (its stamp).
struct KeptName {
    Name name;
    std::uint64_t version = 0;  // bucket_version `entry` holds for; 0: not looked up
    int entry = -1;             // the visible variable (a reference resolved), or -1
    int area = 0;               // the work area `field` belongs to
    std::uint64_t fields = 0;   // stamp of the field index `field` holds for; 0: not looked up
    int field = -1;             // the field of that name there, or -1
};
// The lookups kept by name: one per value of the low bits of a name's hash.
constexpr int kKeptNames = 256;
struct KeptNames {
    KeptName slot[kKeptNames];
};

using Procedure = void (*)(State&);

// Clears the table (start-up); `entries` is the capacity computed from free memory.
void mv_init(State& S, int entries);

// The entry of the variable visible under `name` (a Ref resolved to its
// target), or -1, searched for in the table.
int mv_lookup(const Memvars& mv, const Name& name);

// The lookups kept by name, written out here: they are on every hot path.
// (Templates, so that they can stand where State is not yet complete.)

// The kept lookup of a name: its slot, taken over for the name when it held
// another one.
template <class St>
[[gnu::always_inline]] inline KeptName& kept_name(St& S, const Name& name) {
    KeptName& k = S.names.slot[name.hash & (kKeptNames - 1)];
    if (!tab_same_name(k.name, name)) [[unlikely]] {
        k.name = name;
        k.version = 0;
        k.fields = 0;
    }
    return k;
}

// The visible variable of a kept lookup, looked up again when its bucket
// changed.
template <class St>
[[gnu::always_inline]] inline int kept_entry(St& S, KeptName& k) {
    const std::uint64_t v = S.mv.bucket_version[k.name.hash & (kHashSize - 1)];
    if (k.version != v) [[unlikely]] {
        k.entry = mv_lookup(S.mv, k.name);
        k.version = v;
    }
    return k.entry;
}

// The field of a kept lookup in the current work area, or -1; looked up
// again only when the current area's field index is another one than last
// time.
template <class St>
[[gnu::always_inline]] inline int kept_field(St& S, KeptName& k) {
    const int area = S.tab.current;
    if (area < 1 || area > kWorkAreas) [[unlikely]]
        return -1;
    const WorkArea& a = S.tab.area[area];
    if (k.fields != a.index.stamp) [[unlikely]] {
        k.field = a.open ? tab_field_of(a, k.name) : -1;
        k.area = area;
        k.fields = a.index.stamp;
    }
    return k.field;
}

// The entry of the variable visible under `name` (a Ref resolved to its
// target), or -1.
template <class St>
[[gnu::always_inline]] inline int mv_find(St& S, const Name& name) {
    return kept_entry(S, kept_name(S, name));
}
// The Value of that variable, or nullptr.
template <class St>
inline Value* mv_value(St& S, const Name& name) {
    const int i = mv_find(S, name);
    return i < 0 ? nullptr : &S.mv.e[i].val;
}

// Both at once: whether the name is a field of the current work area, and
// the entry of its visible variable (or -1).
template <class St>
[[gnu::always_inline]] inline int mv_find_unless_field(St& S, const Name& name, bool& field) {
    KeptName& k = kept_name(S, name);
    field = kept_field(S, k) >= 0;
    return kept_entry(S, k);
}

// Whether the table of the current work area has a field of that name, so
// that reading the name gives the field.
template <class St>
[[gnu::always_inline]] inline bool field_named(St& S, const Name& name) {
    return kept_field(S, kept_name(S, name)) >= 0;
}

// An undefined name read: reported as Undefined, and U pushed in its place.
void read_undefined(State& S, const Name& name);

// Read a name: a field of the current work area first, then the visible
// memory variable. Pushes its Value. An undefined name (or a variable holding
// U) is reported as Undefined and the U value is pushed in its place.
template <class St>
[[gnu::always_inline]] inline void read_name(St& S, const Name& name) {
    KeptName& k = kept_name(S, name);
    if (kept_field(S, k) >= 0) [[unlikely]] {
        tab_push_field(S, k.area, k.field);
        return;
    }
    const int i = kept_entry(S, k);
    if (i < 0 || S.mv.e[i].val.kind == Kind::U) [[unlikely]] {
        read_undefined(S, name);
        return;
    }
    push_copy(S, S.mv.e[i].val);
}

// Read a memory variable only (the M-> alias): as read_name without fields.
void read_memvar(State& S, const Name& name);

// Read a name as a reference argument: pushes a reference to the visible
// memory variable. Undefined (no variable, or one holding U) is reported and
// the U value is passed by value instead.
template <class St>
[[gnu::always_inline]] inline void push_reference(St& S, const Name& name) {
    const int i = mv_find(S, name);
    if (i < 0 || S.mv.e[i].val.kind == Kind::U) [[unlikely]] {
        read_undefined(S, name);
        return;
    }
    push_ref(S, i);
}

// Assign: the top Value is popped and stored into the visible variable of
// `name`, or into a new private variable of the current activation. When the
// table is full, System error "memvar fault" is reported and the Value is
// dropped; no variable changes.
// (assign_new: the same for a name with no visible variable.)
void assign_new(State& S, const Name& name);
template <class St>
[[gnu::always_inline]] inline void assign(St& S, const Name& name) {
    const int i = mv_find(S, name);
    if (i < 0) [[unlikely]] {
        assign_new(S, name);
        return;
    }
    Value& d = S.mv.e[i].val;
    pop_into(S, d);
    if (d.kind == Kind::M) d.kind = Kind::C;  // memo text is stored as character text
}

// The Value an assignment to `name` stores into: the visible variable (a
// Ref resolved), else a new private variable of the current activation.
// When the table is full, "memvar fault" is reported and the answer is
// nullptr. The caller stores with the assignment's rules (memo as C).
Value* mv_store(State& S, const Name& name);

// The procedure registered under `name`, or nullptr.
Procedure find_procedure(const Name& name);
// Registers a procedure of the system's own (the merge application's).
void register_procedure(const char* name, Procedure p);

// Call a procedure by name; its nargs arguments are the top nargs entries of
// the value stack (Values or references) and are dropped when it returns.
// An activation is entered first (current line 0); no such procedure is
// reported as Undefined with its name and the call is skipped; no room for
// the activation is reported as "memvar fault", and too little of the
// machine's stack left as "stack fault" (see machine_stack_room); either
// call is skipped.
void call_procedure(State& S, const Name& name, int nargs);

// Binds the parameters of the running procedure to its arguments (the first
// statement of a procedure). Surplus arguments are dropped; missing ones
// leave the parameter holding U.
void bind_parameters(State& S, const Name* names, int count);

// Condition test of a loop head or an IF: pops the Value; a logical answers
// itself; anything else is reported as Type conflict in "condition" and
// counts as true.
bool test_condition(State& S);

// Name of the running procedure; "" before the main procedure starts.
std::string_view current_procedure(State& S);

// Releases every variable and activation (the end of the run).
void mv_release_all(State& S);

}  // namespace korval
