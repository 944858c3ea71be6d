#include "runtime/values/memvar.h"

#include <atomic>
#include <vector>

#include "runtime/state.h"
#include "runtime/system/report.h"
#include "runtime/values/stack.h"
#include "runtime/values/value.h"

namespace korval {

std::uint64_t next_stamp() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

namespace {

// What entry i stands for: itself, or for a Ref the entry referred to.
inline int resolve(const Memvars& mv, int i) {
    return i >= 0 && mv.e[i].kind == EntryKind::Ref ? mv.e[i].target : i;
}

// Pushes the Value of variable entry i, or reports the name as undefined
// (no variable, or one holding U) and pushes U.
inline void push_memvar(State& S, int i, const Name& name) {
    if (i < 0 || S.mv.e[i].val.kind == Kind::U) {
        read_undefined(S, name);
        return;
    }
    push_copy(S, S.mv.e[i].val);
}

// Makes entry i (taken from the top of the table) a variable of symbol y: a
// Var, or a Ref standing for `target`. The name finds it from now on, and
// what it found before comes back when the entry is released. Its Value is
// U: a free entry holds none.
[[gnu::always_inline]] inline void make_variable(Memvars& mv, int i, int y, EntryKind kind,
                                                 int target) {
    Entry& e = mv.e[i];
    Symbol& s = mv.sym[y];
    e.kind = kind;
    e.sym = y;
    e.prev = s.newest;
    e.hidden = s.visible;
    e.target = target;
    s.newest = i;
    s.visible = kind == EntryKind::Ref ? target : i;
}

// A new variable on top of the table, or -1 (after the "memvar fault"
// report) when the table is full.
int new_variable(State& S, const Name& name) {
    Memvars& mv = S.mv;
    if (mv.used >= mv.capacity) [[unlikely]] {
        report(S, ErrClass::System, "memvar fault");
        return -1;
    }
    const int y = mv_intern(mv, name);
    const int i = mv.used++;
    make_variable(mv, i, y, EntryKind::Var, -1);
    return i;
}

// Releases entries from the top down to (not including) `keep`: each
// variable's name finds what it found before the variable was made (an
// entry below it, which has not changed since: only the newest entry of a
// name is ever bound again). A free entry holds U and no text, but keeps
// text storage of its own for the next variable.
[[gnu::always_inline]] inline void release_to(Memvars& mv, int keep) {
    for (int i = mv.used - 1; i >= keep; --i) {
        Entry& e = mv.e[i];
        if (e.kind != EntryKind::Activation) [[likely]] {
            Symbol& s = mv.sym[e.sym];
            s.newest = e.prev;
            s.visible = e.hidden;
            e.val.text.clear();
            e.val.kind = Kind::U;
        }
        e.kind = EntryKind::Free;
    }
    if (mv.used > keep) mv.used = keep;
}

// The declared names' symbols to be found again (symbols were taken back).
void forget_declared(Memvars& mv) {
    for (std::uint32_t& d : mv.declared) d = 0;
}

// Every symbol free, in no chain (symbol 0 neither: no name ever holds it).
void clear_symbols(Memvars& mv) {
    for (int& b : mv.sym_bucket) b = -1;
    mv.sym[0] = Symbol{};
    for (int i = 1; i < kSymbols; ++i) mv.sym[i].next = i + 1 < kSymbols ? i + 1 : -1;
    mv.sym_free = 1;
    ++mv.sym_epoch;
    forget_declared(mv);
}

}  // namespace

int mv_collect_symbols(Memvars& mv) {
    // The symbols of names with a variable stay where they are (their
    // entries name them); the chains are made anew of those alone.
    for (int& b : mv.sym_bucket) b = -1;
    mv.sym_free = -1;
    for (int i = kSymbols - 1; i >= 1; --i) {
        Symbol& y = mv.sym[i];
        if (y.newest >= 0) {
            int& chain = mv.sym_bucket[y.name.hash & (kSymbolHash - 1)];
            y.next = chain;
            chain = i;
        } else {
            y.next = mv.sym_free;
            mv.sym_free = i;
        }
    }
    ++mv.sym_epoch;
    forget_declared(mv);
    return mv.sym_free;
}

Symbol& mv_declare(Memvars& mv, std::uint8_t slot, const Name& name) {
    // (Making the symbol may take back the others, and forget every slot:
    // this one is set after.)
    const int y = mv_intern(mv, name);
    mv.declared[slot] = std::uint32_t(y) * sizeof(Symbol);
    return mv.sym[y];
}

void mv_init(State& S, int entries) {
    Memvars& mv = S.mv;
    mv.capacity = entries > kMemvarEntries ? kMemvarEntries : entries;
    release_to(mv, 1);
    mv.used = 1;
    mv.current = 0;
    mv.e[0].kind = EntryKind::Activation;
    mv.e[0].name = Name();
    clear_symbols(mv);
    mv.line = 0;
}

void read_memvar(State& S, const Name& name) {
    push_memvar(S, mv_find(S, name), name);
}

void read_undefined(State& S, const Name& name) {
    report(S, ErrClass::Undefined, name.view());
    set_u(push(S));
}

void assign_new(State& S, const Name& name) {
    const int i = new_variable(S, name);
    if (i < 0) {
        drop(S);
        return;
    }
    Value& d = S.mv.e[i].val;
    pop_into(S, d);
    if (d.kind == Kind::M) d.kind = Kind::C;  // memo text is stored as character text
}

Value* mv_store(State& S, const Name& name) {
    int i = mv_find(S, name);
    if (i < 0) i = new_variable(S, name);
    return i < 0 ? nullptr : &S.mv.e[i].val;
}

constinit ProcEntry g_procedures[kProcedureSlots] = {};

const ProcEntry* find_procedure_further(const Name& name) {
    for (int k = 1; k < kProcedureSlots; ++k) {
        const ProcEntry& p = g_procedures[(name.hash + unsigned(k)) & (kProcedureSlots - 1)];
        if (!p.proc) return nullptr;
        if (tab_same_name(p.name, name)) return &p;
    }
    return nullptr;
}

bool register_procedure(const char* name, Procedure p, Intrinsic intrinsic) {
    const Name n(name);
    for (int k = 0; k < kProcedureSlots; ++k) {
        ProcEntry& e = g_procedures[(n.hash + unsigned(k)) & (kProcedureSlots - 1)];
        if (!e.proc || tab_same_name(e.name, n)) {
            e.name = n;
            e.proc = p;
            e.intrinsic = intrinsic;
            return true;
        }
    }
    return false;
}

void call_without_room(State& S, int nargs) {
    report(S, ErrClass::System, "memvar fault");
    drop(S, nargs);
}

void call_undefined(State& S, const Name& name) {
    report(S, ErrClass::Undefined, name.view());
}

void call_procedure(State& S, const Name& name, int nargs) {
    call_procedure_inline(S, name, nargs);
}

namespace {

// Binds parameter k of the running activation `act` (its arguments from
// `base` on, `nargs` of them) under the name of symbol y: see
// bind_parameters. With `room`, the caller has made sure that the table has
// room for one more entry.
template <bool room>
[[gnu::always_inline]] inline void bind_parameter(State& S, int act, int base, int nargs, int k,
                                                  int y) {
    Memvars& mv = S.mv;
    Symbol& sym = mv.sym[y];
    const int ref = k < nargs ? S.stack.ref[base + k] : -1;
    // A name that already has a variable of this activation keeps it: the
    // newest entry of the name, if it is one made since the call.
    const int old = sym.newest;
    if (old <= act) [[likely]] {
        // The usual parameter: a new entry, a reference or a Value.
        if (!room && mv.used >= mv.capacity) [[unlikely]] {
            report(S, ErrClass::System, "memvar fault");
            return;
        }
        const int i = mv.used++;
        if (ref >= 0) {
            make_variable(mv, i, y, EntryKind::Ref, ref);
            return;
        }
        make_variable(mv, i, y, EntryKind::Var, -1);
        if (k < nargs) {
            copy_value(mv.e[i].val, S.stack.slot[base + k]);
        }
        return;
    }
    Entry& e = mv.e[old];
    if (ref >= 0) {
        e.kind = EntryKind::Ref;
        e.target = ref;
        e.val.text.clear();
        e.val.kind = Kind::U;
    } else {
        e.kind = EntryKind::Var;
        if (k < nargs) {
            e.val = S.stack.slot[base + k];
            if (e.val.kind == Kind::M) e.val.kind = Kind::C;
        } else {
            set_u(e.val);
        }
    }
    // The entry is the name's newest: it finds what the entry now stands for.
    sym.visible = resolve(mv, old);
}

}  // namespace

void bind_parameters(State& S, const Name* names, int count) {
    Memvars& mv = S.mv;
    const int act = mv.current;
    const int base = mv.e[act].arg_base, nargs = mv.e[act].nargs;
    // Each name's symbol is found just before it is bound: finding one may
    // take back the symbols of names without a variable.
    for (int k = 0; k < count; ++k)
        bind_parameter<false>(S, act, base, nargs, k, mv_intern(mv, names[k]));
}

void bind_parameter_list_anew(State& S, const Name* list, int count) {
    Memvars& mv = S.mv;
    KeptParams& kp = mv.kept_params[kept_params_slot(list, count)];
    if (count > kKeptParams || mv.used + count > mv.capacity) [[unlikely]] {
        // Too long to keep, or the table may run full on the way (each
        // parameter that finds no room reported): name by name.
        bind_parameters(S, list, count);
        return;
    }
    if (kp.list != list || kp.epoch != mv.sym_epoch) {
        // Making a symbol may take back the others' (a new epoch): then
        // again; the second time round every name has one.
        std::uint64_t epoch;
        do {
            epoch = mv.sym_epoch;
            for (int k = 0; k < count; ++k) kp.sym[k] = mv_intern(mv, list[k]);
        } while (epoch != mv.sym_epoch);
        kp.list = list;
        kp.epoch = epoch;
    }
    const int act = mv.current;
    const int base = mv.e[act].arg_base, nargs = mv.e[act].nargs;
    for (int k = 0; k < count; ++k) bind_parameter<true>(S, act, base, nargs, k, kp.sym[k]);
}

void bind_parameter_again(State& S, int k, int y) {
    const Memvars& mv = S.mv;
    const int act = mv.current;
    bind_parameter<true>(S, act, mv.e[act].arg_base, mv.e[act].nargs, k, y);
}

bool test_condition(State& S) {
    Value& v = peek(S);
    bool answer = true;
    if (v.kind == Kind::L)
        answer = v.logical;
    else
        report(S, ErrClass::Type, "condition");
    drop(S);
    return answer;
}

std::string_view current_procedure(State& S) {
    return S.mv.current > 0 ? S.mv.e[S.mv.current].name.view() : std::string_view();
}

}  // namespace korval

namespace korval {
void mv_release_all(State& S) {
    release_to(S.mv, 1);
    S.mv.current = 0;
}
}  // namespace korval
