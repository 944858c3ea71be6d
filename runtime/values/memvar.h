// Memory variables, procedure activations and calls.
//
// All variables and activations live in one table of fixed capacity. A
// variable is owned by the activation that created it and released, in
// reverse order of creation, when that activation ends, so the table is used
// as a stack. The variable visible under a name is the newest one that is not
// released (dynamic scope): each name's symbol knows it, and each variable
// the one of its name that it hides, to be found again when it goes.
#pragma once

#include "runtime/model.h"
#include "runtime/tables/tables.h"
#include "runtime/values/stack.h"

namespace korval {

enum class EntryKind : std::uint8_t { Free, Var, Ref, Activation };

// (An entry and a symbol take a power of two of bytes each, so that one is
// found from its index with a shift: they are reached at every name read.)
struct alignas(128) Entry {
    // (The fields of a variable and those of an activation take turns:
    // each is stored on its own, which is quicker than putting neighbours
    // together first.)
    EntryKind kind = EntryKind::Free;
    int sym = -1;        // Var, Ref: the symbol of the variable's name
    int owner = 0;       // Activation: the activation that called it
    int prev = -1;       // Var, Ref: the entry of the same name it hides, or -1
    int arg_base = 0;    // Activation: where its arguments sit on the value stack,
    int hidden = -1;     // Var, Ref: what the name found before it (its Symbol's `visible`)
    int nargs = 0;       // Activation: how many,
    int target = -1;     // Ref: the entry it stands for (never a Ref itself)
    int saved_line = 0;  // Activation: and the caller's current line
    Name name;           // Activation: the procedure's name
    Value val;
};

// A name in use, with what it finds. Each variable entry belongs to the
// symbol of its name, and the symbol knows the newest of them, kept up to
// date as variables are made and released (shallow binding): a name is
// looked up by finding its symbol, never by searching the variables. The
// symbol also keeps the field of its name in a work area, valid while that
// area's field index is the same one (its stamp).
struct alignas(64) Symbol {
    Name name;
    int newest = -1;           // the newest entry of the name, or -1: no variable
    int visible = -1;          // what the name finds: `newest`, a reference resolved
    int next = -1;             // the next symbol in the same hash chain (or free list)
    int area = 0;              // the work area `field` belongs to
    int field = -1;            // the field of that name there, or -1
    std::uint64_t fields = 0;  // stamp of the field index `field` holds for; 0: none
    // `fields` where `field` is -1, else 0: the usual read, of a name
    // without a field, is told with one comparison (see sym_no_field).
    std::uint64_t no_field = 0;
};
// Symbols: more than there can be variables at once, so that a name being
// made a variable always finds one (those of names without a variable are
// taken back when they run out). Symbol 0 belongs to no name: it stands for
// a declared name's symbol not found yet (see mv_declared_found), and so
// never has a variable.
static_assert(sizeof(Symbol) == 64);
constexpr int kSymbols = 2 * kMemvarEntries;
constexpr int kSymbolHash = 4096;
static_assert(kSymbols - 1 > kMemvarEntries && (kSymbolHash & (kSymbolHash - 1)) == 0);

// The symbols of a fixed list of parameter names (a procedure's first
// statement), kept while no symbol is taken back (the symbol epoch).
constexpr int kKeptParamLists = 8;  // lists kept at once, by their names
constexpr int kKeptParams = 8;      // the longest list kept
struct KeptParams {
    const Name* list = nullptr;               // the list they are of
    std::uint64_t epoch = ~std::uint64_t(0);  // the symbol epoch they hold for
    int sym[kKeptParams] = {};
};

// The symbols of names a macro text written into a procedure makes of a
// variable's short text ("LINE_&LINE_NO" with LINE_NO "7": LINE_7), kept by
// the macro text and that text while no symbol is taken back (the symbol
// epoch): the same text makes the same name again.
constexpr int kKeptJoins = 128;   // names kept at once, by macro text and text
constexpr int kKeptJoinText = 8;  // the longest variable text kept
struct KeptJoin {
    const char* macro = nullptr;              // the macro text (where it is written)
    std::uint64_t text = 0;                   // the variable's text, its characters in order
    std::uint64_t epoch = ~std::uint64_t(0);  // the symbol epoch `sym` holds for
    int sym = -1;                             // the symbol of the name made
    std::uint32_t macro_len = 0;              // the macro text's length
    std::uint32_t len = 0;                    // the variable text's length
};

// The whole number (1 to 9 digits and nothing else) that the last short
// text read as one under a declared name held, by that text's key (see
// SharedText::short_key): the same text again is that number without its
// digits read. (A text's number depends on nothing else, so the kept one
// holds for any variable, whatever happened to it meanwhile.)
struct KeptWhole {
    std::uint64_t key = ~std::uint64_t(0);  // (no text has this key)
    std::uint32_t x = 0;
};

// The symbols of the names a program declares, each under a slot number of
// its own (the program gives no two names one number): found once, and
// again only after symbols are taken back.
// (A slot is one byte, and the table has a place for each of its values:
// no slot can fall outside it. The last value stands for no slot.)
constexpr int kDeclaredNames = 255;
constexpr std::uint8_t kUndeclared = 255;

struct Memvars {
    Entry e[kMemvarEntries];
    int capacity = kMemvarEntries;  // sized at start-up
    int used = 1;                   // entry 0 is reserved
    int current = 0;                // newest activation (0: none yet)
    Symbol sym[kSymbols];
    int sym_bucket[kSymbolHash];  // the first symbol of each hash chain, or -1
    int sym_free = -1;            // the first free symbol, or -1
    // Moves on whenever symbols are taken back: a symbol index kept from
    // before may then stand for another name.
    std::uint64_t sym_epoch = 0;
    int line = 0;    // the current line
    long calls = 0;  // procedure calls so far (so a caller can tell none happened)
    KeptParams kept_params[kKeptParamLists];
    KeptJoin kept_joins[kKeptJoins];
    // Where the symbol of each declared name is: its offset in `sym` in
    // bytes (0, symbol 0's: to be found); cleared whenever symbols are taken
    // back. (Kept in bytes, so that a read adds it as it stands.)
    std::uint32_t declared[256] = {};
    KeptWhole kept_whole[256];  // by declared slot
};

using Procedure = void (*)(State&);

// Clears the table (start-up); `entries` is the capacity computed from free memory.
void mv_init(State& S, int entries);

// The symbol of a name, or -1 when the name has none (then it has no
// variable either).
inline int mv_symbol_of(const Memvars& mv, const Name& name) {
    for (int i = mv.sym_bucket[name.hash & (kSymbolHash - 1)]; i >= 0; i = mv.sym[i].next)
        if (tab_same_name(mv.sym[i].name, name)) [[likely]]
            return i;
    return -1;
}
// Frees the symbols of names without a variable (none is free any more);
// answers the first free symbol.
int mv_collect_symbols(Memvars& mv);
// The symbol of a name, made when it has none.
[[gnu::always_inline]] inline int mv_intern(Memvars& mv, const Name& name) {
    const int found = mv_symbol_of(mv, name);
    if (found >= 0) [[likely]]
        return found;
    int i = mv.sym_free;
    if (i < 0) [[unlikely]]
        i = mv_collect_symbols(mv);
    Symbol& y = mv.sym[i];
    mv.sym_free = y.next;
    y.name = name;
    y.newest = y.visible = -1;
    y.field = -1;
    y.fields = y.no_field = 0;
    int& chain = mv.sym_bucket[name.hash & (kSymbolHash - 1)];
    y.next = chain;
    chain = i;
    return i;
}

// The symbol of a declared name, made when it has none: `slot` is the
// number the program gave `name` (below kDeclaredNames, never another
// name's). The same symbol as mv_intern's, without the search.
Symbol& mv_declare(Memvars& mv, std::uint8_t slot, const Name& name);
[[gnu::always_inline]] inline Symbol& mv_declared(Memvars& mv, std::uint8_t slot,
                                                  const Name& name) {
    const std::uint32_t at = mv.declared[slot];
    if (at == 0) [[unlikely]]
        return mv_declare(mv, slot, name);
    return *reinterpret_cast<Symbol*>(reinterpret_cast<char*>(mv.sym) + at);
}
// The symbol of a declared name as far as it has been found: symbol 0 where
// it is still to be found (since symbols were last taken back), which has
// no variable. For a read that gives up on a name without a
// variable: what it does then finds the symbol (mv_declared), and the read
// comes to the name's own after that, without a test of its own.
[[gnu::always_inline]] inline Symbol& mv_declared_found(Memvars& mv, std::uint8_t slot) {
    return *reinterpret_cast<Symbol*>(reinterpret_cast<char*>(mv.sym) + mv.declared[slot]);
}
// The symbol of a name that may be declared (slot kUndeclared: not declared).
[[gnu::always_inline]] inline Symbol& mv_symbol(Memvars& mv, std::uint8_t slot, const Name& name) {
    return slot != kUndeclared ? mv_declared(mv, slot, name) : mv.sym[mv_intern(mv, name)];
}

// The entry of the variable visible under `name` (a Ref resolved), or -1.
inline int mv_lookup(const Memvars& mv, const Name& name) {
    const int y = mv_symbol_of(mv, name);
    return y < 0 ? -1 : mv.sym[y].visible;
}

// (Templates, so that they can stand where State is not yet complete.)

// The field of a symbol's name in the current work area, or -1; looked up
// again only when the current area's field index is another one than last
// time.
template <class St>
[[gnu::always_inline]] inline int sym_field(St& S, Symbol& y) {
    if (y.fields != *S.tab.current_stamp) [[unlikely]] {
        const int area = S.tab.current;
        const WorkArea& a = S.tab.area[area];
        y.field = a.open ? tab_field_of(a, y.name) : -1;
        y.area = area;
        y.fields = a.index.stamp;
        y.no_field = y.field < 0 ? y.fields : 0;
    }
    return y.field;
}
// Whether the name of symbol y has no field in the current work area (what
// sym_field answers with -1).
template <class St>
[[gnu::always_inline]] inline bool sym_no_field(St& S, Symbol& y) {
    if (y.no_field == *S.tab.current_stamp) [[likely]]
        return true;
    return sym_field(S, y) < 0;
}

// Lookups of a fixed set of names kept for a guard that checks them all at
// once: the symbol of each name, valid while no symbol is taken back (the
// symbol epoch), and which of the names a field of the current work area
// has, valid while that area is current and its field index the same (its
// stamp). What each name's variable is comes from its symbol at each use.
constexpr int kKeptNames = 8;
struct KeptNames {
    std::uint64_t epoch = ~std::uint64_t(0);  // the symbol epoch the symbols hold for
    std::uint64_t fields = 0;                 // the stamp of the field index `field` holds for
    int area = -1;                            // the work area that was current then
    std::uint32_t field = 0;                  // bit k: the current work area has a field names[k]
    int sym[kKeptNames] = {};
    const void* key = nullptr;  // the names they are of, as the guard tells them
};

// The stamp of the current work area's field index.
template <class St>
[[gnu::always_inline]] inline std::uint64_t current_fields(St& S) {
    return *S.tab.current_stamp;
}
// Whether the kept lookups are those of the names `key` stands for and hold
// now (one comparison each).
template <class St>
[[gnu::always_inline]] inline bool kept_fresh(St& S, const KeptNames& k, const void* key) {
    // (A stamp belongs to one index of one work area: the same stamp is the
    // same current area.)
    return k.key == key && k.epoch == S.mv.sym_epoch && k.fields == current_fields(S);
}
// Works the lookups out anew for `names` (count at most kKeptNames), which
// `key` stands for; the names get symbols where they have none.
template <class St>
void keep_names(St& S, KeptNames& k, const void* key, const Name* const* names, int count) {
    // Making a symbol may take back the others' (a new epoch): then again.
    std::uint64_t epoch;
    do {
        epoch = S.mv.sym_epoch;
        k.field = 0;
        for (int j = 0; j < count && j < kKeptNames; ++j) {
            k.sym[j] = mv_intern(S.mv, *names[j]);
            if (sym_field(S, S.mv.sym[k.sym[j]]) >= 0) k.field |= 1u << j;
        }
    } while (epoch != S.mv.sym_epoch);
    k.key = key;
    k.epoch = epoch;
    k.area = S.tab.current;
    k.fields = current_fields(S);
}
// The entry of the variable visible under kept name j (a Ref resolved), or -1.
template <class St>
[[gnu::always_inline]] inline int kept_visible(St& S, const KeptNames& k, int j) {
    return S.mv.sym[k.sym[j]].visible;
}

// The entry of the variable visible under `name` (a Ref resolved), or -1.
template <class St>
[[gnu::always_inline]] inline int mv_find(St& S, const Name& name) {
    return mv_lookup(S.mv, name);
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
    Symbol& y = S.mv.sym[mv_intern(S.mv, name)];
    field = sym_field(S, y) >= 0;
    return y.visible;
}

// Whether the table of the current work area has a field of that name, so
// that reading the name gives the field.
template <class St>
[[gnu::always_inline]] inline bool field_named(St& S, const Name& name) {
    return sym_field(S, S.mv.sym[mv_intern(S.mv, name)]) >= 0;
}

// An undefined name read: reported as Undefined, and U pushed in its place.
void read_undefined(State& S, const Name& name);

// Read a name: a field of the current work area first, then the visible
// memory variable. Pushes its Value. An undefined name (or a variable holding
// U) is reported as Undefined and the U value is pushed in its place.
// (read_symbol: the same for the name of symbol y.)
template <class St>
[[gnu::always_inline]] inline void read_symbol(St& S, Symbol& y) {
    if (!sym_no_field(S, y)) [[unlikely]] {
        tab_push_field(S, y.area, y.field);
        return;
    }
    const int i = y.visible;
    if (i < 0 || S.mv.e[i].val.kind == Kind::U) [[unlikely]] {
        read_undefined(S, y.name);
        return;
    }
    push_copy(S, S.mv.e[i].val);
}
template <class St>
[[gnu::always_inline]] inline void read_name(St& S, const Name& name) {
    read_symbol(S, S.mv.sym[mv_intern(S.mv, name)]);
}

// Read a memory variable only (the M-> alias): as read_name without fields.
void read_memvar(State& S, const Name& name);

// Read a name as a reference argument: pushes a reference to the visible
// memory variable. Undefined (no variable, or one holding U) is reported and
// the U value is passed by value instead.
// (push_reference_to: the same for the name of symbol y.)
template <class St>
[[gnu::always_inline]] inline void push_reference(St& S, const Name& name) {
    const int i = mv_find(S, name);
    if (i < 0 || S.mv.e[i].val.kind == Kind::U) [[unlikely]] {
        read_undefined(S, name);
        return;
    }
    push_ref(S, i);
}
template <class St>
[[gnu::always_inline]] inline void push_reference_to(St& S, const Symbol& y) {
    const int i = y.visible;
    if (i < 0 || S.mv.e[i].val.kind == Kind::U) [[unlikely]] {
        read_undefined(S, y.name);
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
// (assign_to: the same for the name of symbol y.)
template <class St>
[[gnu::always_inline]] inline void assign_to(St& S, const Symbol& y) {
    const int i = y.visible;
    if (i < 0) [[unlikely]] {
        const Name name = y.name;  // (a copy: the table changes before it is used)
        assign_new(S, name);
        return;
    }
    Value& d = S.mv.e[i].val;
    pop_into(S, d);
    if (d.kind == Kind::M) d.kind = Kind::C;  // memo text is stored as character text
}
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

// The procedures registered, by name: a fixed table, looked up from the slot
// of the name's hash on (the first empty slot ends the search).
// A procedure's intrinsic: its whole work done at once, where that provably
// does what its statements would. Called at the call, the activation entered
// (current line 0) and the arguments on the value stack (the activation's
// arg_base and nargs), in place of the statements: true when it has done the
// work, false when it has changed nothing and the statements are to run.
using Intrinsic = bool (*)(State&);

struct alignas(32) ProcEntry {
    Name name;
    Procedure proc = nullptr;
    Intrinsic intrinsic = nullptr;
};
constexpr int kProcedureSlots = 64;
extern constinit ProcEntry g_procedures[kProcedureSlots];

// The entry of the procedure registered under `name` past the slot of its
// hash, or nullptr.
const ProcEntry* find_procedure_further(const Name& name);
// The entry of the procedure registered under `name`, or nullptr. (The usual
// case, the name in the slot of its hash, written out: every call looks.)
inline const ProcEntry* find_procedure(const Name& name) {
    const ProcEntry& p = g_procedures[name.hash & (kProcedureSlots - 1)];
    if (p.proc && tab_same_name(p.name, name)) [[likely]]
        return &p;
    return p.proc ? find_procedure_further(name) : nullptr;
}
// Registers a procedure of the system's own (the merge application's), or
// replaces the one registered under that name; `p` is not null; `intrinsic`
// (may be null) is taken in place of its statements where the shortcuts are
// on (not --plain). False, with nothing registered, when the table of
// procedures is full.
bool register_procedure(const char* name, Procedure p, Intrinsic intrinsic = nullptr);

// Call a procedure by name; its nargs arguments are the top nargs entries of
// the value stack (Values or references) and are dropped when it returns.
// An activation is entered first (current line 0); no such procedure is
// reported as Undefined with its name and the call is skipped; no room for
// the activation is reported as "memvar fault", and too little of the
// machine's stack left as "stack fault" (see machine_stack_room); either
// call is skipped.
void call_procedure(State& S, const Name& name, int nargs);

// The parts of a call made out of line: the "memvar fault" of a full table
// (the arguments dropped), and an unknown procedure's Undefined.
void call_without_room(State& S, int nargs);
void call_undefined(State& S, const Name& name);

// call_procedure, written out where it is called (a statement's DO).
template <class St>
[[gnu::always_inline]] inline void call_procedure_inline(St& S, const Name& name, int nargs) {
    Memvars& mv = S.mv;
    ++mv.calls;
    if (!machine_stack_room(S)) [[unlikely]] {
        drop(S, nargs);
        return;
    }
    if (mv.used >= mv.capacity) [[unlikely]] {
        call_without_room(S, nargs);
        return;
    }
    // The activation: an entry on top of the table, with no symbol.
    const int act = mv.used++;
    Entry& a = mv.e[act];
    a.kind = EntryKind::Activation;
    a.name = name;
    a.owner = mv.current;
    a.arg_base = S.stack.sp - nargs;
    a.nargs = nargs;
    a.saved_line = mv.line;
    mv.current = act;
    mv.line = 0;
    if (const ProcEntry* p = find_procedure(name)) [[likely]] {
        if (!(p->intrinsic && S.fast_paths && p->intrinsic(S))) p->proc(S);
    } else {
        call_undefined(S, name);
    }
    // Return: the caller's activation and line again, its arguments
    // dropped. The activation's variables go in reverse order of creation
    // (each name finds what it found before), then the activation itself.
    // Whatever the procedure called has returned already, so every entry
    // above it is one of its variables (an activation would be passed over
    // all the same).
    mv.current = a.owner;
    mv.line = a.saved_line;
    S.stack.sp = a.arg_base;
    if (mv.used <= act + 1) [[likely]] {
        // Nothing made since the call (an intrinsic made nothing), or the
        // table was released meanwhile (the end of the run).
        if (mv.used == act + 1) {
            a.kind = EntryKind::Free;
            mv.used = act;
        }
        return;
    }
    for (Entry* e = &mv.e[mv.used - 1]; e != &a; --e) {
        const EntryKind kind = e->kind;
        if (kind != EntryKind::Activation) [[likely]] {
            Symbol& y = mv.sym[e->sym];
            y.newest = e->prev;
            y.visible = e->hidden;
            if (kind == EntryKind::Var) {  // a Ref holds U and no text already
                e->val.text.clear();
                e->val.kind = Kind::U;
            }
        }
        e->kind = EntryKind::Free;
    }
    a.kind = EntryKind::Free;
    mv.used = act;
}

// Binds the parameters of the running procedure to its arguments (the first
// statement of a procedure). Surplus arguments are dropped; missing ones
// leave the parameter holding U.
void bind_parameters(State& S, const Name* names, int count);

// Where the kept symbols of a parameter list are: by the hashes of its
// names (so that a list written out as a constant has a constant place).
constexpr int kept_params_slot(const Name* list, int count) {
    std::uint32_t h = std::uint32_t(count);
    for (int k = 0; k < count; ++k) h = h * 31 + list[k].hash;
    return int((h ^ (h >> 13)) & (kKeptParamLists - 1));
}
// What bind_parameter_list leaves: the list's symbols to be found anew, or
// too little room in the table for a new entry each.
void bind_parameter_list_anew(State& S, const Name* list, int count);
// Parameter k of the running procedure, named by symbol y, bound where the
// name has a variable of the activation already (as bind_parameters does).
void bind_parameter_again(State& S, int k, int y);

// As bind_parameters, for a list that stays where it is and as it is for
// the whole run (a constant of the program's): the symbols of its names are
// kept. Written out here: it runs at every call.
// (`slot`: kept_params_slot of the list.)
template <class St>
[[gnu::always_inline]] inline void bind_parameter_list(St& S, const Name* list, int count,
                                                       int slot) {
    Memvars& mv = S.mv;
    const KeptParams& kp = mv.kept_params[slot];
    if (kp.list != list || kp.epoch != mv.sym_epoch || count > kKeptParams ||
        mv.used + count > mv.capacity) [[unlikely]] {
        bind_parameter_list_anew(S, list, count);
        return;
    }
    const int act = mv.current;
    const int base = mv.e[act].arg_base, nargs = mv.e[act].nargs;
    // The symbols, and what each argument refers to (-1: a Value, or none),
    // read before any entry is made: stores to the entries could otherwise
    // stand for them. (Unrolled: the count is a constant where the list is
    // written.)
    int sym[kKeptParams] = {}, ref[kKeptParams] = {};
#pragma GCC unroll 8
    for (int k = 0; k < count; ++k) {
        sym[k] = kp.sym[k];
        ref[k] = k < nargs ? S.stack.ref[base + k] : -1;
    }
    // (The entries are counted here and the count stored once, for the
    // same reason.)
    int used = mv.used;
#pragma GCC unroll 8
    for (int k = 0; k < count; ++k) {
        const int y = sym[k];
        Symbol& s = mv.sym[y];
        const int old = s.newest;
        if (old > act) [[unlikely]] {
            mv.used = used;
            bind_parameter_again(S, k, y);
            used = mv.used;
            continue;
        }
        // The usual parameter: a new entry, a reference or a Value.
        const int i = used++;
        Entry& e = mv.e[i];
        e.sym = y;
        e.prev = old;
        e.hidden = s.visible;
        s.newest = i;
        if (ref[k] >= 0) {
            e.kind = EntryKind::Ref;
            e.target = ref[k];
            s.visible = ref[k];
            continue;
        }
        e.kind = EntryKind::Var;
        s.visible = i;
        if (k < nargs) {
            copy_value(e.val, S.stack.slot[base + k]);
        }
    }
    mv.used = used;
}
template <class St>
[[gnu::always_inline]] inline void bind_parameter_list(St& S, const Name* list, int count) {
    bind_parameter_list(S, list, count, kept_params_slot(list, count));
}

// Condition test of a loop head or an IF: pops the Value; a logical answers
// itself; anything else is reported as Type conflict in "condition" and
// counts as true.
bool test_condition(State& S);

// Name of the running procedure; "" before the main procedure starts.
std::string_view current_procedure(State& S);

// Releases every variable and activation (the end of the run).
void mv_release_all(State& S);

}  // namespace korval
