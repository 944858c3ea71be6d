// Running a step list, and the two evaluating operations.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "runtime/functions/functions.h"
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
void settle(State& S, int height) {
    while (S.stack.sp < height) set_u(push(S));
    if (S.stack.sp > height) drop(S, S.stack.sp - height);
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

// Makes v the text at p (n characters), which lies outside v's own storage:
// cleared and appended, the storage v has is reused.
inline void put_outside_text(Value& v, const char* p, std::size_t n) {
    v.kind = Kind::C;
    v.text.assign(p, n);
}

// A built-in function call done directly: TRIM and LTRIM of a text, STR of
// numbers, DTOC of a date. Answers false, having done nothing, for any other
// call or other kinds of arguments.
bool direct_function(State& S, Fn fn, int nargs) {
    switch (fn) {
        case Fn::TRIM: {
            // As the one-text functions do: the trailing blanks go, kind C.
            Value& v = top(S);
            if (nargs != 1 || !is_text(v)) return false;
            v.text.resize(trimmed_length(v.text));
            v.kind = Kind::C;
            return true;
        }
        case Fn::LTRIM: {
            Value& v = top(S);
            if (nargs != 1 || !is_text(v)) return false;
            v.text.erase(0, std::min(v.text.find_first_not_of(' '), v.text.size()));
            v.kind = Kind::C;
            return true;
        }
        case Fn::DTOC: {
            // date_text of the day number (8 blanks for the empty date).
            Value& v = top(S);
            if (nargs != 1 || v.kind != Kind::D) return false;
            v.kind = Kind::C;
            v.text.clear();
            date_text(v.num, v.text);
            return true;
        }
        case Fn::STR: {
            // All arguments numbers: the formatter's text at the width and
            // decimals asked for (the number's own when only it is given),
            // written straight into the first argument's slot. A width is
            // at most 32,767 (as_position), so the text stays in bounds.
            if (nargs < 1 || nargs > 3) return false;
            for (int i = 0; i < nargs; ++i)
                if (top(S, i).kind != Kind::N) return false;
            Value& v = top(S, nargs - 1);
            int width = v.width, dec = v.dec;
            if (nargs >= 2) {
                width = std::max(0, as_position(top(S, nargs - 2).num));
                dec = nargs == 3 ? std::max(0, as_position(top(S, 0).num)) : 0;
            }
            v.kind = Kind::C;
            v.text.clear();
            format_number(v.num, width, dec, v.text);
            drop(S, nargs - 1);
            return true;
        }
        default:
            return false;
    }
}

// The join of two texts that together fit the longest text: the right one
// appended to the left one, kind C (the operator's bound cannot report).
bool direct_join(State& S) {
    Value& l = top(S, 1);
    const Value& r = top(S, 0);
    if (!is_text(l) || !is_text(r) || l.text.size() + r.text.size() > kMaxText) return false;
    l.text.append(r.text);
    l.kind = Kind::C;
    --S.stack.sp;
    return true;
}

// The set of cache slots a text may be kept in (the cache set up first).
CachedTranslation* cache_set(State& S, std::string_view text, bool argument) {
    if (!S.mac.cache) S.mac.cache = std::make_shared<CachedTranslation[]>(kCachedTranslations);
    // Eight characters at a time (a short text one by one), then mixed so that
    // the low bits that choose the set depend on every character.
    std::uint64_t h = 1469598103934665603ULL ^ std::uint64_t(argument) ^ (text.size() << 1);
    std::size_t i = 0;
    for (std::uint64_t w; i + 8 <= text.size(); i += 8) {
        std::memcpy(&w, text.data() + i, 8);
        h = (h ^ w) * 0x9E3779B97F4A7C15ULL;
        h ^= h >> 32;
    }
    if (i < text.size() && text.size() >= 8) {
        // The last eight characters, overlapping the words taken.
        std::uint64_t w;
        std::memcpy(&w, text.data() + text.size() - 8, 8);
        h = (h ^ w) * 0x9E3779B97F4A7C15ULL;
    } else {
        for (; i < text.size(); ++i)
            h = (h ^ static_cast<unsigned char>(text[i])) * 1099511628211ULL;
    }
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 32;
    return &S.mac.cache[std::size_t(h % (kCachedTranslations / kCacheWays)) * kCacheWays];
}

// Translates `text` (substituted, not empty), or takes its kept steps,
// then drops the top `pending` Values (the macro text, which `text` may
// view) and runs the steps; their Value is pushed.
void translate_and_run(State& S, std::string_view text, bool argument, int pending) {
    // A text translated before without a report runs its kept steps; the
    // translation would do nothing else (it reads no state and reports
    // nothing for such a text).
    CachedTranslation* slot = nullptr;
    {
        CachedTranslation* set = cache_set(S, text, argument);
        for (int w = 0; w < kCacheWays; ++w) {
            CachedTranslation& c = set[w];
            if (c.valid && c.argument == argument && c.text == text) {
                drop(S, pending);
                ++c.running;
                run_program(S, c.prog);
                --c.running;
                return;
            }
        }
        // A new text goes to an empty slot of the set, else to one not in
        // use, taken in turn (the set's first slot keeps the turn).
        for (int w = 0; w < kCacheWays && !slot; ++w)
            if (!set[w].valid) slot = &set[w];
        for (int k = 0; k < kCacheWays && !slot; ++k) {
            int w = (set[0].turn + k) % kCacheWays;
            if (set[w].running == 0) {
                slot = &set[w];
                set[0].turn = (w + 1) % kCacheWays;
            }
        }
    }
    Program prog;
    long reports = S.reports;
    bool ok = translate(S, text, prog, argument);
    if (ok && slot && slot->running == 0 && S.reports == reports) {
        slot->text.assign(text.data(), text.size());
        slot->argument = argument;
        slot->prog = prog;
        slot->valid = true;
    }
    drop(S, pending);
    if (!ok) {
        set_u(push(S));
        return;
    }
    run_program(S, prog);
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
    translate_and_run(S, text, argument, 1);
}

}  // namespace

void run_program(State& S, const Program& p) {
    const int base = S.stack.sp;
    if (!stack_reserve(S, p.max_depth)) {
        if (S.stack.sp < kMaxPending) set_u(push(S));
        return;
    }
    const bool direct = S.fast_paths;
    int h = base;  // the height the steps so far leave
    for (int i = 0; i < p.count; ++i) {
        const Step& s = p.step[i];
        switch (s.kind) {
            case StepKind::Num:
                set_n(push_slot(S), s.num, s.width, s.dec);
                break;
            case StepKind::Text:
                // The pool is the step list's own: never the slot's storage.
                put_outside_text(push_slot(S), p.pool + s.lit, s.lit_len);
                break;
            case StepKind::Logical:
                set_l(push(S), s.flag);
                break;
            case StepKind::Name:
                read_name(S, step_name(s));
                break;
            case StepKind::NameRef:
                set_c(push(S), std::string_view(s.name, s.name_len));
                break;
            case StepKind::Ref:
                push_reference(S, step_name(s));
                break;
            case StepKind::Unary:
                apply_op(S, s.op);
                break;
            case StepKind::Binary:
                if (!(direct && s.op == Op::Add && direct_join(S))) apply_op(S, s.op);
                break;
            case StepKind::Func:
                if (!(direct && direct_function(S, s.fn, s.nargs))) call_function(S, s.fn, s.nargs);
                break;
            case StepKind::Proc:
                // A procedure gives no Value back: the call stands as U.
                call_procedure(S, step_name(s), s.nargs);
                settle(S, h - s.nargs);
                set_u(push(S));
                break;
            case StepKind::Alias:
                run_alias(S, s.flag);
                break;
            case StepKind::Subscript:
                // No variable is an array, so no operand can be subscripted.
                drop(S, 2);
                report(S, ErrClass::Type, "subscript");
                set_u(push(S));
                break;
            case StepKind::End:
                break;
        }
        h += stack_effect(s);
        if (S.stack.sp != h) settle(S, h);
    }
    settle(S, base + 1);
}

void mac_evaluate(State& S) {
    evaluate(S, false);
}

void mac_evaluate_text(State& S, const MacroText& m, bool argument) {
    const std::string_view text = substitute_text(S, m);
    if (text.empty()) {
        set_u(push(S));
        return;
    }
    translate_and_run(S, text, argument, 0);
}
void mac_argument(State& S) {
    evaluate(S, true);
}

CachedTranslation* mac_kept(State& S, std::string_view text) {
    if (text.empty()) return nullptr;
    CachedTranslation* set = cache_set(S, text, false);
    for (int w = 0; w < kCacheWays; ++w) {
        CachedTranslation& c = set[w];
        if (c.valid && !c.argument && c.text == text) return &c;
    }
    return nullptr;
}

bool steps_name_any(const Program& p, const Name* names, int count) {
    for (int i = 0; i < p.count; ++i) {
        const Step& s = p.step[i];
        if (s.kind != StepKind::Name && s.kind != StepKind::Ref) continue;
        const Name n = step_name(s);
        for (int k = 0; k < count; ++k)
            if (names[k] == n) return true;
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

void mac_run_kept(State& S, CachedTranslation* kept) {
    ++kept->running;
    run_program(S, kept->prog);
    --kept->running;
}

}  // namespace korval
