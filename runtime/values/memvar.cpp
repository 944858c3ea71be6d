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

struct ProcEntry {
    Name name;
    Procedure proc;
};
std::vector<ProcEntry>& procedures() {
    static std::vector<ProcEntry> table;
    return table;
}

inline int& bucket_of(Memvars& mv, const Name& n) {
    return mv.bucket[n.hash & (kHashSize - 1)];
}
inline int bucket_of(const Memvars& mv, const Name& n) {
    return mv.bucket[n.hash & (kHashSize - 1)];
}

// The entry under `name` that is visible (newest), without resolving a Ref.
int find_entry(const Memvars& mv, const Name& name) {
    for (int i = bucket_of(mv, name); i >= 0; i = mv.e[i].next)
        if (mv.e[i].name == name) return i;
    return -1;
}

inline int resolve(const Memvars& mv, int i) {
    while (i >= 0 && mv.e[i].kind == EntryKind::Ref) i = mv.e[i].target;
    return i;
}

// A bucket's chain changed: the lookups kept for it no longer hold.
inline void bucket_changed(Memvars& mv, const Name& n) {
    mv.bucket_version[n.hash & (kHashSize - 1)] = ++mv.versions;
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

// A new entry on top of the table, or -1 (after the "memvar fault" report)
// when the table is full. Its Value is U: a free entry holds no text. A
// reference stands for entry `target`, which the name then finds.
int new_entry(State& S, EntryKind kind, const Name& name, int target = -1) {
    Memvars& mv = S.mv;
    if (mv.used >= mv.capacity) [[unlikely]] {
        report(S, ErrClass::System, "memvar fault");
        return -1;
    }
    const int i = mv.used++;
    Entry& e = mv.e[i];
    e.kind = kind;
    e.name = name;
    e.target = target;
    e.owner = mv.current;
    e.val.kind = Kind::U;
    if (kind == EntryKind::Activation) {
        e.next = -1;
        return i;
    }
    const unsigned b = name.hash & (kHashSize - 1);
    e.next = mv.bucket[b];
    mv.bucket[b] = i;
    // The name now finds the new entry.
    const std::uint64_t v = ++mv.versions;
    mv.bucket_version[b] = v;
    KeptName& k = kept_name(S, name);
    k.entry = kind == EntryKind::Ref ? resolve(mv, target) : i;
    k.version = v;
    return i;
}

// Releases entries from the top down to (not including) `keep`.
void release_to(Memvars& mv, int keep) {
    while (mv.used > keep) {
        int i = --mv.used;
        Entry& e = mv.e[i];
        if (e.kind != EntryKind::Activation) {
            bucket_of(mv, e.name) = e.next;
            bucket_changed(mv, e.name);
        }
        e.kind = EntryKind::Free;
        e.val.text.clear();  // keep the storage for the next variable
        e.val.kind = Kind::U;
    }
}

}  // namespace

void mv_init(State& S, int entries) {
    Memvars& mv = S.mv;
    mv.capacity = entries > kMemvarEntries ? kMemvarEntries : entries;
    release_to(mv, 1);
    mv.used = 1;
    mv.current = 0;
    mv.e[0].kind = EntryKind::Activation;
    mv.e[0].name = Name();
    for (int& b : mv.bucket) b = -1;
    // No lookup kept before holds.
    ++mv.versions;
    for (std::uint64_t& v : mv.bucket_version) v = mv.versions;
    mv.line = 0;
}

int mv_lookup(const Memvars& mv, const Name& name) {
    return resolve(mv, find_entry(mv, name));
}

void read_memvar(State& S, const Name& name) {
    push_memvar(S, mv_find(S, name), name);
}

void read_undefined(State& S, const Name& name) {
    report(S, ErrClass::Undefined, name.view());
    set_u(push(S));
}

void assign_new(State& S, const Name& name) {
    const int i = new_entry(S, EntryKind::Var, name);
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
    if (i < 0) i = new_entry(S, EntryKind::Var, name);
    return i < 0 ? nullptr : &S.mv.e[i].val;
}

Procedure find_procedure(const Name& name) {
    for (const ProcEntry& p : procedures())
        if (p.name == name) return p.proc;
    return nullptr;
}

void register_procedure(const char* name, Procedure p) {
    Name n(name);
    for (ProcEntry& e : procedures())
        if (e.name == n) {
            e.proc = p;
            return;
        }
    procedures().push_back({n, p});
}

void call_procedure(State& S, const Name& name, int nargs) {
    Memvars& mv = S.mv;
    ++mv.calls;
    int saved_line = mv.line;
    if (!machine_stack_room(S)) {
        drop(S, nargs);
        return;
    }
    int act = new_entry(S, EntryKind::Activation, name);
    if (act < 0) {
        drop(S, nargs);
        return;
    }
    int base = S.stack.sp - nargs;
    Entry& a = mv.e[act];
    a.arg_base = base;
    a.nargs = nargs;
    a.saved_line = saved_line;
    a.owner = mv.current;
    mv.current = act;
    mv.line = 0;
    if (Procedure p = find_procedure(name))
        p(S);
    else
        report(S, ErrClass::Undefined, name.view());
    // Return: the activation's variables go in reverse order of creation,
    // then the activation itself.
    int caller = mv.e[act].owner;
    release_to(mv, act);
    mv.current = caller;
    mv.line = saved_line;
    drop(S, S.stack.sp - base);
}

void bind_parameters(State& S, const Name* names, int count) {
    Memvars& mv = S.mv;
    const int act = mv.current;
    const int base = mv.e[act].arg_base, nargs = mv.e[act].nargs;
    for (int k = 0; k < count; ++k) {
        const int ref = k < nargs ? S.stack.ref[base + k] : -1;
        // A name that already has a variable of this activation keeps it:
        // the newest entry of the name, if it is one made since the call.
        const int old = mv.used - 1 > act ? find_entry(mv, names[k]) : -1;
        if (old <= act) {
            // The usual parameter: a new entry, a reference or a Value.
            const int i = new_entry(S, ref >= 0 ? EntryKind::Ref : EntryKind::Var, names[k], ref);
            if (i >= 0 && ref < 0 && k < nargs) {
                Value& v = mv.e[i].val;
                v = S.stack.slot[base + k];
                if (v.kind == Kind::M) v.kind = Kind::C;
            }
            continue;
        }
        Entry& e = mv.e[old];
        const EntryKind was = e.kind;
        if (ref >= 0) {
            e.kind = EntryKind::Ref;
            e.target = ref;
        } else {
            e.kind = EntryKind::Var;
            if (k < nargs) {
                e.val = S.stack.slot[base + k];
                if (e.val.kind == Kind::M) e.val.kind = Kind::C;
            } else {
                set_u(e.val);
            }
        }
        // A reference makes the name find the entry referred to.
        if (e.kind == EntryKind::Ref || was == EntryKind::Ref) {
            bucket_changed(mv, names[k]);
            KeptName& kn = kept_name(S, names[k]);
            kn.entry = resolve(mv, old);
            kn.version = mv.bucket_version[names[k].hash & (kHashSize - 1)];
        }
    }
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
