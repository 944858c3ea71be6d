// Running a step list, and the two evaluating operations.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "runtime/functions/direct.h"
#include "runtime/functions/functions.h"
#include "runtime/macro/join.h"
#include "runtime/macro/program.h"
#include "runtime/state.h"
#include "runtime/system/report.h"
#include "runtime/values/stack.h"
#include "runtime/values/trim.h"
#include "runtime/values/value.h"

namespace korval {

namespace {

// The Name of a step, as Name(its characters) makes it, with the hash the
// translation computed. The step's name is zero after its characters, as a
// Name is, so all of it is copied.
inline Name step_name(const Step& s) {
    Name n;
    std::memcpy(n.s, s.name, kNameLen);  // the characters, then the zeros after them
    n.len = s.name_len;
    n.hash = s.name_hash;
    return n;
}

// Brings the value stack to exactly `height` Values. Every step leaves a
// known number of Values; an operation that left fewer after a report the
// user went on from is made up with U, so later steps never take Values
// that belong to the statement around the expression.
[[gnu::noinline]] void settle_slow(State& S, int height) {
    while (S.stack.sp < height) set_u(push(S));
    if (S.stack.sp > height) drop(S, S.stack.sp - height);
}
inline void settle(State& S, int height) {
    if (S.stack.sp != height) [[unlikely]]
        settle_slow(S, height);
}

// The work area an alias term reads from: the left operand is an alias
// name (pushed as its text) or a work-area number.
int alias_area(State& S, const Value& left, bool is_name) {
    int area = S.tab.current;
    if (is_name) {
        int a = tab_alias_area(S, Name(std::string_view(left.text)));
        return a != 0 ? a : area;
    }
    if (left.kind == Kind::N) {
        double n = std::trunc(left.num);
        if (n == 0) return area;
        if (n >= 1 && n <= kWorkAreas) return int(n);
    }
    report(S, ErrClass::Type, "alias");
    return area;
}

void run_alias(State& S, bool left_is_name) {
    Name field(std::string_view(peek(S, 0).text));
    int area = alias_area(S, peek(S, 1), left_is_name);
    drop(S, 2);
    if (area == kAliasMemvars) {
        read_memvar(S, field);
        return;
    }
    int f = tab_find_field(S, area, field);
    if (f >= 0) {
        tab_push_field(S, area, f);
        return;
    }
    report(S, ErrClass::Undefined, field.view());
    set_u(push(S));
}

// Direct forms of the steps a typical macro is made of. Each is taken only
// for operands of the kinds it expects and then does exactly what the
// generic operation does for them, which cannot report there; anything else
// goes through the generic operation. Tests run the same macros with
// S.fast_paths off, which takes the generic operations throughout.

// The Value n places below the top, as peek() gives it.
inline Value& top(State& S, int n = 0) {
    return S.stack.slot[S.stack.sp - 1 - n];
}

// A pushed slot for a step: the steps reserved room for all their Values
// (stack_reserve in run_program), so the bound push() checks holds here;
// it is still checked, which costs one comparison.
inline Value& push_slot(State& S) {
    Value* v = stack_take(S.stack);
    return v ? *v : push(S);
}

// Makes v the text literal of step s of p. The pool is the step list's own,
// never v's storage, which is reused. A literal starts on a pool unit and
// the pool is whole units, so a short text's full small buffer can be read
// from it: such a text is taken without a call.
inline void put_literal(Value& v, const Program& p, const Step& s) {
    static_assert(kPoolUnit >= int(SharedText::kSmall));
    v.kind = Kind::C;
    v.text.assign_from_buffer(p.pool + s.lit, s.lit_len);
}

// The direct form of DTOC: the text of a date (8 blanks for the empty
// date), as the function makes it.
[[gnu::always_inline]] inline bool dtoc_direct(State& S) {
    Value& v = top(S);
    if (v.kind != Kind::D) return false;
    v.kind = Kind::C;
    // (A date's text is empty; without storage the characters go straight
    // into the Value.)
    if (char* room = v.text.short_room(kDateChars)) {
        date_chars(v.num, room);
        return true;
    }
    v.text.clear();
    date_text(v.num, v.text);
    return true;
}

// The direct form of TRANSFORM of step s: a number through a picture that
// is a short template without a function part gives the template's
// characters, as fn_transform makes them (nothing else of the picture
// applies).
[[gnu::always_inline]] inline bool transform_direct(State& S, const Step& s) {
    Value& v = top(S, 1);
    const Value& pic = top(S);
    if (v.kind != Kind::N || !is_text(pic)) return false;
    const std::size_t n = pic.text.size();
    if (n == 0 || n > SharedText::kSmall || pic.text[0] == '@') return false;
    char buf[SharedText::kSmall];
    // (A literal picture's digit positions are the step's.)
    transform_number(v.num, pic.text, s.flag ? step_digits(s) : template_digits(pic.text), buf);
    v.kind = Kind::C;
    v.text.assign_from_buffer(buf, n);
    --S.stack.sp;
    return true;
}

// Bytes of a text as a number (little end first), taken without a call.
inline std::uint64_t load8(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}
inline std::uint64_t load4(const char* p) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// The key of a text. Up to 16 characters, its two words hold the text
// exactly: the first and the last 8 (or 4) characters, which overlap, or the
// first, middle and last of up to 3, with the length telling how they lie.
// Every character of a longer text counts in its words as well.
[[gnu::always_inline]] inline TextKey text_key(std::string_view text, bool argument) {
    const char* p = text.data();
    const std::size_t n = text.size();
    TextKey k;
    k.n = std::uint32_t(n);
    k.argument = argument;
    if (n >= 8) {
        k.a = load8(p);
        k.b = load8(p + n - 8);
        for (std::size_t i = 8; i + 8 < n; i += 8)
            k.a = (k.a ^ load8(p + i)) * 0x9E3779B97F4A7C15ULL;
    } else if (n >= 4) {
        k.a = load4(p);
        k.b = load4(p + n - 4);
    } else if (n > 0) {
        k.a = std::uint64_t(static_cast<unsigned char>(p[0])) << 16 |
              std::uint64_t(static_cast<unsigned char>(p[n / 2])) << 8 |
              static_cast<unsigned char>(p[n - 1]);
    }
    return k;
}

// A number made of a key, never 0.
[[gnu::always_inline]] inline std::uint64_t key_hash(const TextKey& k) {
    std::uint64_t h = (k.a ^ 0x9E3779B97F4A7C15ULL) * 0xBF58476D1CE4E5B9ULL;
    h ^= (k.b ^ (std::uint64_t(k.n) << 1) ^ std::uint64_t(k.argument)) * 0x94D049BB133111EBULL;
    h ^= h >> 31;
    return h | 1;
}

// Whether slot c keeps the translation of `text` with key k (hash h).
[[gnu::always_inline]] inline bool keeps(const CachedTranslation& c, std::uint64_t h,
                                         const TextKey& k, std::string_view text) {
    return c.hash == h && same_key(c.key, k) &&
           (k.n <= kShortKey || std::string_view(c.text) == text);
}

// The set of cache slots a text of that hash may be kept in (the cache set
// up first).
[[gnu::always_inline]] inline CachedTranslation* cache_set(State& S, std::uint64_t h) {
    if (!S.mac.cache) [[unlikely]]
        S.mac.cache = std::make_shared<CachedTranslation[]>(kCachedTranslations);
    return &S.mac.cache[std::size_t((h >> 32) % (kCachedTranslations / kCacheWays)) * kCacheWays];
}

// The slot of the set keeping the text, or nullptr.
[[gnu::always_inline]] inline CachedTranslation* find_kept(CachedTranslation* set, std::uint64_t h,
                                                           const TextKey& k,
                                                           std::string_view text) {
    for (int w = 0; w < kCacheWays; ++w)
        if (keeps(set[w], h, k, text)) return &set[w];
    return nullptr;
}

// A program of one step and the end run directly: a name, a reference, a
// number. Answers false, with nothing done, for any other program (or in
// plain mode); the room for its Value is checked first, as run_program does.
[[gnu::always_inline]] inline bool run_single(State& S, const Program& p) {
    if (p.count != 2 || !S.fast_paths) return false;
    const Step& s = p.step[0];
    if (!room_for(S, 1)) return false;
    const int base = S.stack.sp;
    switch (s.kind) {
        case StepKind::Num: {
            Value& v = push_slot(S);
            v.kind = Kind::N;
            v.num = s.num;
            v.width = s.width;
            v.dec = s.dec;
            v.text.clear();
            return true;
        }
        case StepKind::Name:
            read_name(S, step_name(s));
            settle(S, base + 1);
            return true;
        case StepKind::Ref:
            push_reference(S, step_name(s));
            settle(S, base + 1);
            return true;
        default:
            return false;
    }
}

// A short text that is a whole number of at most 9 digits, run as the one
// step its translation gives (the literal) would run, without a look into
// the cache. Answers false, with nothing done, for any other text (or in
// plain mode, or without room for the Value).
[[gnu::always_inline]] inline bool run_number(State& S, std::string_view t) {
    std::uint32_t x;
    if (!S.fast_paths || !whole_literal(t, x) || !room_for(S, 1)) return false;
    Value& v = push_slot(S);
    v.kind = Kind::N;
    v.num = double(x);
    v.width = whole_literal_width(t.size());
    v.dec = 0;
    v.text.clear();
    return true;
}

// A text that is one name, run as the one step its translation gives (a
// name read, or under `argument` a reference) would run, without a look
// into the cache. Answers false, with nothing done, in plain mode or
// without room for the Value.
[[gnu::always_inline]] inline bool run_name(State& S, const Name& n, bool argument) {
    if (!S.fast_paths || !room_for(S, 1)) return false;
    const int base = S.stack.sp;
    if (argument)
        push_reference(S, n);
    else
        read_name(S, n);
    settle(S, base + 1);
    return true;
}

template <bool kDirect, bool kNames>
[[gnu::always_inline]] inline void run_steps_inline(State& S, const Program& p, StepSymbols* names);
template <bool kDirect, bool kNames>
[[gnu::noinline]] void run_steps_as(State& S, const Program& p, StepSymbols* names);

// Runs the steps kept in slot c; their Value is pushed. (The symbols of
// their names are kept with them, but not in plain mode.) With kOften, the
// step loop of direct steps is written out here, where kept steps run again
// and again; else it is called (steps just translated, which run seldom).
template <bool kOften>
[[gnu::always_inline]] inline void run_kept_as(State& S, CachedTranslation& c) {
    ++c.running;
    if (!run_single(S, c.prog)) {
        if (!S.fast_paths)
            run_steps_as<false, false>(S, c.prog, nullptr);
        else if constexpr (kOften)
            run_steps_inline<true, true>(S, c.prog, &c.names);
        else
            run_steps_as<true, true>(S, c.prog, &c.names);
    }
    --c.running;
}
[[gnu::always_inline]] inline void run_kept(State& S, CachedTranslation& c) {
    run_kept_as<true>(S, c);
}
void run_kept_seldom(State& S, CachedTranslation& c) {
    run_kept_as<false>(S, c);
}

// Translates `text` (substituted, not empty) into `prog` and keeps the
// steps in a slot of its set (key k, hash h) where one is free of use: a
// new text goes to an empty slot of the set, else to one not in use, taken
// in turn (the set's first slot keeps the turn). Answers the slot, or
// nullptr when nothing is kept (no slot free, or the translation reported);
// `ok` tells whether `prog` can be run.
CachedTranslation* translate_keep(State& S, std::string_view text, const TextKey& k,
                                  std::uint64_t h, CachedTranslation* set, Program& prog,
                                  bool& ok) {
    CachedTranslation* slot = nullptr;
    for (int w = 0; w < kCacheWays && !slot; ++w)
        if (set[w].hash == 0) slot = &set[w];
    for (int j = 0; j < kCacheWays && !slot; ++j) {
        int w = (set[0].turn + j) % kCacheWays;
        if (set[w].running == 0) {
            slot = &set[w];
            set[0].turn = (w + 1) % kCacheWays;
        }
    }
    long reports = S.reports;
    ok = translate(S, text, prog, k.argument);
    if (!ok || !slot || slot->running != 0 || S.reports != reports) return nullptr;
    if (k.n > kShortKey)
        slot->text.assign(text.data(), text.size());
    else
        slot->text.clear();
    slot->key = k;
    slot->hash = h;
    slot->prog = prog;
    slot->join = join_form(prog);
    slot->names.epoch = ~std::uint64_t(0);
    slot->names.of = nullptr;
    ++slot->writes;
    return slot;
}

// Translates `text` (substituted, not empty), which has no kept steps, and
// keeps them where it can, then drops the top `pending` Values (the macro
// text, which `text` may view) and runs the steps; their Value is pushed.
// Answers the slot that keeps the translation, or nullptr.
[[gnu::noinline]] CachedTranslation* translate_new(State& S, std::string_view text,
                                                   const TextKey& k, int pending, std::uint64_t h,
                                                   CachedTranslation* set) {
    Program prog;
    bool ok = false;
    CachedTranslation* kept = translate_keep(S, text, k, h, set, prog, ok);
    drop(S, pending);
    if (!ok) {
        set_u(push(S));
        return nullptr;
    }
    if (kept) {
        run_kept_seldom(S, *kept);
        return kept;
    }
    run_program(S, prog);
    return nullptr;
}

// Translates `text` (substituted, not empty), or takes its kept steps,
// then drops the top `pending` Values and runs the steps (as translate_new).
CachedTranslation* translate_and_run(State& S, std::string_view text, const TextKey& k,
                                     int pending) {
    // A text translated before without a report runs its kept steps; the
    // translation would do nothing else (it reads no state and reports
    // nothing for such a text).
    const std::uint64_t h = key_hash(k);
    CachedTranslation* set = cache_set(S, h);
    if (CachedTranslation* c = find_kept(set, h, k, text)) {
        drop(S, pending);
        run_kept(S, *c);
        return c;
    }
    return translate_new(S, text, k, pending, h, set);
}

// Substitutes and translates the text on top of the stack, drops it and
// runs the steps; the shared part of mac_evaluate and mac_argument.
void evaluate(State& S, bool argument) {
    Value& v = peek(S);
    if (!is_text(v)) {
        report(S, ErrClass::Macro, "type");
        return;
    }
    std::string_view text = substitute(S, v.text);
    if (text.empty()) {
        set_u(v);
        return;
    }
    translate_and_run(S, text, text_key(text, argument), 1);
}

// The symbols of the names of p's Name steps, made where they have none.
[[gnu::noinline]] void keep_step_symbols(State& S, const Program& p, StepSymbols& k) {
    // Making a symbol may take back the others' (a new epoch): then again.
    std::uint64_t epoch;
    do {
        epoch = S.mv.sym_epoch;
        for (int i = 0; i < p.count; ++i)
            if (p.step[i].kind == StepKind::Name) k.sym[i] = mv_intern(S.mv, step_name(p.step[i]));
    } while (epoch != S.mv.sym_epoch);
    k.epoch = epoch;
    k.of = &S.mv;
}

// run_program for steps that run_single does not take, with the symbols of
// the names kept in `names` where it is given: a name is read through its
// symbol while they hold (a step before may have taken symbols back).
// kDirect takes the direct forms (not in plain mode); kNames tells whether
// `names` is given. The steps end at their end step, which a translation
// always places last; it leaves the one Value of the steps.
template <bool kDirect, bool kNames>
[[gnu::always_inline]] inline void run_steps_inline(State& S, const Program& p,
                                                    StepSymbols* names) {
    const int base = S.stack.sp;
    if (!stack_reserve(S, p.max_depth)) {
        if (S.stack.sp < kMaxPending) set_u(push(S));
        return;
    }
    if (kNames && (names->epoch != S.mv.sym_epoch || names->of != &S.mv)) [[unlikely]]
        keep_step_symbols(S, p, *names);
    // A literal, and a direct form, leaves exactly the Values of its
    // height; after any other step the stack is brought to it.
    for (const Step* s = p.step;; ++s) {
        // (In plain mode every step runs as its kind.)
        switch (kDirect ? s->form : StepForm(s->kind)) {
            case StepForm::Num:
                set_n(push_slot(S), s->num, s->width, s->dec);
                continue;
            case StepForm::Text:
                put_literal(push_slot(S), p, *s);
                continue;
            case StepForm::Logical:
                set_l(push(S), s->flag);
                break;
            case StepForm::Name:
                if (kNames && names->epoch == S.mv.sym_epoch) [[likely]]
                    read_symbol(S, S.mv.sym[names->sym[s - p.step]]);
                else
                    read_name(S, step_name(*s));
                break;
            case StepForm::NameRef:
                set_c(push(S), std::string_view(s->name, s->name_len));
                break;
            case StepForm::Ref:
                push_reference(S, step_name(*s));
                break;
            case StepForm::Not:
                if (op_direct<Op::Not>(S)) continue;
                apply_op(S, s->op);
                break;
            case StepForm::Add:
                if (op_direct<Op::Add>(S)) continue;
                apply_op(S, s->op);
                break;
            case StepForm::Sub:
                if (op_direct<Op::Sub>(S)) continue;
                apply_op(S, s->op);
                break;
            case StepForm::Mul:
                if (op_direct<Op::Mul>(S)) continue;
                apply_op(S, s->op);
                break;
            case StepForm::Eq:
                if (op_direct<Op::Eq>(S)) continue;
                apply_op(S, s->op);
                break;
            case StepForm::Ne:
                if (op_direct<Op::Ne>(S)) continue;
                apply_op(S, s->op);
                break;
            case StepForm::Lt:
                if (op_direct<Op::Lt>(S)) continue;
                apply_op(S, s->op);
                break;
            case StepForm::Gt:
                if (op_direct<Op::Gt>(S)) continue;
                apply_op(S, s->op);
                break;
            case StepForm::Le:
                if (op_direct<Op::Le>(S)) continue;
                apply_op(S, s->op);
                break;
            case StepForm::Ge:
                if (op_direct<Op::Ge>(S)) continue;
                apply_op(S, s->op);
                break;
            case StepForm::And:
                if (op_direct<Op::And>(S)) continue;
                apply_op(S, s->op);
                break;
            case StepForm::Or:
                if (op_direct<Op::Or>(S)) continue;
                apply_op(S, s->op);
                break;
            case StepForm::Unary:
            case StepForm::Binary:
                apply_op(S, s->op);
                break;
            case StepForm::Trim:
                if (fn_direct<Fn::TRIM, 1>(S)) continue;
                call_function(S, s->fn, s->nargs);
                break;
            case StepForm::Ltrim:
                if (fn_direct<Fn::LTRIM, 1>(S)) continue;
                call_function(S, s->fn, s->nargs);
                break;
            case StepForm::Len:
                if (fn_direct<Fn::LEN, 1>(S)) continue;
                call_function(S, s->fn, s->nargs);
                break;
            case StepForm::Val:
                if (fn_direct<Fn::VAL, 1>(S)) continue;
                call_function(S, s->fn, s->nargs);
                break;
            case StepForm::Space:
                if (fn_direct<Fn::SPACE, 1>(S)) continue;
                call_function(S, s->fn, s->nargs);
                break;
            case StepForm::At:
                if (fn_direct<Fn::AT, 2>(S)) continue;
                call_function(S, s->fn, s->nargs);
                break;
            case StepForm::Iif:
                if (fn_direct<Fn::IIF, 3>(S)) continue;
                call_function(S, s->fn, s->nargs);
                break;
            case StepForm::If:
                if (fn_direct<Fn::IF, 3>(S)) continue;
                call_function(S, s->fn, s->nargs);
                break;
            case StepForm::Substr2:
                if (fn_direct<Fn::SUBSTR, 2>(S)) continue;
                call_function(S, s->fn, s->nargs);
                break;
            case StepForm::Substr3:
                if (fn_direct<Fn::SUBSTR, 3>(S)) continue;
                call_function(S, s->fn, s->nargs);
                break;
            case StepForm::Str1:
                if (fn_direct<Fn::STR, 1>(S)) continue;
                call_function(S, s->fn, s->nargs);
                break;
            case StepForm::Str2:
                if (fn_direct<Fn::STR, 2>(S)) continue;
                call_function(S, s->fn, s->nargs);
                break;
            case StepForm::Str3:
                if (fn_direct<Fn::STR, 3>(S)) continue;
                call_function(S, s->fn, s->nargs);
                break;
            case StepForm::Dtoc:
                if (dtoc_direct(S)) continue;
                call_function(S, s->fn, s->nargs);
                break;
            case StepForm::Transform:
                if (transform_direct(S, *s)) continue;
                call_function(S, s->fn, s->nargs);
                break;
            case StepForm::Func:
                call_function(S, s->fn, s->nargs);
                break;
            case StepForm::Proc:
                // A procedure gives no Value back: the call stands as U.
                call_procedure(S, step_name(*s), s->nargs);
                settle(S, base + s->height - 1);
                set_u(push(S));
                break;
            case StepForm::Alias:
                run_alias(S, s->flag);
                break;
            case StepForm::Subscript:
                // No variable is an array, so no operand can be subscripted.
                drop(S, 2);
                report(S, ErrClass::Type, "subscript");
                set_u(push(S));
                break;
            case StepForm::End:
                settle(S, base + 1);
                return;
            default:
                __builtin_unreachable();  // a step is of one of the kinds above
        }
        settle(S, base + s->height);
    }
}

// The same, as a call of its own (where the steps run seldom, or plainly).
template <bool kDirect, bool kNames>
void run_steps_as(State& S, const Program& p, StepSymbols* names) {
    run_steps_inline<kDirect, kNames>(S, p, names);
}

}  // namespace

void run_program(State& S, const Program& p) {
    if (run_single(S, p)) return;
    if (S.fast_paths)
        run_steps_as<true, false>(S, p, nullptr);
    else
        run_steps_as<false, false>(S, p, nullptr);
}

void mac_evaluate(State& S) {
    evaluate(S, false);
}

void mac_evaluate_text(State& S, const MacroText& m, bool argument) {
    std::string_view text;
    bool have = false;
    const int v = m.simple ? mv_lookup(S.mv, m.name) : -1;
    if (v >= 0 && is_text(S.mv.e[v].val)) {
        const std::string_view value = S.mv.e[v].val.text;
        // "&NAME" of a whole number, and a text that comes out as one
        // name, run as their one step.
        if (m.lone && run_number(S, value)) return;
        Name n;
        if (m.name_around && S.fast_paths &&
            joined_name(m.front, value, m.text.substr(m.after), n) && run_name(S, n, argument))
            return;
        if (m.lone && !holds_amp(value)) {
            text = value;  // "&NAME" is the text of NAME, when it holds no &
            have = true;
        }
    }
    if (!have) text = substitute_text(S, m);
    if (text.empty()) {
        set_u(push(S));
        return;
    }
    if (run_number(S, text)) return;
    const TextKey k = text_key(text, argument);
    if (k.n > kShortKey) {
        translate_and_run(S, text, k, 0);
        return;
    }
    // A short text: the one this text gave last time runs its kept steps.
    CachedTranslation*& site = S.mac.site[m.site];
    if (site && same_key(site->key, k)) {
        run_kept(S, *site);
        return;
    }
    if (CachedTranslation* c = translate_and_run(S, text, k, 0)) site = c;
}
void mac_argument(State& S) {
    evaluate(S, true);
}

CachedTranslation* mac_kept(State& S, std::string_view text) {
    if (text.empty()) return nullptr;
    const TextKey k = text_key(text, false);
    const std::uint64_t h = key_hash(k);
    CachedTranslation* set = cache_set(S, h);
    if (CachedTranslation* c = find_kept(set, h, k, text)) return c;
    // A text that is one name has steps whenever it is asked for: the
    // evaluations that run such a text directly keep none. Its translation
    // cannot fail, reads no state and reports nothing.
    Name n;
    if (!joined_name(Name(std::string_view()), text, {}, n)) return nullptr;
    Program prog;
    bool ok = false;
    return translate_keep(S, text, k, h, set, prog, ok);
}

bool steps_read_any(State& S, const Program& p, const Name* names, int count) {
    std::uint64_t want = 0;
    for (int k = 0; k < count; ++k) want |= std::uint64_t(1) << (names[k].hash & 63);
    if ((want & p.reads) == 0) return false;  // (the usual answer, at once)
    for (int i = 0; i < p.count; ++i) {
        const Step& s = p.step[i];
        if (s.kind != StepKind::Name && s.kind != StepKind::Ref) continue;
        for (int k = 0; k < count; ++k) {
            if (names[k].hash != s.name_hash) continue;  // (the usual answer, at once)
            const Name n = step_name(s);
            if (names[k] == n && !(s.kind == StepKind::Name && field_named(S, n))) return true;
        }
    }
    return false;
}

bool steps_may_read(State& S, const Program& p, const int* entries, int count) {
    if (p.sees_caller) return true;
    for (int i = 0; i < p.count; ++i) {
        const Step& s = p.step[i];
        if (s.kind != StepKind::Name && s.kind != StepKind::Ref) continue;
        const Name n = step_name(s);
        if (s.kind == StepKind::Name && field_named(S, n)) continue;
        const int e = mv_find(S, n);
        for (int k = 0; k < count; ++k)
            if (entries[k] == e) return true;
    }
    return false;
}

bool steps_read_variables(State& S, const Program& p) {
    if (p.sees_caller) return true;
    for (int i = 0; i < p.count; ++i) {
        const Step& s = p.step[i];
        if (s.kind == StepKind::Ref) return true;
        if (s.kind == StepKind::Name && !field_named(S, step_name(s))) return true;
    }
    return false;
}

void mac_run_kept(State& S, CachedTranslation* kept) {
    run_kept(S, *kept);
}

JoinForm join_form(const Program& p) {
    JoinForm j;
    int i = 0;
    auto func = [&](int at, Fn fn, int nargs) {
        return at < p.count && p.step[at].kind == StepKind::Func && p.step[at].fn == fn &&
               p.step[at].nargs == nargs;
    };
    auto num = [&](int at) { return at < p.count && p.step[at].kind == StepKind::Num; };
    // A piece: a literal; or a name, STR of it (its width and decimals
    // literals) or DTOC of it, each alone or under TRIM or LTRIM.
    auto piece = [&]() {
        if (i >= p.count || j.count >= kJoinPieces) return false;
        const Step& s = p.step[i];
        if (s.kind != StepKind::Text && s.kind != StepKind::Name) return false;
        JoinPiece& x = j.piece[j.count];
        x.step = std::uint8_t(i);
        x.kind = s.kind == StepKind::Text ? JoinKind::Text : JoinKind::Chars;
        x.nargs = 0;
        x.trim = JoinTrim::None;
        x.width = -1;
        x.dec = 0;
        x.amp = s.kind == StepKind::Text && holds_amp(std::string_view(p.pool + s.lit, s.lit_len));
        ++i;
        if (s.kind == StepKind::Name) {
            for (int n = 1; n <= 3 && x.kind == JoinKind::Chars; ++n) {
                if (n > 1 && !num(i + n - 2)) break;
                if (func(i + n - 1, Fn::STR, n)) {
                    x.kind = JoinKind::Str;
                    x.nargs = std::uint8_t(n);
                    if (n >= 2) x.width = std::max(0, as_position(p.step[i].num));
                    if (n == 3) x.dec = std::max(0, as_position(p.step[i + 1].num));
                    i += n;
                }
            }
            if (x.kind == JoinKind::Chars && func(i, Fn::DTOC, 1)) {
                x.kind = JoinKind::Dtoc;
                ++i;
            }
            if (func(i, Fn::TRIM, 1) || func(i, Fn::LTRIM, 1)) {
                x.trim = p.step[i].fn == Fn::TRIM ? JoinTrim::Trim : JoinTrim::Ltrim;
                ++i;
            }
        }
        ++j.count;
        return true;
    };
    // The first piece, then each further one with the + after it, then the end.
    bool ok = piece();
    while (ok && i < p.count && p.step[i].kind != StepKind::End) {
        ok =
            piece() && i < p.count && p.step[i].kind == StepKind::Binary && p.step[i].op == Op::Add;
        ++i;
    }
    if (!ok || i != p.count - 1 || p.step[i].kind != StepKind::End) j.count = 0;
    return j;
}

// The symbols of the names of a join form, made where they have none.
void join_keep_symbols(State& S, const Program& p, JoinForm& j) {
    // Making a symbol may take back the others' (a new epoch): then again.
    std::uint64_t epoch;
    do {
        epoch = S.mv.sym_epoch;
        for (int k = 0; k < j.count; ++k) {
            const Step& s = p.step[j.piece[k].step];
            if (s.kind == StepKind::Name) j.sym[k] = mv_intern(S.mv, step_name(s));
        }
    } while (epoch != S.mv.sym_epoch);
    j.epoch = epoch;
    j.of = &S.mv;
}

bool join_str(double x, int width, int dec, char* room, std::size_t& used, std::string_view& t) {
    char buf[48];
    const char* at;
    if (dec == 0 && width <= 32 && direct::whole_chars(buf, x, width, at)) {
        t = std::string_view(at, std::size_t(width));
    } else {
        // (Written where it goes.)
        const std::size_t k = format_number_chars(x, width, dec, room + used, kJoinRoom - used);
        if (k == std::string::npos) return false;
        t = std::string_view(room + used, k);
        used += k;
        return true;
    }
    if (t.size() > kJoinRoom - used) return false;
    std::memcpy(room + used, t.data(), t.size());
    t = std::string_view(room + used, t.size());
    used += t.size();
    return true;
}

}  // namespace korval
