// Statements of the system's own procedures, written in C++ so that they read
// like the listing they come from:
//
//     let (S, 28, NEWSTRING, TRIM(STRING));
//     while (loop(S, 30, CPOINTER < LEN(NEWSTRING))) { ... }
//     out (S, 19, SPACE(LM) + SUBSTR(REMAINS, 1, PLACE - 1));
//
// Every statement first makes its number the current line. Its expression is
// a small tree built at compile time and run by pushing onto the value stack
// exactly as a translated expression would: a name is read through the
// runtime (a field of the current work area wins over a memory variable),
// operators and functions are the runtime's, operands are evaluated left to
// right and all of them always (`&&` is .AND., which does not short-cut).
// `==` and `!=` are the language's `=` and `<>`.
#pragma once

#include <algorithm>
#include <cmath>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "runtime/console/console.h"
#include "runtime/functions/direct.h"
#include "runtime/functions/functions.h"
#include "runtime/macro/macro.h"
#include "runtime/state.h"
#include "runtime/tables/tables.h"
#include "runtime/values/memvar.h"
#include "runtime/values/stack.h"
#include "runtime/values/watch.h"

namespace korval::stmt {

// ---- values worked out at the statement -----------------------------------
//
// Where an expression's operands are of the kinds its direct forms take, a
// statement works the Value out without the value stack (`num`, `chars`,
// `truth` of a node) and stores or tests it. A node answers false where it
// cannot (a name that reads a field or has no Value, an operand of another
// kind, a number the short forms do not take), and the statement then runs
// the expression as always. Nothing but reads happens before such an
// answer, so the run that follows gives what it would have given, reports
// and all. Plain mode never takes these forms.

// A number: what set_n stores. `whole`: x is known to be a whole number
// within 10^9 of 0, and `i` is it.
struct NumVal {
    double x = 0;
    int width = 0, dec = 0;
    bool whole = false;
    std::int32_t i = 0;
};
// A character text: characters pos.. of a text (n of them), or n characters
// at p (which may lie in buf; `buffered`: then at least 16 can be read).
struct TextVal {
    const SharedText* from = nullptr;
    const char* p = nullptr;
    std::size_t pos = 0, n = 0;
    bool buffered = false;
    // The text is the 1 to 9 digits of this whole number and nothing else
    // (-1: not known to be).
    std::int32_t digits_of = -1;
    char buf[48];
    std::string_view view() const {
        return from ? std::string_view(from->data() + pos, n) : std::string_view(p, n);
    }
    // Only the first k characters, or all but the first k.
    void keep_front(std::size_t k) {
        if (k != n) digits_of = -1;
        n = k;
    }
    void drop_front(std::size_t k) {
        if (k != 0) digits_of = -1;
        if (from)
            pos += k;
        else
            p += k;
        n -= k;
        buffered = false;
    }
};

// Makes d the text t (a long part of a text shared, not copied).
[[gnu::always_inline]] inline void put_text(SharedText& d, const TextVal& t) {
    if (t.from && t.pos == 0 && t.n == t.from->size())
        d = *t.from;
    else if (t.from)
        d.assign(*t.from, t.pos, t.n);
    else if (t.buffered)
        d.assign_from_buffer(t.p, t.n);
    else
        d.assign(t.p, t.n);
}

// ---- expression nodes ------------------------------------------------------

// A name: a memory variable or a field. Also what assignments target. A
// name of the program's declared names (see DeclaredNames) has a slot, and
// finds its symbol there; any other is looked up by its name.
struct Var {
    Name name;
    std::uint8_t slot = kUndeclared;
    static constexpr int depth = 1;
    // The symbol of the name (made where it has none).
    [[gnu::always_inline]] Symbol& symbol(State& S) const { return mv_symbol(S.mv, slot, name); }
    // The same for a read that gives up on a name without a variable (and
    // then reads it through `symbol`): a declared name's symbol not found
    // yet is symbol 0, which has none.
    [[gnu::always_inline]] Symbol& found(State& S) const {
        return slot != kUndeclared ? mv_declared_found(S.mv, slot) : symbol(S);
    }
    [[gnu::always_inline]] void eval(State& S) const { read_symbol(S, symbol(S)); }
    [[gnu::always_inline]] bool num(State& S, NumVal& v) const;
    [[gnu::always_inline]] bool chars(State& S, TextVal& t) const;
};

// The names a program declares, once for the whole program: each has a slot
// of its own (its place in the list), so that a statement reading one finds
// its symbol without a search. `names("LINE_NO")` is the Var of a declared
// name; a name that is not in the list, or is in it twice, does not compile.
// (The declared names that run on one State come from one such list: two
// lists would give two names one slot.)
// clang-format off
template <std::size_t N>
    requires(N <= std::size_t(kDeclaredNames))
struct DeclaredNames {
    // clang-format on
    Name list[N];
    consteval explicit DeclaredNames(const char* const (&names)[N]) {
        for (std::size_t i = 0; i < N; ++i) {
            list[i] = Name(names[i]);
            for (std::size_t j = 0; j < i; ++j)
                if (list[j] == list[i]) declared_twice();
        }
    }
    consteval Var operator()(const char* name) const {
        const Name n(name);
        for (std::size_t i = 0; i < N; ++i)
            if (list[i] == n) return Var{n, std::uint8_t(i)};
        not_declared();
        return Var{n};
    }

  private:
    // (Called only where the list is wrong: a call of a function that is
    // not constexpr stops the compilation there.)
    static void declared_twice() {}
    static void not_declared() {}
};

// The Value the name reads when it is a memory variable's (no field of the
// current work area has the name); nullptr otherwise. It may be U, which
// reading the name reports: each caller takes only a Value of the kinds it
// works on, and gives way to the general read for any other.
[[gnu::always_inline]] inline Value* read_value(State& S, const Var& v) {
    Symbol& y = v.found(S);
    if (!sym_no_field(S, y)) [[unlikely]]
        return nullptr;
    const int i = y.visible;
    if (i < 0) [[unlikely]]
        return nullptr;
    return &S.mv.e[i].val;
}

inline bool Var::num(State& S, NumVal& v) const {
    const Value* x = read_value(S, *this);
    if (!x || x->kind != Kind::N) return false;
    v = NumVal{x->num, x->width, x->dec};
    return true;
}
inline bool Var::chars(State& S, TextVal& t) const {
    const Value* x = read_value(S, *this);
    if (!x || !is_text(*x)) return false;
    t.from = &x->text;
    t.pos = 0;
    t.n = x->text.size();
    return true;
}

struct Text {
    std::string_view s;
    // The text is the 1 to 9 digits of this whole number and nothing else
    // (-1: not known to be; see digits_of_literal).
    std::int32_t digits_of = -1;
    static constexpr int depth = 1;
    [[gnu::always_inline]] void eval(State& S) const { set_c(push(S), s); }
    [[gnu::always_inline]] bool chars(State&, TextVal& t) const {
        t.p = s.data();
        t.n = s.size();
        t.digits_of = digits_of;
        return true;
    }
};

// A numeric constant: display width 10, no decimals. (A whole one within
// 10^9 of 0 is known as such.)
struct Num {
    double x;
    bool whole = false;
    static constexpr int depth = 1;
    [[gnu::always_inline]] void eval(State& S) const { set_int(push(S), x); }
    [[gnu::always_inline]] bool num(State&, NumVal& v) const {
        v = NumVal{x, 10, 0, whole, whole ? std::int32_t(x) : 0};
        return true;
    }
};

// A text put through macro substitution ("&" in MREPLACE, "&LETTER").
struct Subst {
    MacroText m;
    static constexpr int depth = 1;
    [[gnu::always_inline]] void eval(State& S) const { mac_substitute_text(S, m); }
};

// Whether t, a text read under declared slot `slot`, is 1 to 9 digits and
// nothing else, and the number they write (whole_literal), the number of a
// short text kept for the slot (Memvars::kept_whole): the same text again is
// answered from there. (slot_whole_anew: the digits read, and their number
// kept for the slot.)
[[gnu::noinline]] inline bool slot_whole_anew(State& S, std::uint8_t slot, const SharedText& t,
                                              std::uint32_t& x) {
    if (!whole_literal(t, x)) return false;
    std::uint64_t key;
    if (slot != kUndeclared && t.size() <= 4 && t.short_key(key))  // (see short_key)
        S.mv.kept_whole[slot] = KeptWhole{key, x};
    return true;
}
[[gnu::always_inline]] inline bool slot_whole(State& S, std::uint8_t slot, const SharedText& t,
                                              std::uint32_t& x) {
    std::uint64_t key;
    if (slot != kUndeclared && t.short_key(key)) {
        const KeptWhole& k = S.mv.kept_whole[slot];
        if (k.key == key) [[likely]] {
            x = k.x;
            return true;
        }
    }
    return slot_whole_anew(S, slot, t, x);
}
// The text t, just stored under declared slot `slot`, is the digits of the
// whole number x and nothing else: kept as that slot's number of t.
[[gnu::always_inline]] inline void keep_whole(State& S, std::uint8_t slot, const SharedText& t,
                                              std::uint32_t x) {
    std::uint64_t key;
    if (slot == kUndeclared || t.size() > 4 || !t.short_key(key)) return;
    S.mv.kept_whole[slot] = KeptWhole{key, x};
}

// "&NAME" of a variable holding a whole number of at most 9 digits: the
// numeric literal its translation is. False, with nothing done, for
// anything else (or in plain mode). `slot`: NAME's declared slot, or
// kUndeclared.
[[gnu::always_inline]] inline bool lone_number(State& S, const MacroText& m, std::uint8_t slot,
                                               NumVal& n) {
    if (!m.lone || !S.fast_paths) return false;
    const int v =
        slot != kUndeclared ? mv_declared_found(S.mv, slot).visible : mv_lookup(S.mv, m.name);
    std::uint32_t x;
    if (v < 0 || !is_text(S.mv.e[v].val) || !slot_whole(S, slot, S.mv.e[v].val.text, x))
        return false;
    n = NumVal{double(x), whole_literal_width(S.mv.e[v].val.text.size()), 0, true,
               std::int32_t(x)};  // (at most 9 digits)
    return true;
}
// Whether a text is a logical constant and nothing else (".T.", ".f.",
// ".Y.", ".n."), and which.
[[gnu::always_inline]] inline bool logical_constant(std::string_view t, bool& b) {
    if (t.size() != 3 || t[0] != '.' || t[2] != '.') return false;
    const char c = char(t[1] & ~0x20);  // (a letter in upper case)
    if (c != 'T' && c != 'Y' && c != 'F' && c != 'N') return false;
    b = c == 'T' || c == 'Y';
    return true;
}

// (Called only where a macro node's name is not the Var's: a call of a
// function that is not constexpr stops the compilation there.)
inline void macro_name_differs() {}

// A text evaluated as a macro expression ("&LINE_NO", "&SELECTION"). Made
// by `macro` for a text whose one name is a declared one, it finds that
// name's variable through its slot.
struct Macro {
    MacroText m;
    std::uint8_t slot = kUndeclared;  // the declared slot of m's name, if it has one
    static constexpr int depth = 1;
    [[gnu::always_inline]] void eval(State& S) const {
        if (!lone_constant(S)) mac_evaluate_text(S, m, false);
    }
    // "&NAME" of a variable holding a whole number of at most 9 digits or a
    // logical constant and nothing else (".T.", ".f.", ".Y.", ".N."): the
    // Value its translation gives pushed, with the variable found once.
    // False, with nothing done, for anything else (or in plain mode).
    [[gnu::always_inline]] bool lone_constant(State& S) const {
        if (!m.lone || !S.fast_paths || !room_for(S, 1)) return false;
        const int v =
            slot != kUndeclared ? mv_declared(S.mv, slot, m.name).visible : mv_lookup(S.mv, m.name);
        if (v < 0 || !is_text(S.mv.e[v].val)) return false;
        const SharedText& t = S.mv.e[v].val.text;
        if (t.size() == 3) {
            bool b;
            if (!logical_constant(t, b)) return false;
            set_l(push(S), b);
            return true;
        }
        std::uint32_t x;
        if (!slot_whole(S, slot, t, x)) return false;
        Value& r = push(S);
        r.kind = Kind::N;
        r.num = double(x);
        r.width = std::uint16_t(whole_literal_width(t.size()));
        r.dec = 0;
        r.text.clear();
        return true;
    }
    [[gnu::always_inline]] bool num(State& S, NumVal& v) const {
        return lone_number(S, m, slot, v);
    }
    // The logical constant "&NAME" gives, as lone_constant finds it.
    [[gnu::always_inline]] bool truth(State& S, bool& t) const {
        if (!m.lone || !S.fast_paths) return false;
        const int v =
            slot != kUndeclared ? mv_declared(S.mv, slot, m.name).visible : mv_lookup(S.mv, m.name);
        if (v < 0 || !is_text(S.mv.e[v].val)) return false;
        return logical_constant(S.mv.e[v].val.text, t);
    }
};
// The macro node of `text`, whose one name is the declared name `v`'s
// (anything else does not compile).
consteval Macro macro(const char* text, const Var& v) {
    const MacroText m(text);
    if (!m.simple || !(m.name == v.name) || v.slot == kUndeclared) macro_name_differs();
    return Macro{m, v.slot};
}

// Whether kept symbol k is that of the name macro text m makes of the
// variable text `key` (n characters).
[[gnu::always_inline]] inline bool kept_join_is(const KeptJoin& k, const MacroText& m,
                                                std::uint64_t key, std::size_t n,
                                                std::uint64_t epoch) {
    return k.macro == m.text.data() && k.text == key && k.len == n &&
           k.macro_len == m.text.size() && k.epoch == epoch;
}
// The name made anew (see joined_symbol); kept in `set` (its two places,
// the newest first) when there is one.
[[gnu::noinline]] inline int joined_symbol_anew(State& S, const MacroText& m, const SharedText& t,
                                                KeptJoin* set, std::uint64_t key) {
    Name name;
    if (!joined_name(m.front, t, m.text.substr(m.after), name)) return -1;
    const int y = mv_intern(S.mv, name);
    if (set) {
        set[1] = set[0];
        KeptJoin& k = set[0];
        k.macro = m.text.data();
        k.macro_len = std::uint32_t(m.text.size());
        k.text = key;
        k.len = std::uint32_t(t.size());
        k.epoch = S.mv.sym_epoch;
        k.sym = y;
    }
    return y;
}
// The symbol of the name that the macro text m (one whose text comes out
// as one name around its &) makes with t, its variable's text, given one
// where the name has none; -1 when the text is no name. A short text's
// symbol is kept (Memvars::kept_joins): the same text makes the same name.
[[gnu::always_inline]] inline int joined_symbol(State& S, const MacroText& m, const SharedText& t) {
    Memvars& mv = S.mv;
    const std::size_t n = t.size();
    if (n - 1 >= std::size_t(kKeptJoinText)) [[unlikely]]
        return joined_symbol_anew(S, m, t, nullptr, 0);
    const char* p = t.data();
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < n; ++i) key |= std::uint64_t(std::uint8_t(p[i])) << (8 * i);
    // (Two places for each number made of the text and where the macro
    // text is.)
    static_assert(kKeptJoins == 128);
    const auto at = std::uint64_t(reinterpret_cast<std::uintptr_t>(m.text.data()));
    KeptJoin* set = &mv.kept_joins[(((key ^ at) * 0x9E3779B97F4A7C15ull) >> 58) * 2];
    if (kept_join_is(set[0], m, key, n, mv.sym_epoch)) [[likely]]
        return set[0].sym;
    if (kept_join_is(set[1], m, key, n, mv.sym_epoch)) return set[1].sym;
    return joined_symbol_anew(S, m, t, set, key);
}

// A text evaluated as a call argument (a lone name passes by reference).
// Made by `macro_arg` for a text whose one name is a declared one, it finds
// that name's variable through its slot.
struct MacroArg {
    MacroText m;
    std::uint8_t slot = kUndeclared;  // the declared slot of m's name, if it has one
    static constexpr int depth = 1;
    [[gnu::always_inline]] void eval(State& S) const {
        // A text that comes out as one name ("LINE_&LINE_NO") passes that
        // name's variable by reference, as its translation does (no
        // variable, or one holding U: reported, and U passed).
        if (m.name_around && S.fast_paths && room_for(S, 1)) {
            const int v = slot != kUndeclared ? mv_declared(S.mv, slot, m.name).visible
                                              : mv_lookup(S.mv, m.name);
            if (v >= 0 && is_text(S.mv.e[v].val)) {
                const int y = joined_symbol(S, m, S.mv.e[v].val.text);
                if (y >= 0) {
                    const Symbol& s = S.mv.sym[y];
                    if (s.visible < 0 || S.mv.e[s.visible].val.kind == Kind::U) [[unlikely]] {
                        const Name name = s.name;
                        read_undefined(S, name);
                    } else
                        push_ref(S, s.visible);
                    return;
                }
            }
        }
        mac_evaluate_text(S, m, true);
    }
};

// The argument node of `text`, whose one name is the declared name `v`'s
// (anything else does not compile).
consteval MacroArg macro_arg(const char* text, const Var& v) {
    const MacroText m(text);
    if (!m.simple || !(m.name == v.name) || v.slot == kUndeclared) macro_name_differs();
    return MacroArg{m, v.slot};
}

template <class T>
concept Node = requires(const T& t, State& S) {
    { T::depth } -> std::convertible_to<int>;
    t.eval(S);
};
// The nodes whose Value can be worked out at the statement, as a number, a
// text or a truth.
template <class T>
concept NumNode = requires(const T& t, State& S, NumVal& v) {
    { t.num(S, v) } -> std::same_as<bool>;
};
template <class T>
concept TextNode = requires(const T& t, State& S, TextVal& v) {
    { t.chars(S, v) } -> std::same_as<bool>;
};
template <class T>
concept TruthNode = requires(const T& t, State& S, bool& v) {
    { t.truth(S, v) } -> std::same_as<bool>;
};
template <class T>
concept StoreNode = requires(const T& t, State& S, Value& d) {
    { t.store(S, d) } -> std::same_as<bool>;
};
template <class T>
concept OperandNode = std::is_same_v<T, Var> || NumNode<T> || TextNode<T>;

// An operand worked out at the statement: a number or a text.
struct OperandVal {
    bool number = false;
    NumVal n;
    TextVal t;
};
// (For a name, `var` is set to the text of its variable when it holds one.)
template <class T>
[[gnu::always_inline]] inline bool operand_of(State& S, const T& x, OperandVal& o,
                                              SharedText** var = nullptr) {
    if constexpr (std::is_same_v<T, Var>) {
        // (One read, whichever kind the variable holds.)
        Value* v = read_value(S, x);
        if (!v) return false;
        if (var) *var = &v->text;
        if (v->kind == Kind::N) {
            o.number = true;
            o.n = NumVal{v->num, v->width, v->dec};
            return true;
        }
        if (!is_text(*v)) return false;
        o.t.from = &v->text;
        o.t.pos = 0;
        o.t.n = v->text.size();
        return true;
    } else if constexpr (NumNode<T>) {
        o.number = true;
        return x.num(S, o.n);
    } else {
        return x.chars(S, o.t);
    }
}

// A constant expression the program keeps (`constexpr auto k = ...;`) as a
// node of its own type, `fixed<k>`: it runs as k does, and a statement made
// of it is built knowing every part of k (its names' slots, its texts and
// numbers), where a node passed by reference would be read part by part
// at every run.
template <const auto& E>
struct Fixed {
    using T = std::remove_cvref_t<decltype(E)>;
    static constexpr int depth = T::depth;
    [[gnu::always_inline]] void eval(State& S) const { E.eval(S); }
    // clang-format off
    [[gnu::always_inline]] bool num(State& S, NumVal& v) const requires NumNode<T> {
        return E.num(S, v);
    }
    [[gnu::always_inline]] bool chars(State& S, TextVal& t) const requires TextNode<T> {
        return E.chars(S, t);
    }
    [[gnu::always_inline]] bool truth(State& S, bool& t) const requires TruthNode<T> {
        return E.truth(S, t);
    }
    [[gnu::always_inline]] bool store(State& S, Value& d) const requires StoreNode<T> {
        return E.store(S, d);
    }
    // clang-format on
};
template <const auto& E>
inline constexpr Fixed<E> fixed{};
// The node a kept constant stands for, or the node itself.
template <class T>
[[gnu::always_inline]] constexpr const T& unfixed(const T& e) {
    return e;
}
template <const auto& E>
[[gnu::always_inline]] constexpr const auto& unfixed(const Fixed<E>&) {
    return E;
}

// A text operand. A literal's length is its array's, less the terminator, so
// that no statement measures its constants as it runs; a text held in a
// writable array or given by a pointer is measured.
// The number a literal of 1 to 9 digits and nothing else writes, or -1.
constexpr std::int32_t digits_of_literal(std::string_view s) {
    if (s.empty() || s.size() > 9) return -1;
    std::int32_t x = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return -1;
        x = x * 10 + (c - '0');
    }
    return x;
}
template <std::size_t N>
constexpr Text lift(const char (&s)[N]) {
    return Text{std::string_view(s, N - 1), digits_of_literal(std::string_view(s, N - 1))};
}
template <std::size_t N>
constexpr Text lift(char (&s)[N]) {
    return Text{std::string_view(s)};
}
// clang-format off
template <class P>
    requires(std::is_same_v<P, const char*> || std::is_same_v<P, char*>)
constexpr Text lift(P s) {
    return Text{s};
}
// clang-format on
constexpr Num lift(int x) {
    return Num{double(x), x > -1000000000 && x < 1000000000};
}
template <Node T>
constexpr const T& lift(const T& t) {
    return t;
}
template <class T>
using Lifted = std::remove_cvref_t<decltype(lift(std::declval<const T&>()))>;
// (This formatter's version cannot lay out concepts and requires clauses:
// they are kept as written.)
// clang-format off
template <class T>
concept Operand = Node<T> || std::is_same_v<std::decay_t<T>, const char*> ||
                  std::is_same_v<std::decay_t<T>, char*> || std::is_integral_v<T>;
// clang-format on

template <Op op, Node A, Node B>
struct Binary {
    A a;
    B b;
    static constexpr int depth = A::depth > 1 + B::depth ? A::depth : 1 + B::depth;
    [[gnu::always_inline]] void eval(State& S) const {
        a.eval(S);
        b.eval(S);
        if (!(S.fast_paths && op_direct<op>(S))) apply_op(S, op);
    }
    // The sum or difference of two numbers, as the direct form gives it.
    [[gnu::always_inline]] bool num(State& S, NumVal& v) const
        requires((op == Op::Add || op == Op::Sub) && NumNode<A> && NumNode<B>) {
        NumVal l, r;
        if (!a.num(S, l) || !b.num(S, r)) return false;
        if (l.whole && r.whole) {
            // (Within 2 * 10^9 of 0, the sum of two whole numbers is exact,
            // and its width the one of a whole number below 2^30.)
            const std::int64_t s =
                op == Op::Add ? std::int64_t(l.i) + r.i : std::int64_t(l.i) - r.i;
            const bool whole = s > -1000000000 && s < 1000000000;
            v = NumVal{double(s), whole ? 10 : direct::arith_result_width(double(s), 0), 0, whole,
                       whole ? std::int32_t(s) : 0};
            return true;
        }
        const double x = op == Op::Add ? l.x + r.x : l.x - r.x;
        if (!std::isfinite(x)) return false;
        const int dec = std::min(std::max(l.dec, r.dec), 9);
        v = NumVal{x, direct::arith_result_width(x, dec), dec};
        return true;
    }
    // The sum of two numbers or the join of two texts (that makes no text
    // past the longest, which the operator reports) made the Value d.
    [[gnu::always_inline]] bool store(State& S, Value& d) const
        requires(op == Op::Add && OperandNode<A> && OperandNode<B>) {
        OperandVal l, r;
        SharedText* left = nullptr;
        if (!operand_of(S, a, l, &left) || !operand_of(S, b, r)) return false;
        if (l.number && r.number) {
            const double x = l.n.x + r.n.x;
            if (!std::isfinite(x)) return false;
            const int dec = std::min(std::max(l.n.dec, r.n.dec), 9);
            set_n(d, x, direct::arith_result_width(x, dec), dec);
            return true;
        }
        if (l.number || r.number || l.t.n + r.t.n > kMaxText) return false;
        d.kind = Kind::C;
        if (r.t.from == &d.text) {
            // The right text is d's own: the join made apart from it.
            SharedText j;
            put_text(j, l.t);
            j.append(r.t.view());
            d.text = std::move(j);
        } else {
            // (The right text stays where it is while d changes.) The join
            // takes over the left text's storage where it can grow there: a
            // variable's storage of its own, read from the front as texts
            // are cut, has its dead front taken back first.
            if (left && r.t.from != left) left->room_after(r.t.n);
            put_text(d.text, l.t);
            d.text.append(r.t.view());
        }
        return true;
    }
    // .AND. and .OR. of two truths (both worked out, as both operands run).
    [[gnu::always_inline]] bool truth(State& S, bool& t) const
        requires((op == Op::And || op == Op::Or) && TruthNode<A> && TruthNode<B>) {
        bool l, r;
        if (!a.truth(S, l) || !b.truth(S, r)) return false;
        t = op == Op::And ? (l && r) : (l || r);
        return true;
    }
    // A comparison of two numbers.
    [[gnu::always_inline]] bool truth(State& S, bool& t) const
        requires((op == Op::Eq || op == Op::Ne || op == Op::Lt || op == Op::Gt || op == Op::Le ||
                  op == Op::Ge) &&
                 NumNode<A> && NumNode<B>) {
        NumVal l, r;
        if (!a.num(S, l) || !b.num(S, r)) return false;
        const int order = l.x < r.x ? -1 : l.x > r.x ? 1 : 0;
        if constexpr (op == Op::Eq)
            t = order == 0;
        else if constexpr (op == Op::Ne)
            t = order != 0;
        else if constexpr (op == Op::Lt)
            t = order < 0;
        else if constexpr (op == Op::Gt)
            t = order > 0;
        else if constexpr (op == Op::Le)
            t = order <= 0;
        else
            t = order >= 0;
        return true;
    }
};

template <Op op, Node A>
struct Unary {
    A a;
    static constexpr int depth = A::depth;
    [[gnu::always_inline]] void eval(State& S) const {
        a.eval(S);
        if (!(S.fast_paths && op_direct<op>(S))) apply_op(S, op);
    }
    // .NOT. of a truth.
    [[gnu::always_inline]] bool truth(State& S, bool& t) const
        requires(op == Op::Not && TruthNode<A>) {
        if (!a.truth(S, t)) return false;
        t = !t;
        return true;
    }
};

template <Fn fn, Node... A>
struct Call;
// Whether a node is STR(x, width) of numbers (or a kept constant that is).
template <class T>
inline constexpr bool kStrOfWidth = false;
template <Node X, Node Wd>
inline constexpr bool kStrOfWidth<Call<Fn::STR, X, Wd>> = NumNode<X>&& NumNode<Wd>;
template <const auto& E>
inline constexpr bool kStrOfWidth<Fixed<E>> = kStrOfWidth<typename Fixed<E>::T>;
// Whether a node is LTRIM(STR(x)) of one number x.
template <class T>
inline constexpr bool kTrimmedStr = false;
template <Node X>
inline constexpr bool kTrimmedStr<Call<Fn::LTRIM, Call<Fn::STR, X>>> = NumNode<X>;

template <Fn fn, Node... A>
struct Call {
    std::tuple<A...> args;
    static constexpr int depth = [] {
        int d = 1, i = 0;
        ((d = (i + A::depth > d ? i + A::depth : d), ++i), ...);
        return d;
    }();
    [[gnu::always_inline]] void eval(State& S) const {
        std::apply([&](const auto&... x) { (x.eval(S), ...); }, args);
        constexpr int n = int(sizeof...(A));
        if (!(S.fast_paths && fn_direct<fn, n>(S))) call_function(S, fn, n);
    }
    // EOF() of the current work area.
    [[gnu::always_inline]] bool truth(State& S, bool& t) const
        requires(fn == Fn::EOF_ && sizeof...(A) == 0) {
        t = tab_eof(S);
        return true;
    }
    // LEN of a text; VAL of a text of 1 to 9 digits.
    [[gnu::always_inline]] bool num(State& S, NumVal& v) const
        requires((fn == Fn::LEN || fn == Fn::VAL) && sizeof...(A) == 1 && (TextNode<A> && ...)) {
        // LEN(LTRIM(STR(x))), a whole number's count of characters: counted,
        // not written out.
        if constexpr (fn == Fn::LEN && (kTrimmedStr<A> && ...)) {
            NumVal x;
            std::size_t n;
            const auto& str = std::get<0>(std::get<0>(args).args);
            if (!std::get<0>(str.args).num(S, x) || x.dec != 0 ||
                !(x.whole ? direct::whole_int_trimmed_length(x.i, x.width, n)
                          : direct::whole_trimmed_length(x.x, x.width, n)))
                return false;
            v = NumVal{double(n), 10, 0};
            return true;
        }
        if constexpr (fn == Fn::VAL && (std::is_same_v<A, Var> && ...)) {
            // VAL of a name: its text's number found as the kept one of the
            // name's slot.
            const Var& name = std::get<0>(args);
            const Value* x = read_value(S, name);
            std::uint32_t w;
            if (!x || !is_text(*x) || !slot_whole(S, name.slot, x->text, w)) return false;
            v = NumVal{double(w), 10, 0};
            return true;
        }
        TextVal t;
        if (!std::get<0>(args).chars(S, t)) return false;
        if constexpr (fn == Fn::LEN) {
            v = NumVal{double(t.n), 10, 0};
        } else {
            std::uint32_t x;
            if (!direct::digits_only(t.view(), x)) return false;
            v = NumVal{double(x), 10, 0};
        }
        return true;
    }
    // STR of a whole number below 10^9 at a width from 0 to 16 asked for,
    // written as the short text d (which has no storage); false, with
    // nothing changed, otherwise. `digits_of`: as TextVal's.
    [[gnu::always_inline]] bool str_into(State& S, SharedText& d, std::int32_t& digits_of) const
        requires(fn == Fn::STR && sizeof...(A) == 2 && (NumNode<A> && ...)) {
        NumVal x, w;
        if (!std::get<0>(args).num(S, x) || !std::get<1>(args).num(S, w)) return false;
        std::int32_t whole;
        if (x.whole) {
            whole = x.i;
        } else {
            if (!(x.x > -1e9 && x.x < 1e9)) return false;
            whole = std::int32_t(x.x);
            if (x.x != double(whole)) return false;
        }
        // (A width of 0 to 16, the one taken here, is that number truncated.)
        if (!(w.x >= 0 && w.x < 17)) return false;
        const int width = int(w.x);
        char* p = d.short_room(std::size_t(width));
        if (!p) return false;
        digits_of = direct::whole_int_into(p, whole, width);
        return true;
    }
    // TRIM and LTRIM of a text; STR of a whole number below 10^9 at its own
    // width (one argument) or the width asked for (two).
    [[gnu::always_inline]] bool chars(State& S, TextVal& t) const requires(
        ((fn == Fn::TRIM || fn == Fn::LTRIM) && sizeof...(A) == 1 && (TextNode<A> && ...)) ||
        (fn == Fn::STR && (sizeof...(A) == 1 || sizeof...(A) == 2) && (NumNode<A> && ...))) {
        if constexpr (fn == Fn::STR) {
            NumVal x, w;
            if (!std::get<0>(args).num(S, x)) return false;
            int width = x.width, dec = x.dec;
            if constexpr (sizeof...(A) == 2) {
                if (!std::get<sizeof...(A) - 1>(args).num(S, w)) return false;
                width = std::max(0, as_position(w.x));
                dec = 0;
            }
            if (dec != 0 || !(x.whole ? direct::whole_int_chars(t.buf, x.i, width, t.p)
                                      : direct::whole_chars(t.buf, x.x, width, t.p)))
                return false;
            t.from = nullptr;
            t.n = std::size_t(width);
            t.buffered = true;
            // (Digits from the first character on: no blank, sign or
            // asterisk before them.)
            if (width <= 9 && unsigned(t.p[0] - '0') <= 9u) t.digits_of = std::int32_t(x.x);
        } else {
            if (!std::get<0>(args).chars(S, t)) return false;
            if constexpr (fn == Fn::TRIM)
                t.keep_front(trimmed_length(t.view()));
            else
                t.drop_front(leading_blanks(t.view()));
        }
        return true;
    }
};

// clang-format off
template <Op op, class A, class B>
    requires(Operand<A> && Operand<B> && (Node<A> || Node<B>))
constexpr auto binary(const A& a, const B& b) {
    return Binary<op, Lifted<A>, Lifted<B>>{lift(a), lift(b)};
}

#define KORVAL_BINARY(sym, op)                                                  \
    template <class A, class B>                                                 \
        requires(Operand<A> && Operand<B> && (Node<A> || Node<B>))              \
    constexpr auto operator sym(const A& a, const B& b) { return binary<op>(a, b); }
// clang-format on
KORVAL_BINARY(+, Op::Add)
KORVAL_BINARY(-, Op::Sub)
KORVAL_BINARY(*, Op::Mul)
KORVAL_BINARY(/, Op::Div)
KORVAL_BINARY(==, Op::Eq)
KORVAL_BINARY(!=, Op::Ne)
KORVAL_BINARY(<, Op::Lt)
KORVAL_BINARY(>, Op::Gt)
KORVAL_BINARY(<=, Op::Le)
KORVAL_BINARY(>=, Op::Ge)
KORVAL_BINARY(&&, Op::And)
KORVAL_BINARY(||, Op::Or)
#undef KORVAL_BINARY

template <Node A>
constexpr auto operator!(const A& a) {
    return Unary<Op::Not, A>{a};
}
template <Node A>
constexpr auto operator-(const A& a) {
    return Unary<Op::Neg, A>{a};
}

// clang-format off
template <Fn fn, class... A>
    requires(Operand<A> && ...)
constexpr auto call(const A&... a) {
    return Call<fn, Lifted<A>...>{std::tuple<Lifted<A>...>(lift(a)...)};
}
// clang-format on

// The built-in functions the procedures use. (Constant expressions: an
// expression a procedure keeps as a constant is known to the compiler.)
template <class A>
constexpr auto TRIM(const A& a) {
    return call<Fn::TRIM>(a);
}
template <class A>
constexpr auto LEN(const A& a) {
    return call<Fn::LEN>(a);
}
template <class A>
constexpr auto SPACE(const A& a) {
    return call<Fn::SPACE>(a);
}
template <class A>
constexpr auto VAL(const A& a) {
    return call<Fn::VAL>(a);
}
template <class A>
constexpr auto INT(const A& a) {
    return call<Fn::INT>(a);
}
template <class A>
constexpr auto LTRIM(const A& a) {
    return call<Fn::LTRIM>(a);
}
template <class A>
constexpr auto STR(const A& a) {
    return call<Fn::STR>(a);
}
template <class A, class B>
constexpr auto AT(const A& a, const B& b) {
    return call<Fn::AT>(a, b);
}
template <class A, class B>
constexpr auto STR(const A& a, const B& b) {
    return call<Fn::STR>(a, b);
}
template <class A, class B>
constexpr auto SUBSTR(const A& a, const B& b) {
    return call<Fn::SUBSTR>(a, b);
}
template <class A, class B, class C>
constexpr auto SUBSTR(const A& a, const B& b, const C& c) {
    return call<Fn::SUBSTR>(a, b, c);
}
constexpr auto RECNO() {
    return call<Fn::RECNO>();
}
constexpr auto EOF_() {
    return call<Fn::EOF_>();
}

// ---- stack depths ----------------------------------------------------------
//
// The most Values an expression leaves pending at once while it runs, as its
// type says (a macro node counts the text it pushes; the steps of the macro
// reserve their own depth when they run). Code that carries out statements
// in another way asks for the same room as the statements would.

template <class E>
constexpr int depth_of() {
    return Lifted<E>::depth;
}
template <class E>
constexpr int depth_of(const E&) {
    return Lifted<E>::depth;
}
// The deepest of several expressions (by their types).
template <class... E>
constexpr int deepest() {
    int d = 0;
    ((d = depth_of<E>() > d ? depth_of<E>() : d), ...);
    return d;
}

// ---- statements ------------------------------------------------------------

// Evaluates an expression onto the stack; false (after the report) when the
// value stack has no room for it, and nothing is pushed then.
template <class E>
bool eval(State& S, const E& e) {
    using L = Lifted<E>;
    if (!stack_reserve(S, L::depth)) return false;
    lift(e).eval(S);
    return true;
}

// Makes d the Value of e worked out at the statement; false, with nothing
// changed, where it cannot be.
template <class L>
[[gnu::always_inline]] inline bool value_direct(State& S, const L& e, Value& d) {
    if constexpr (StoreNode<L>) {
        return e.store(S, d);
    } else if constexpr (NumNode<L>) {
        NumVal v;
        if (!e.num(S, v)) return false;
        set_n(d, v.x, v.width, v.dec);
        return true;
    } else {
        TextVal t;
        if (!e.chars(S, t)) return false;
        d.kind = Kind::C;
        put_text(d.text, t);
        return true;
    }
}
template <class L>
constexpr bool kDirect = StoreNode<L> || NumNode<L> || TextNode<L>;

// Stores the Value of e, worked out at the statement, into the variable of
// `target` where it has one; false, with nothing stored, otherwise.
template <class L>
[[gnu::always_inline]] inline bool let_direct(State& S, const Var& target, const L& e) {
    if (!S.fast_paths || !room_for(S, L::depth)) return false;
    const int to = target.found(S).visible;
    if constexpr (!StoreNode<L> && !NumNode<L>) {
        // A text that is a whole number's digits: the number is kept as
        // the target's, for the reads of the text that follow.
        if (to < 0) return false;
        Value& d = S.mv.e[to].val;
        if constexpr (kStrOfWidth<L>) {
            // STR of a number at a width, written into the target's text
            // where it is short and without storage (a Value of another
            // kind holds an empty text).
            std::int32_t digits_of;
            if (unfixed(e).str_into(S, d.text, digits_of)) {
                d.kind = Kind::C;
                // (The text is kept in the Value, and is digits_of's digits:
                // at most 4 of them below 10,000.)
                if (digits_of >= 0 && digits_of < 10000 && target.slot != kUndeclared)
                    S.mv.kept_whole[target.slot] =
                        KeptWhole{d.text.small_key(), std::uint32_t(digits_of)};
                return true;
            }
        }
        if constexpr (std::is_same_v<L, Text>) {
            // A short constant ("", "0"): its characters written in place.
            if (e.s.size() <= SharedText::kSmall) {
                d.kind = Kind::C;
                d.text.assign_short(e.s.data(), e.s.size());
                if (e.digits_of >= 0)
                    keep_whole(S, target.slot, d.text, std::uint32_t(e.digits_of));
                return true;
            }
        }
        TextVal t;
        if (!e.chars(S, t)) return false;
        d.kind = Kind::C;
        put_text(d.text, t);
        if (t.digits_of >= 0) keep_whole(S, target.slot, d.text, std::uint32_t(t.digits_of));
        return true;
    } else {
        return to >= 0 && value_direct(S, e, S.mv.e[to].val);
    }
}

// NAME = expression. (let_inline: the same, written out where it is used.)
template <class E>
[[gnu::always_inline]] inline void let_inline(State& S, int line, const Var& target, const E& e) {
    set_line(S, line);
    using L = Lifted<E>;
    if constexpr (kDirect<L>)
        if (let_direct(S, target, lift(e))) return;
    if (eval(S, e)) assign_to(S, target.symbol(S));
}
template <class E>
void let(State& S, int line, const Var& target, const E& e) {
    let_inline(S, line, target, e);
}
// A kept constant's statement is written out where it stands: every part of
// it is known there, so it comes to little code.
template <const auto& E>
[[gnu::always_inline]] inline void let(State& S, int line, const Var& target, const Fixed<E>& e) {
    let_inline(S, line, target, e);
}
// So is a text constant's (NAME = "", NAME = "0"): its length, its digits
// and the name's slot are known where it stands.
template <std::size_t N>
[[gnu::always_inline]] inline void let(State& S, int line, const Var& target, const char (&e)[N]) {
    let_inline(S, line, target, e);
}

// The truth of e worked out at the statement into t; false otherwise.
template <class E>
[[gnu::always_inline]] inline bool truth_direct(State& S, const E& e, bool& t) {
    using L = Lifted<E>;
    if constexpr (TruthNode<L>)
        return S.fast_paths && room_for(S, L::depth) && lift(e).truth(S, t);
    else
        return false;
}
// NAME = NAME: where the source is a memory variable holding a Value (no
// field of the current work area, not U) and the target's variable exists,
// the Value is copied across (its text shared), as pushing and assigning it
// would; otherwise, and in plain mode, through the stack.
inline void let(State& S, int line, const Var& target, const Var& source) {
    set_line(S, line);
    if (S.fast_paths && room_for(S, 1)) {
        Symbol& y = source.found(S);
        const int from = y.visible;
        if (sym_no_field(S, y) && from >= 0 && S.mv.e[from].val.kind != Kind::U) {
            const int to = target.found(S).visible;
            if (to >= 0) {
                copy_value(S.mv.e[to].val, S.mv.e[from].val);
                return;
            }
        }
    }
    if (eval(S, source)) assign_to(S, target.symbol(S));
}

// The condition test of a statement: as test_condition, with a logical
// answered at once.
[[gnu::always_inline]] inline bool condition(State& S) {
    const Value& v = peek(S);
    if (v.kind != Kind::L) [[unlikely]]
        return test_condition(S);
    --S.stack.sp;
    return v.logical;
}

// IF expression: the condition test.
template <class E>
bool test(State& S, int line, const E& e) {
    set_line(S, line);
    bool t;
    if (truth_direct(S, e, t)) return t;
    return eval(S, e) && condition(S);
}

// The head of a loop: the keyboard is polled, then the condition tested.
template <class E>
bool loop(State& S, int line, const E& e) {
    set_line(S, line);
    con_poll(S);
    bool t;
    if (truth_direct(S, e, t)) return t;
    return eval(S, e) && condition(S);
}

// The head of a loop that a watch looks at (see LoopWatch): the keyboard is
// polled, the watch asked, then the condition tested. Repeats, with nothing
// tested, when the loop has come back to an earlier state and cannot end.
enum class Head : std::uint8_t { Run, End, Repeats };
template <class E>
Head loop(State& S, int line, LoopWatch& w, const E& e) {
    set_line(S, line);
    con_poll(S);
    if (watch_repeats(S, w)) return Head::Repeats;
    bool t;
    if (truth_direct(S, e, t)) return t ? Head::Run : Head::End;
    return eval(S, e) && condition(S) ? Head::Run : Head::End;
}

// Whether an output expression is SPACE(margin) + text with a margin and a
// text that can be worked out at the statement.
template <class T>
inline constexpr bool kMarginLine = false;
template <Node M, Node T>
inline constexpr bool kMarginLine<Binary<Op::Add, Call<Fn::SPACE, M>, T>> =
    NumNode<M>&& TextNode<T>;

// Such an output line where the margin is a number and the text a text, and
// the two make no text past the longest (which the join reports): the New
// line and the margin's blanks and the text written, through the console,
// without the line being put together. False, with nothing done, otherwise.
template <class L>
[[gnu::always_inline]] inline bool margin_line_direct(State& S, const L& e) {
    if (!S.fast_paths || !room_for(S, L::depth)) return false;
    NumVal m;
    TextVal t;
    if (!std::get<0>(e.a.args).num(S, m) || !e.b.chars(S, t)) return false;
    const std::size_t margin = std::size_t(as_count(m.x));
    if (margin + t.n > kMaxText) return false;
    con_margin_line(S, margin, t.view());
    return true;
}

// An output line: New line, then Write a Value.
template <class E>
void out(State& S, int line, const E& e) {
    set_line(S, line);
    using L = Lifted<E>;
    if constexpr (kMarginLine<L>)
        if (margin_line_direct(S, lift(e))) return;
    con_newline(S);
    if (!eval(S, e)) return;
    con_write_value(S, peek(S));
    drop(S);
}
// An empty output line: New line alone.
inline void out(State& S, int line) {
    set_line(S, line);
    con_newline(S);
}

inline void eject(State& S, int line) {
    set_line(S, line);
    con_eject(S);
}

// Line input into a memory variable. With keep_if_empty, an empty answer
// leaves the variable as it was.
inline void input(State& S, int line, const Var& target, bool keep_if_empty = false) {
    set_line(S, line);
    if (!stack_reserve(S, 1)) return;
    Value& v = push(S);
    std::string answer;
    con_line_input(S, answer);
    set_c(v, answer);
    if (keep_if_empty && v.text.empty())
        drop(S);
    else
        assign_to(S, target.symbol(S));
}

// The first statement of a procedure names its parameters:
// params<STRING, LM>(S, 11). The list is a constant, so the runtime keeps
// the symbols of its names. (Written out in the procedure: it runs at every
// call.)
template <Var... V>
[[gnu::always_inline]] inline void params(State& S, int line) {
    set_line(S, line);
    static constexpr Name names[] = {V.name...};
    constexpr int count = int(sizeof...(V));
    constexpr int slot = kept_params_slot(names, count);
    bind_parameter_list(S, names, count, slot);
}

// Call arguments: a lone name is passed by reference, anything else by value.
// (Written out in the call: an argument is worked out at every call.)
inline void push_arg(State& S, const Var& v) {
    push_reference_to(S, v.symbol(S));
}
template <class E>
[[gnu::always_inline]] inline void push_arg(State& S, const E& e) {
    using L = Lifted<E>;
    if constexpr (kDirect<L>) {
        // (The call has made room for the argument.)
        if (S.fast_paths) {
            Value& d = S.stack.slot[S.stack.sp];
            if (value_direct(S, lift(e), d)) {
                S.stack.ref[S.stack.sp++] = -1;
                return;
            }
        }
    }
    lift(e).eval(S);
}
template <class E>
constexpr int arg_depth() {
    if constexpr (std::is_same_v<E, Var>)
        return 1;
    else
        return Lifted<E>::depth;
}

// DO procedure WITH arguments. (Written out in the statement, with the
// activation entered and left: a procedure's call runs as often as its
// statements.)
template <class... A>
[[gnu::always_inline]] inline void call_proc(State& S, int line, const Name& proc, const A&... a) {
    set_line(S, line);
    constexpr int depth = [] {
        int d = 0, i = 0;
        ((d = (i + arg_depth<A>() > d ? i + arg_depth<A>() : d), ++i), ...);
        return d;
    }();
    if (!stack_reserve(S, depth)) return;
    (push_arg(S, a), ...);
    call_procedure_inline(S, proc, int(sizeof...(A)));
}

// ---- table statements -----------------------------------------------------

// Runs a table operation that takes one Value computed by an expression.
template <class E>
void with_value(State& S, int line, const E& e, void (*op)(State&, const Value&)) {
    set_line(S, line);
    if (!eval(S, e)) return;
    op(S, peek(S));
    drop(S);
}

// USE name: opens a table in the current work area.
template <class E>
void use(State& S, int line, const E& name) {
    with_value(S, line, name, tab_open);
}
// ZAP: empties the table.
inline void zap(State& S, int line) {
    set_line(S, line);
    tab_zap(S);
}
// APPEND FROM name: the text import.
template <class E>
void append_from(State& S, int line, const E& name) {
    with_value(S, line, name, tab_import);
}
inline void go_top(State& S, int line) {
    set_line(S, line);
    tab_go_top(S);
}
inline void go_bottom(State& S, int line) {
    set_line(S, line);
    tab_go_bottom(S);
}
template <class E>
void go_to(State& S, int line, const E& n) {
    with_value(S, line, n, tab_goto);
}
template <class E>
void skip(State& S, int line, const E& n) {
    with_value(S, line, n, tab_skip);
}
// SKIP of a constant count: the count goes to the table as it stands, on a
// stack with the room that its push would need (or the same report).
inline void skip(State& S, int line, int n) {
    if (!S.fast_paths) return with_value(S, line, n, tab_skip);
    set_line(S, line);
    if (stack_reserve(S, 1)) tab_skip_records(S, n);
}
// SET PRINT ON: the printer echo.
inline void set_print(State& S, int line) {
    set_line(S, line);
    con_echo_on(S);
}

// &text = expression: the target is named by a macro text.
template <class E>
void let_target(State& S, int line, std::string_view target_text, const E& e) {
    set_line(S, line);
    if (!stack_reserve(S, 1)) return;
    set_c(push(S), target_text);
    Target t = mac_target(S);
    if (eval(S, e)) assign_target(S, t);
}

}  // namespace korval::stmt
