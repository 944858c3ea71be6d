// The procedure file WORDNEW. Its line numbers number the statements:
// MREPLACE is statements 27 to 56, WORDWRAP statements 11 to 23.
#include "app/wordnew.h"

#include <cstdint>
#include <cstring>

#include "host/stack.h"
#include "runtime/macro/program.h"
#include "runtime/system/report.h"
#include "runtime/values/kept.h"
#include "runtime/values/stmt.h"
#include "runtime/values/trim.h"

namespace korval {

using namespace stmt;

namespace {
constexpr Var STRING{"STRING"}, NEWSTRING{"NEWSTRING"}, CPOINTER{"CPOINTER"};
constexpr Var BEG_MACRO{"BEG_MACRO"}, END_MACRO{"END_MACRO"}, LL{"LL"}, MACRO{"MACRO"};
constexpr Var TSTRING{"TSTRING"};
constexpr Name kMreplaceName{"MREPLACE"}, kWordwrapName{"WORDWRAP"};
constexpr Var LM{"LM"}, RM{"RM"}, REMAINS{"REMAINS"}, LENGTH{"LENGTH"}, PLACE{"PLACE"};

std::size_t first_amp(const std::string* t) {
    std::size_t p = t ? t->find('&') : std::string::npos;
    return p == std::string::npos ? 0 : p + 1;
}

// A loop that has come back to an earlier state with nothing reported,
// called or looked at meanwhile (a field of the data table named like one of
// its variables, so that reads never see the assignments) would run for ever
// without a sign: it is told to the user and ended.
void runaway(State& S, int line) {
    set_line(S, line);
    report(S, ErrClass::System, "runaway loop");
}

// The variables the loops of MREPLACE assign, as their watches look at them
// (numbers first: they tell two states apart soonest).
constexpr Name kPassAssigned[] = {CPOINTER.name, BEG_MACRO.name, LL.name,       END_MACRO.name,
                                  MACRO.name,    TSTRING.name,   NEWSTRING.name};
constexpr Name kScanAssigned[] = {CPOINTER.name, LL.name};

// ---- native paths ----------------------------------------------------------
//
// The statements of MREPLACE and WORDWRAP that only move positions over the
// text are also carried out natively, where that is provably the same:
// - no field of the current work area is named like a name the statements
//   read, so every read gives the memory variable (checked again after each
//   macro, which may have opened another table);
// - the variables hold the kinds the statements expect (texts, numbers with
//   whole values inside the positions SUBSTR takes unclamped), no two of the
//   names stand for the same variable, the value stack has room for the
//   statement and the memory-variable table for the variables that are new;
//   so none of the skipped steps could have reported anything;
// - keyboard polls: see Polls.
// Every variable a macro may name holds, when the macro runs, exactly the
// Value the statements would have given it (kind, number, width, decimals,
// text), and the variables are created in the statements' order. The macro
// statement itself runs its real steps. Where a condition does not hold, the
// plain statements take over from that point.

// Longest text the native paths handle: positions stay below the bound at
// which SUBSTR clamps them.
constexpr std::size_t kNativeText = 32000;

// Keyboard polls inside a native path. The first poll site of a call polls
// for real; a later site polls again only when the head of the type-ahead
// buffer is a key that a poll acts on. In stream mode a poll reads no key
// from the keyboard, so a site skipped is one that would have done nothing;
// in terminal mode what is typed meanwhile is taken at the next real poll
// (the next output line at the latest), as if typed a moment later.
struct Polls {
    bool done = false;
    // Whether a key that a poll acts on was waiting at the last site: when
    // none was, none is until a site polls for real, for nothing else
    // touches the type-ahead buffer meanwhile.
    bool acts = true;
    void at(State& S, int line) {
        if (done && !(acts = key_acts(S))) return;
        set_line(S, line);
        con_poll(S);
        done = true;
        acts = key_acts(S);
    }
    // con_key_acts, asked only when a key waits at all.
    static bool key_acts(State& S) { return S.con.nkeys != 0 && con_key_acts(S); }
    // A later site of the same loop, with nothing but positions moved since
    // the last site.
    void at_again(State& S, int line) {
        if (acts) at(S, line);
    }
};

constexpr Name kMreplaceNames[] = {STRING.name,    NEWSTRING.name, CPOINTER.name, BEG_MACRO.name,
                                   END_MACRO.name, LL.name,        MACRO.name,    TSTRING.name};
constexpr Name kWordwrapNames[] = {STRING.name,  LM.name,     RM.name,
                                   REMAINS.name, LENGTH.name, PLACE.name};

// The variables MREPLACE and WORDWRAP assign that are not parameters: while
// none of these names has a visible variable, the statements would create
// them as new private variables (kept answers; see KeptAnyVisible).
constexpr Name kMreplaceLocals[] = {CPOINTER.name,  BEG_MACRO.name, LL.name,
                                    END_MACRO.name, MACRO.name,     TSTRING.name};
constexpr Name kWordwrapLocals[] = {LENGTH.name, PLACE.name};
thread_local KeptAnyVisible<std::size(kMreplaceLocals)> g_mreplace_locals{kMreplaceLocals};
thread_local KeptAnyVisible<std::size(kWordwrapLocals)> g_wordwrap_locals{kWordwrapLocals};

// Whether a field of the current work area has one of the names; the
// answer is kept with the work area (sets 0 and 1 of tab_shadows).
template <std::size_t N>
bool shadowed(State& S, int set, const Name (&names)[N]) {
    return tab_shadows(S.tab, S.tab.current, set, names, int(N));
}
[[gnu::always_inline]] inline bool mreplace_shadowed(State& S) {
    return shadowed(S, 0, kMreplaceNames);
}

// The visible variable of a name (a reference resolved), or nullptr.
Value* var(State& S, const Var& v) {
    int i = mv_find(S, v.name);
    return i < 0 ? nullptr : &S.mv.e[i].val;
}

// MREPLACE's variables, looked up once for as long as the memory-variable
// table's generation stays the same (no entry created, released or made a
// reference meanwhile), so the lookup would find the same entry again.
enum MreplaceVar { kString, kNewstring, kCpointer, kBegMacro, kEndMacro, kLl, kMacro, kTstring };
struct MreplaceVars {
    KeptLookups<std::size(kMreplaceNames)> kept{kMreplaceNames};
    // The visible variable, or nullptr.
    Value* get(State& S, MreplaceVar k) { return kept.get(S, k); }
    // The variable an assignment stores into (see mv_store).
    Value* store(State& S, MreplaceVar k) { return kept.store(S, k); }
    const std::string* text(State& S, MreplaceVar k) {
        Value* x = get(S, k);
        return x && is_text(*x) ? &x->text : nullptr;
    }
};

// A number with a whole value in [lo, hi].
bool whole_in(const Value* v, double lo, double hi) {
    return v && v->kind == Kind::N && v->num >= lo && v->num <= hi &&
           v->num == double(long(v->num));
}

// Room on the value stack for any statement of the procedures, so no
// statement run natively would have met a stack fault.
bool stack_room(State& S) {
    return S.stack.sp + 8 <= kMaxPending;
}

// Statements 28 and 29 natively: NEWSTRING = TRIM(STRING), CPOINTER = 1.
bool mreplace_start(State& S, MreplaceVars& V) {
    if (mreplace_shadowed(S) || !stack_room(S)) return false;
    const Value* str = V.get(S, kString);
    if (!str || !is_text(*str) || str->text.size() > kNativeText) return false;
    std::size_t n = trimmed_length(str->text);
    set_line(S, 28);
    Value* ns = V.store(S, kNewstring);
    if (ns) {
        if (ns != str) ns->text.assign(str->text, 0, n);
        ns->text.resize(n);
        ns->kind = Kind::C;
    }
    set_line(S, 29);
    if (Value* cp = V.store(S, kCpointer)) set_int(*cp, 1);
    return true;
}

// Where the plain statements of a pass of loop 30 take over.
enum class Resume : std::uint8_t {
    Head,    // the loop head, statement 30: nothing of the pass has run
    Stmt47,  // statement 46 has run
    Stmt52,  // the replacement (or its absence) is done
    Next,    // the pass is complete
    End,     // the loop test failed: the procedure ends
    Cycle,   // the head came back to an earlier state: the loop cannot end
};

// Statement 47 natively: NEWSTRING = TSTRING + SUBSTR(NEWSTRING, END_MACRO).
bool mreplace_47(State& S, MreplaceVars& V, bool recheck) {
    if (recheck && mreplace_shadowed(S)) return false;
    Value* ns = V.get(S, kNewstring);
    const Value* ts = V.get(S, kTstring);
    const Value* em = V.get(S, kEndMacro);
    if (!ns || !ts || ns == ts || !is_text(*ns) || !is_text(*ts)) return false;
    if (ns->text.size() > kNativeText || !whole_in(em, 1, double(ns->text.size()))) return false;
    std::size_t cut = std::size_t(em->num) - 1;
    if (ts->text.size() + ns->text.size() - cut > kNativeText) return false;
    set_line(S, 47);
    ns->text.replace(0, cut, ts->text);
    ns->kind = Kind::C;
    return true;
}

// Statement 52 natively: CPOINTER = BEG_MACRO.
bool mreplace_52(State& S, MreplaceVars& V, bool recheck) {
    if (recheck && mreplace_shadowed(S)) return false;
    const Value* bm = V.get(S, kBegMacro);
    Value* cp = V.get(S, kCpointer);
    if (!bm || !cp || bm->kind != Kind::N) return false;
    set_line(S, 52);
    set_n(*cp, bm->num, bm->width, bm->dec);
    return true;
}

// One pass of loop 30 natively, as far as it can go: the loop test,
// statements 31 to 45 (AT, the scan of 37 to 40, the macro word), the
// replacement of 46 and 47 or 49 with the macro evaluated by its real steps,
// and 52. Answers where the plain statements take over.
Resume mreplace_pass(State& S, MreplaceVars& V, Polls& polls) {
    if (mreplace_shadowed(S) || !stack_room(S)) return Resume::Head;
    Value* ns = V.get(S, kNewstring);
    Value* cp = V.get(S, kCpointer);
    if (!ns || !cp || !is_text(*ns) || cp->kind != Kind::N) return Resume::Head;
    const std::size_t len = ns->text.size();
    if (len < 1 || len > kNativeText) return Resume::Head;
    // The variables assigned below: none may be NEWSTRING's, and the new ones
    // must fit in the table.
    const MreplaceVar assigned[] = {kBegMacro, kLl, kEndMacro, kMacro};
    int fresh = 0;
    for (MreplaceVar v : assigned) {
        Value* x = V.get(S, v);
        if (x == ns) return Resume::Head;
        if (!x) ++fresh;
    }
    if (cp == ns || S.mv.used + fresh > S.mv.capacity) return Resume::Head;

    polls.at(S, 30);
    set_line(S, 30);
    if (!(cp->num < double(len))) return Resume::End;
    const std::string& t = ns->text;
    // 31 to 35: the first & (AT of the substituted "&", which is "&"), else L.
    std::size_t amp = t.find('&');
    const std::size_t beg = amp == std::string::npos ? len : amp + 1;
    set_line(S, 31);
    set_int(*V.store(S, kBegMacro), double(beg));
    set_line(S, 35);
    set_int(*cp, double(beg));
    set_line(S, 36);
    set_int(*V.store(S, kLl), double(len));
    // 37 to 40: up to the first blank at or after BEG_MACRO, or to L. Each
    // step's CPOINTER + 1 has width 10 and no decimals, as BEG_MACRO has.
    std::size_t c = beg;
    polls.at(S, 37);
    while (t[c - 1] != ' ' && c < len) {
        ++c;
        polls.at_again(S, 37);
    }
    set_line(S, 37);
    set_int(*cp, double(c));
    set_line(S, 41);
    set_int(*V.store(S, kEndMacro), double(c));
    set_line(S, 42);
    if (!(beg < len)) {
        set_line(S, 52);
        set_int(*cp, double(beg));
        return Resume::Next;
    }
    set_line(S, 43);
    Value* macro = V.store(S, kMacro);
    set_c(*macro, std::string_view(t).substr(beg, c - beg));
    const bool inner = c < len;  // 45
    // 46 or 49: the text before the & and the trimmed value of the macro.
    set_line(S, inner ? 46 : 49);
    set_c(push(S), std::string_view(t).substr(0, beg - 1));
    const long calls = S.mv.calls;
    // "&MACRO" substitutes to the text MACRO holds, the word just stored,
    // when that holds no & of its own; it is then evaluated as it stands.
    if (macro->text.find('&') == std::string::npos) {
        mac_evaluate_substituted(S, macro->text);
    } else {
        set_c(push(S), "&MACRO");
        mac_evaluate(S);
    }
    call_function(S, Fn::TRIM, 1);
    apply_op(S, Op::Add);
    // The assignment as assign() makes it (the variable found or created
    // with the same report when the table is full), through the kept lookups.
    if (Value* d = V.store(S, inner ? kTstring : kNewstring)) {
        pop_into(S, *d);
        if (d->kind == Kind::M) d->kind = Kind::C;
    } else {
        drop(S);
    }
    // Only a procedure called by the macro can open another table; no
    // function or operator does.
    const bool recheck = S.mv.calls != calls;
    if (inner && !mreplace_47(S, V, recheck)) return Resume::Stmt47;
    return mreplace_52(S, V, recheck) ? Resume::Next : Resume::Stmt52;
}

// The plain statements of a pass from the loop head to 46 or 49. `watch`
// looks at the heads of loop 30 (once started); the scan of 37 to 40 has a
// watch of its own.
Resume mreplace_plain_pass(State& S, LoopWatch& watch) {
    switch (loop(S, 30, watch, CPOINTER < LEN(NEWSTRING))) {
        case Head::Run:
            break;
        case Head::End:
            return Resume::End;
        case Head::Repeats:
            return Resume::Cycle;
    }
    let(S, 31, BEG_MACRO, AT(Subst{"&"}, NEWSTRING));
    if (test(S, 32, BEG_MACRO == 0)) let(S, 33, BEG_MACRO, LEN(NEWSTRING));
    let(S, 35, CPOINTER, BEG_MACRO);
    let(S, 36, LL, LEN(NEWSTRING));
    LoopWatch scan;
    watch_start(scan, kScanAssigned, int(std::size(kScanAssigned)));
    for (;;) {
        Head h = loop(S, 37, scan, SUBSTR(NEWSTRING, CPOINTER, 1) != " " && CPOINTER < LL);
        if (h == Head::End) break;
        if (h == Head::Repeats) {
            runaway(S, 37);
            break;
        }
        let(S, 38, CPOINTER, CPOINTER + 1);
        let(S, 39, LL, LEN(NEWSTRING));
    }
    let(S, 41, END_MACRO, CPOINTER);
    if (!test(S, 42, BEG_MACRO < LEN(NEWSTRING))) return Resume::Stmt52;
    let(S, 43, MACRO, SUBSTR(NEWSTRING, BEG_MACRO + 1, END_MACRO - BEG_MACRO));
    if (test(S, 45, END_MACRO < LEN(NEWSTRING))) {
        let(S, 46, TSTRING, SUBSTR(NEWSTRING, 1, BEG_MACRO - 1) + TRIM(Macro{"&MACRO"}));
        return Resume::Stmt47;
    }
    let(S, 49, NEWSTRING, SUBSTR(NEWSTRING, 1, BEG_MACRO - 1) + TRIM(Macro{"&MACRO"}));
    return Resume::Stmt52;
}

// A call of MREPLACE carried out natively up to the head of a pass (see
// mreplace_call_native), handed to the plain call that takes over from
// there: the values of the variables the statements so far would have
// created, and where the text stood (its first & and its length) with the
// passes since the last that brought it further (when there is one, the
// plain call watches loop 30 from its first head on).
struct MreplaceResume {
    Value cp, bm, ll, em, mac, ts;
    bool passed = false, has_mac = false, has_ts = false;
    int stalled = 0;
    std::size_t amp_before = 0, len_before = 0;
};
thread_local MreplaceResume* g_resume = nullptr;

// Creates a private variable holding `v`, as an assignment would.
void create_as(State& S, const Var& name, const Value& v) {
    push(S) = v;
    assign(S, name.name);
}

}  // namespace

void MREPLACE(State& S) {
    MreplaceResume* resume = g_resume;
    g_resume = nullptr;
    params(S, 27, STRING, NEWSTRING);
    MreplaceVars V;
    int stalled = 0;
    std::size_t amp_before = 0, len_before = 0;
    if (resume) {
        // Statements 28 and 29 and the passes so far were carried out; the
        // variables they created are made now, in the order they would have
        // been (NEWSTRING already holds the text of the passes).
        create_as(S, CPOINTER, resume->cp);
        if (resume->passed) {
            create_as(S, BEG_MACRO, resume->bm);
            create_as(S, LL, resume->ll);
            create_as(S, END_MACRO, resume->em);
        }
        if (resume->has_mac) create_as(S, MACRO, resume->mac);
        if (resume->has_ts) create_as(S, TSTRING, resume->ts);
        stalled = resume->stalled;
        amp_before = resume->amp_before;
        len_before = resume->len_before;
    } else {
        if (!(S.fast_paths && mreplace_start(S, V))) {
            let(S, 28, NEWSTRING, TRIM(STRING));
            let(S, 29, CPOINTER, 1);
        }
        // Where the first & is (after it; 0 for none) and the length, before
        // each pass: what the previous pass left.
        const std::string* before = V.text(S, kNewstring);
        amp_before = first_amp(before);
        len_before = before ? before->size() : 0;
    }
    // Each pass replaces the first & of the text, and the text before it
    // holds none, so the first & never moves back. A pass that brings it no
    // further and leaves the text no longer shorter is the only kind that
    // can bring the text back to what it was; from the first such pass on,
    // loop 30 is watched, and a text that has come back, with nothing but
    // the macros' values in between, is a cycle that cannot end.
    LoopWatch watch;
    if (stalled > 0) watch_start(watch, kPassAssigned, int(std::size(kPassAssigned)));
    Polls polls;
    for (;;) {
        Resume r = S.fast_paths && !watch.on ? mreplace_pass(S, V, polls) : Resume::Head;
        if (r == Resume::Head) r = mreplace_plain_pass(S, watch);
        if (r == Resume::End) break;
        if (r == Resume::Cycle) {
            set_line(S, 30);
            report(S, ErrClass::Macro, "cycle");
            break;  // the line keeps the text it has now
        }
        if (r == Resume::Stmt47) {
            let(S, 47, NEWSTRING, TSTRING + SUBSTR(NEWSTRING, END_MACRO));
            r = Resume::Stmt52;
        }
        if (r == Resume::Stmt52) let(S, 52, CPOINTER, BEG_MACRO);

        // A pass makes progress when the first & moved on or went away, or
        // the text got shorter.
        const std::string* after = V.text(S, kNewstring);
        std::size_t amp_after = first_amp(after), len_after = after ? after->size() : 0;
        bool progress = amp_after == 0 || amp_after > amp_before || len_after < len_before;
        if (!progress && !watch.on)
            watch_start(watch, kPassAssigned, int(std::size(kPassAssigned)));
        amp_before = amp_after;
        len_before = len_after;
    }
}

namespace {

// Statements 14 to 22 natively, once REMAINS holds TRIM(STRING) (`text`):
// the search of 16 to 18 and the cuts of 20 work on positions; each printed
// line is a real output statement (New line with its poll, then one write of
// the margin and the text). LENGTH and PLACE are released at the return and
// no macro runs meanwhile, so only REMAINS is stored.
void wordwrap_lines(State& S, std::string& text, std::size_t margin, std::size_t width) {
    std::size_t off = 0;  // the running text is text[off..]
    // The printed line: CR LF and the margin, kept from the last call when
    // the margin is the same, then the text (margins of up to 4096 blanks
    // and widths of up to kNativeText characters come here).
    static thread_local char line[2 + 4096 + kNativeText];
    static thread_local std::size_t line_margin = std::string::npos;
    if (margin != line_margin) {
        line[0] = '\r';
        line[1] = '\n';
        std::memset(line + 2, ' ', margin);
        line_margin = margin;
    }
    Polls polls;
    for (;;) {
        polls.at(S, 14);
        set_line(S, 14);
        if (!(text.size() - off > width)) break;
        // 15 to 18: the last blank at or before position W, or 0.
        std::size_t place = width;
        polls.at(S, 16);
        if (polls.acts) {
            while (place > 0 && text[off + place - 1] != ' ') {
                --place;
                polls.at_again(S, 16);
            }
        } else {
            while (place > 0 && text[off + place - 1] != ' ') --place;
        }
        std::size_t take, skip;
        if (place < 1) {  // split at the width; a blank right after it is the break
            take = width;
            skip = text[off + width] == ' ' ? width + 1 : width;
        } else {
            take = place - 1;
            skip = place;
        }
        set_line(S, 19);
        std::memcpy(line + 2 + margin, text.data() + off, take);
        con_line(S, std::string_view(line, 2 + margin + take));
        off += skip;
    }
    text.erase(0, off);
}

// Whether WORDWRAP's statements can run natively with these margins and
// REMAINS: no field shadows its names, REMAINS is none of the margins, the
// margins are whole numbers leaving room for text, LENGTH and PLACE would be
// new private variables (no visible one of a caller's) and the table has
// room for `entries` more. Sets the margin and the width.
[[gnu::always_inline]] inline bool wordwrap_fits(State& S, const Value* lm, const Value* rm,
                                                 const Value* rem, int entries, std::size_t& margin,
                                                 std::size_t& width) {
    if (shadowed(S, 1, kWordwrapNames)) return false;
    if (!rem || !lm || !rm || rem == lm || rem == rm) return false;
    if (lm->kind != Kind::N || rm->kind != Kind::N) return false;
    // Whether the margins leave room depends on their numbers alone: the
    // answer for the last pair is kept (a NaN never equals, so it is never
    // taken from the memo).
    struct Margins {
        double lm = 0, rm = -1;
        bool ok = false;
        std::size_t margin = 0, width = 0;
    };
    static thread_local Margins last;
    if (lm->num != last.lm || rm->num != last.rm) {
        last = Margins{lm->num, rm->num, false, 0, 0};
        const double w = rm->num - lm->num;
        if (whole_in(lm, 0, 4096) && whole_in(rm, 1, 4096 + double(kNativeText)) && w >= 1 &&
            w <= double(kNativeText)) {
            last.ok = true;
            last.margin = std::size_t(lm->num);
            last.width = std::size_t(w);
        }
    }
    if (!last.ok) return false;
    if (g_wordwrap_locals.get(S) || S.mv.used + entries > S.mv.capacity) return false;
    margin = last.margin;
    width = last.width;
    return true;
}

// WORDWRAP natively, the whole call after its parameters (12 to 22). False
// when a condition does not hold; nothing has been done then.
bool wordwrap_native(State& S) {
    if (!stack_room(S)) return false;
    const Value* str = var(S, STRING);
    Value* rem = var(S, REMAINS);
    if (!str || !is_text(*str) || str->text.size() > kNativeText || rem == str) return false;
    std::size_t margin, width;
    if (!wordwrap_fits(S, var(S, LM), var(S, RM), rem, 2, margin, width)) return false;
    set_line(S, 12);
    std::size_t n = trimmed_length(str->text);
    rem->text.assign(str->text, 0, n);
    rem->kind = Kind::C;
    wordwrap_lines(S, rem->text, margin, width);
    return true;
}

}  // namespace

namespace {

// ---- the guards of WORDWRAP ------------------------------------------------
//
// Two kinds of running text would keep WORDWRAP's loops going for ever: one
// whose margins leave no room (the right margin not beyond the left one), and
// a word longer than the line (no blank in the first W positions, so the
// search of 16 to 18 goes on below position 1, which SUBSTR reads as 1). The
// guards read what they need as the statements would, but without a report
// and without an operator, and act only where the statements could not end;
// everywhere else the statements run as written, with their own reports.

// The variables WORDWRAP's loops assign, as their watches look at them.
constexpr Name kPlaceName[] = {PLACE.name};
constexpr Name kLineAssigned[] = {LENGTH.name, PLACE.name, REMAINS.name};

// The Value a name reads as (a field of the current work area first, then
// the visible memory variable), taken without any report; nullptr when it
// has none, for a memo field (reading one may report) unless `memo_read`
// says the caller has just read this one without a report (the same block
// of the same file reads the same again), and when the value stack has no
// slot to read a field through. A field is read into `field`.
const Value* read_quietly(State& S, const Name& n, Value& field, bool memo_read = false) {
    const int area = S.tab.current;
    const int f = tab_find_field(S, area, n);
    if (f < 0) {
        int i = mv_find(S, n);
        return i < 0 || S.mv.e[i].val.kind == Kind::U ? nullptr : &S.mv.e[i].val;
    }
    if ((S.tab.area[area].fields[std::size_t(f)].type == 'M' && !memo_read) ||
        S.stack.sp >= kMaxPending)
        return nullptr;
    tab_push_field(S, area, f);
    field = peek(S);
    drop(S);
    return &field;
}

// The number a name reads as, quietly; false when it reads as no number.
bool quiet_number(State& S, const Name& n, double& x) {
    Value field;
    const Value* v = read_quietly(S, n, field);
    if (!v || v->kind != Kind::N) return false;
    x = v->num;
    return true;
}

// Margins without room, at the test of 14 that let a pass run: the margins
// are numbers with RM - LM below 1, REMAINS holds a text and no field stands
// for REMAINS, LENGTH or PLACE. Then every pass sets PLACE to RM - LM, which
// SUBSTR reads as position 1: either the search of 16 to 18 never ends, or
// it stops at once on a leading blank and 20 carries the whole text again,
// so LENGTH never changes. Sets `length` to the length of REMAINS.
bool without_room(State& S, std::size_t& length) {
    for (const Name& n : {REMAINS.name, LENGTH.name, PLACE.name})
        if (tab_find_field(S, S.tab.current, n) >= 0) return false;
    double lm, rm;
    if (!quiet_number(S, LM.name, lm) || !quiet_number(S, RM.name, rm)) return false;
    int i = mv_find(S, REMAINS.name);
    if (i < 0 || !is_text(S.mv.e[i].val) || !(rm - lm < 1)) return false;
    length = S.mv.e[i].val.text.size();
    return true;
}

// What WORDWRAP does where there is no room: the running text is printed
// whole on a line of its own after the left margin (an empty one prints
// nothing), nothing is carried, and the call returns.
void print_whole(State& S, std::size_t length) {
    if (length > 0) out(S, 19, SPACE(LM) + REMAINS);
    let(S, 20, REMAINS, "");
}

// The search of 16 to 18, at a test that found no blank and reported
// nothing, can no longer end: PLACE reads as a number below 1, so SUBSTR
// reads REMAINS (a text) at position 1 now and at every later test, since
// 17 only lowers PLACE (or a field stands for it, which 17 cannot change).
// Sets `text` to the text REMAINS reads as. PLACE is looked at first: a
// memo field REMAINS is read again (the test just read it without a
// report) only once the search has gone below position 1.
bool search_cannot_end(State& S, std::string& text) {
    Value pf, rf;
    const Value* place = read_quietly(S, PLACE.name, pf);
    if (!place || place->kind != Kind::N || !(place->num < 1)) return false;
    const Value* rem = read_quietly(S, REMAINS.name, rf, true);
    if (!rem || !is_text(*rem)) return false;
    text = rem->text;
    return true;
}

// A word longer than the line is split at the width, the number PLACE held
// when the search began (`width`, a whole number of at least 1, no more than
// the text's length): its first `width` characters are printed by 19 and
// the rest is carried by 20; a blank right after the split is the break and
// goes on neither line, as the blank at every other break does.
void split_word(State& S, const std::string& text, std::size_t width) {
    const std::string piece = text.substr(0, width);
    const std::size_t from = width < text.size() && text[width] == ' ' ? width + 1 : width;
    const std::string rest = text.substr(from < text.size() ? from : text.size());
    out(S, 19, SPACE(LM) + Text{piece});
    let(S, 20, REMAINS, Text{rest});
}

}  // namespace

void WORDWRAP(State& S) {
    params(S, 11, STRING, LM, RM, REMAINS);
    if (S.fast_paths && wordwrap_native(S)) return;
    let(S, 12, REMAINS, TRIM(STRING));
    let(S, 13, LENGTH, LEN(REMAINS));
    // Loop 14 prints a line at every pass; one that has come back to an
    // earlier state would print the same lines for ever (fields that stand
    // for its variables can make it so).
    LoopWatch lines;
    watch_start(lines, kLineAssigned, int(std::size(kLineAssigned)));
    for (;;) {
        const long reports = S.reports;
        const Head head = loop(S, 14, lines, LENGTH > RM - LM);
        if (head == Head::End) break;
        if (head == Head::Repeats) {
            runaway(S, 14);
            return;
        }
        std::size_t length = 0;
        if (S.reports == reports && without_room(S, length)) {
            print_whole(S, length);
            return;
        }
        let(S, 15, PLACE, RM - LM);
        // Where the search begins: the split of a word that has no blank.
        double start = 0;
        const bool has_start = quiet_number(S, PLACE.name, start);
        LoopWatch watch;
        watch_start(watch, kPlaceName, 1);
        bool split = false;
        for (;;) {
            const long before = S.reports;
            const Head h = loop(S, 16, watch, SUBSTR(REMAINS, PLACE, 1) != " ");
            if (h == Head::End) break;
            if (h == Head::Repeats) {
                runaway(S, 16);
                break;
            }
            std::string text;
            if (S.reports == before && search_cannot_end(S, text)) {
                if (!has_start || !(start >= 1) || text.empty()) {
                    print_whole(S, text.size());
                    return;
                }
                const double w = start < double(text.size()) ? start : double(text.size());
                split_word(S, text, std::size_t(w));
                split = true;
                break;
            }
            let(S, 17, PLACE, PLACE - 1);
        }
        if (!split) {
            out(S, 19, SPACE(LM) + SUBSTR(REMAINS, 1, PLACE - 1));
            let(S, 20, REMAINS, SUBSTR(REMAINS, PLACE + 1));
        }
        let(S, 21, LENGTH, LEN(REMAINS));
    }
}

namespace {

// Statement 28 of a call run natively: NEWSTRING = TRIM(STRING), stored
// through the reference. Returns the length of the trimmed text.
std::size_t mreplace_28(State& S, const Value& line, Value& out) {
    set_line(S, 28);
    std::size_t n = trimmed_length(line.text);
    // Two Values (the caller checked): cleared and appended, the storage
    // OUT has is reused.
    out.text.clear();
    out.text.append(line.text.data(), n);
    out.kind = Kind::C;
    return n;
}

// What a pass of loop 30 will do, worked out from the text NEWSTRING holds
// before anything of the pass happens (positions count from 1, as the
// statements' do): the length L, BEG_MACRO (the first &, else L), END_MACRO
// (the scan of 37 to 40 from BEG_MACRO up to a blank or L), and whether
// the loop test lets the pass run and whether it replaces a macro word.
struct PassShape {
    std::size_t len = 0, beg = 0, end = 0;
    bool runs = false, macro = false;
};

// Statement 52, CPOINTER = BEG_MACRO, for a BEG_MACRO that holds a number:
// the number with its width and decimals (what set_n would store).
inline void copy_number(Value& to, const Value& from) {
    to.kind = Kind::N;
    to.num = from.num;
    to.width = from.width;
    to.dec = from.dec;
    to.text.clear();
}

// The shape of a pass over the text `front` + `back`, where `front` holds no
// & (so the first & is the first of `back`), from where the first & of
// `back` is (`amp`) and the first blank from it on (`blank`), each npos when
// there is none. `cp` is CPOINTER's number.
PassShape shape_of(std::size_t front, std::size_t back, std::size_t amp, std::size_t blank,
                   double cp) {
    PassShape p;
    p.len = front + back;
    p.runs = cp < double(p.len);
    p.beg = amp == std::string_view::npos ? p.len : front + amp + 1;
    std::size_t c = p.beg;
    if (p.runs && c >= 1 && amp != std::string_view::npos) {
        // From the & on, the text is `back`'s: the scan of 37 to 40 stops at
        // the first blank from the & on (its position), else at L. Without
        // an &, BEG_MACRO is L and the scan stops at once.
        c = blank == std::string_view::npos ? p.len : front + blank + 1;
    }
    p.end = c;
    p.macro = p.runs && p.beg < p.len;
    return p;
}

// The same, scanning `back`.
PassShape pass_shape(std::string_view front, std::string_view back, double cp) {
    const std::size_t amp = back.find('&');
    const std::size_t blank =
        amp == std::string_view::npos ? std::string_view::npos : back.find(' ', amp);
    return shape_of(front.size(), back.size(), amp, blank, cp);
}

// MREPLACE's names and TEMP_LINE, the variable KORVAL passes as NEWSTRING:
// steps that name none of these cannot see what NEWSTRING holds.
constexpr Name kMreplaceNamesAndTempLine[] = {STRING.name,    NEWSTRING.name, CPOINTER.name,
                                              BEG_MACRO.name, END_MACRO.name, LL.name,
                                              MACRO.name,     TSTRING.name,   Name("TEMP_LINE")};

// mac_kept_naming_none for the words of a sweep, remembered by where the
// word lies in the letter line's text: a word found there again whose kept
// steps are still in their slot with the same text (and still checked
// against the same names) needs no hash and no search of the cache. The
// slot pointer is only followed while the cache is the one it points into.
// With `same_text` the caller knows the word has the text it had when `m`
// was made (a line plan's word), and a slot still filled the same way
// (same serial) still holds that text.
struct SweepKept {
    const char* at = nullptr;
    std::size_t len = 0;
    const CachedTranslation* cache = nullptr;
    CachedTranslation* kept = nullptr;
    std::uint64_t serial = 0;
};
thread_local SweepKept g_sweep_kept[64];

CachedTranslation* sweep_kept(State& S, std::string_view word, int& depth, SweepKept& m,
                              bool same_text) {
    constexpr const Name* names = kMreplaceNamesAndTempLine;
    const CachedTranslation* cache = S.mac.cache.get();
    if (m.at == word.data() && m.len == word.size() && m.cache == cache && cache) {
        CachedTranslation* c = m.kept;
        if (c->valid && c->serial == m.serial && !c->argument && c->checked_names == names &&
            c->checked_none && (same_text || c->text == word)) {
            depth = c->prog.max_depth;
            return c;
        }
    }
    CachedTranslation* c =
        mac_kept_naming_none(S, word, names, int(std::size(kMreplaceNamesAndTempLine)), depth);
    m = c ? SweepKept{word.data(), word.size(), S.mac.cache.get(), c, c->serial} : SweepKept{};
    return c;
}

CachedTranslation* sweep_kept(State& S, std::string_view word, int& depth) {
    return sweep_kept(S, word, depth,
                      g_sweep_kept[(reinterpret_cast<std::uintptr_t>(word.data()) >> 3) % 64],
                      false);
}

// The scans of a sweep over a letter line, kept by the line's trimmed text:
// for each pass, where the rest of the line starts (pos), its first & and
// the first blank from there on (npos when there is none), and whether the
// macro word holds an & of its own. Where the rest starts after a pass
// depends on the text alone (the blank the word ends at, else the end), so
// the passes of the same text always scan the same places; only whether a
// pass runs, which depends on the lengths of the values put in, is worked
// out each time. The last pass kept is the one without an & when the line
// has no more than kPasses macros.
struct LinePlan {
    static constexpr int kPasses = 24;
    std::string text;
    int n = 0;  // passes kept
    struct Pass {
        std::size_t pos = 0, amp = 0, blank = 0;
        bool has_amp = false;
        SweepKept kept;
    } pass[kPasses];
};
thread_local LinePlan g_plans[61];

// The plan of the trimmed line text `t`, made when the slot holds another.
LinePlan& line_plan(std::string_view t) {
    LinePlan& plan = g_plans[(reinterpret_cast<std::uintptr_t>(t.data()) >> 4) % 61];
    if (plan.text == t) return plan;
    plan.text.assign(t);
    plan.n = 0;
    std::size_t pos = 0;
    while (plan.n < LinePlan::kPasses) {
        LinePlan::Pass& e = plan.pass[plan.n++];
        e = LinePlan::Pass{};
        e.pos = pos;
        e.amp = t.find('&', pos);
        if (e.amp == std::string_view::npos) break;
        e.blank = t.find(' ', e.amp);
        const std::size_t end = e.blank == std::string_view::npos ? t.size() : e.blank;
        e.has_amp = t.substr(e.amp + 1, end - e.amp - 1).find('&') != std::string_view::npos;
        pos = end;
    }
    return plan;
}

// The call DO MREPLACE WITH LINE, OUT for a line that holds an &, natively
// (the guards of mreplace_call_native hold). Each pass runs as statements
// 30 to 52 would, on locals for the call's own variables and on OUT itself
// for NEWSTRING. A pass whose macro could tell the difference is not run
// natively: one whose steps are not kept, or name one of the call's
// variables, call a procedure, read an alias or ask for the procedure's
// name, line or the type of a named variable (see mac_kept_naming_none), or
// whose word holds an & (it would be substituted further). That is decided
// at the head of the pass, before its polls; the plain call then takes over
// from that head, with the variables created as the statements so far would
// have created them. Nothing else can tell the two apart: no macro of a
// pass run natively reads the missing activation or variables, reports name
// MREPLACE and its line (the pending procedure), the value stack is checked
// to have the room the plain call's would have, and the table has room for
// all its entries.
//
// While OUT is KORVAL's TEMP_LINE and every macro so far named none of the
// names above, nothing can read OUT during the call, and the passes are
// carried out in one sweep over the line: OUT holds the text before the
// next & with the values put in (no value holding an &), and the rest of
// NEWSTRING is still the trimmed line from `pos` on. Then the first & of
// NEWSTRING is the first of that rest, every pass brings it further (so the
// plain call would watch no pass), and nothing is copied twice. The first pass
// that does not fit (a value that is no text or holds an &, a macro that
// could read OUT, a text past the native length) puts the rest into OUT and
// goes on pass by pass as above.
void mreplace_macros_native(State& S, const Name& line_name, const Value& line,
                            const Name& out_name, Value& out) {
    MreplaceResume r;
    const int saved_line = mv_enter_pending(S, kMreplaceName);
    // One sweep while `sweep` holds: NEWSTRING is OUT + rest.
    bool sweep = out_name == kMreplaceNamesAndTempLine[8];
    std::string_view rest_of_line;
    std::size_t pos = 0;                  // where the rest starts in the line
    std::size_t ts_len = 0;               // TSTRING is OUT's first ts_len characters
    std::size_t mac_at = 0, mac_len = 0;  // MACRO is the line's word there
    LinePlan* plan = nullptr;             // the scans of the sweep's passes
    int k = 0;                            // the pass of the call
    // In a sweep CPOINTER, BEG_MACRO, LL and END_MACRO are kept as these
    // numbers and only put into their Values when the sweep ends (nothing
    // of the sweep can read them); after it, the Values are kept as well.
    std::size_t cp_n = 1, bm_n = 0, ll_n = 0, em_n = 0;
    auto number = [&](Value& v, std::size_t& n, std::size_t x) {
        n = x;
        if (!sweep) set_int(v, double(std::int64_t(x)));
    };
    if (sweep) {
        set_line(S, 28);
        rest_of_line = std::string_view(line.text);
        rest_of_line = rest_of_line.substr(0, trimmed_length(rest_of_line));
        plan = &line_plan(rest_of_line);
        out.text.clear();
        out.kind = Kind::C;
    } else {
        mreplace_28(S, line, out);
    }
    set_line(S, 29);
    set_int(r.cp, 1);
    // NEWSTRING as the statements hold it; the state of the cycle check and
    // the copies of MACRO and TSTRING as the plain call would see them.
    auto end_sweep = [&] {
        set_int(r.cp, double(std::int64_t(cp_n)));
        if (r.passed) {
            set_int(r.bm, double(std::int64_t(bm_n)));
            set_int(r.ll, double(std::int64_t(ll_n)));
            set_int(r.em, double(std::int64_t(em_n)));
        }
        out.text.append(rest_of_line.substr(pos));
        if (r.has_mac) set_c(r.mac, rest_of_line.substr(mac_at, mac_len));
        if (r.has_ts) set_c(r.ts, std::string_view(out.text).substr(0, ts_len));
        r.amp_before = first_amp(&out.text);
        r.len_before = out.text.size();
        sweep = false;
    };
    if (!sweep) {
        r.amp_before = first_amp(&out.text);
        r.len_before = out.text.size();
    }
    Polls polls;
    bool plain = false;
    for (;;) {
        // What the pass will do, worked out before anything of it happens.
        if (sweep && out.text.size() + rest_of_line.size() - pos > kNativeText) end_sweep();
        if (!sweep && (!is_text(out) || out.text.size() > kNativeText)) {
            plain = true;
            break;
        }
        // In a sweep the line's plan gives the scans of the pass.
        // Once the line has no & left, every further pass scans as its last
        // kept one.
        constexpr std::size_t npos = std::string_view::npos;
        LinePlan::Pass* planned = nullptr;
        if (sweep && plan) {
            const int i = k < plan->n ? k : plan->n - 1;
            if (plan->pass[i].pos == pos && (i == k || plan->pass[i].amp == npos))
                planned = &plan->pass[i];
        }
        ++k;
        PassShape p;
        const double cp = sweep ? double(std::int64_t(cp_n)) : r.cp.num;
        if (planned) {
            const std::size_t amp = planned->amp;
            p = shape_of(out.text.size(), rest_of_line.size() - pos, amp == npos ? npos : amp - pos,
                         amp == npos || planned->blank == npos ? npos : planned->blank - pos, cp);
        } else {
            p = sweep ? pass_shape(out.text, rest_of_line.substr(pos), cp)
                      : pass_shape({}, out.text, cp);
        }
        const std::size_t beg = p.beg, c = p.end;
        // After a pass that brought the first & no further, the plain call
        // watches the passes for a text that comes back. (In a sweep that
        // pass is one whose & is the text's last character, after which the
        // loop ends.)
        if (!sweep && r.stalled > 0 && p.runs) {
            plain = true;
            break;
        }
        // The word of 43: SUBSTR(NEWSTRING, BEG_MACRO + 1, END_MACRO - BEG_MACRO).
        const std::string_view word =
            !p.macro ? std::string_view()
            : sweep  ? rest_of_line.substr(pos + (beg - out.text.size()), c - beg)
                     : std::string_view(out.text).substr(beg, c - beg);
        CachedTranslation* kept = nullptr;
        if (p.macro) {
            int depth = 1;  // the empty word gives U
            if (sweep && word.empty()) end_sweep();
            if (!word.empty()) {
                const bool has_amp =
                    planned ? planned->has_amp : word.find('&') != std::string_view::npos;
                if (sweep && !has_amp)
                    kept = planned ? sweep_kept(S, word, depth, planned->kept, true)
                                   : sweep_kept(S, word, depth);
                if (sweep && !kept) end_sweep();  // it may still be run pass by pass
                if (!sweep && !has_amp)
                    kept = mac_kept_naming_none(S, word, kMreplaceNames,
                                                int(std::size(kMreplaceNames)), depth);
                if (!kept) depth = -1;
            }
            // The plain call's stack holds its two references and the text
            // before the & when the steps run.
            if (depth < 0 || S.stack.sp + 3 + depth > kMaxPending) {
                if (sweep) end_sweep();
                plain = true;
                break;
            }
        }
        polls.at(S, 30);
        set_line(S, 30);
        if (!p.runs) break;
        set_line(S, 31);
        number(r.bm, bm_n, beg);
        set_line(S, 35);
        number(r.cp, cp_n, beg);
        set_line(S, 36);
        number(r.ll, ll_n, p.len);
        r.passed = true;
        polls.at(S, 37);
        if (polls.acts)
            for (std::size_t at = beg; at < c; ++at) polls.at_again(S, 37);
        set_line(S, 37);
        number(r.cp, cp_n, c);
        set_line(S, 41);
        number(r.em, em_n, c);
        set_line(S, 42);
        if (p.macro) {
            set_line(S, 43);
            if (sweep) {
                mac_at = pos + (beg - out.text.size());
                mac_len = c - beg;
            } else {
                set_c(r.mac, word);
            }
            r.has_mac = true;
            const bool inner = c < p.len;  // 45
            set_line(S, inner ? 46 : 49);
            // The text before the &: in a sweep it is OUT, and the slot only
            // keeps the stack as deep as the plain call's.
            if (sweep)
                push(S);
            else
                set_c(push(S), std::string_view(out.text).substr(0, beg - 1));
            if (kept)
                mac_run_kept(S, kept);
            else
                mac_evaluate_substituted(S, r.mac.text);
            const Value& got = peek(S);
            const std::size_t kept_len = trimmed_length(got.text);
            if (sweep) {
                // The rest of NEWSTRING after this pass: from END_MACRO on
                // (the blank the scan stopped at) for an inner word, else none.
                const std::size_t next =
                    inner ? pos + (c - 1 - out.text.size()) : rest_of_line.size();
                const std::string_view value = std::string_view(got.text).substr(0, kept_len);
                if (is_text(got) && value.find('&') == std::string_view::npos &&
                    beg - 1 + kept_len + (rest_of_line.size() - next) <= kNativeText) {
                    out.text.append(rest_of_line.substr(pos, mac_at - 1 - pos));
                    out.text.append(value);
                    drop(S, 2);
                    if (inner) {
                        ts_len = out.text.size();
                        r.has_ts = true;
                        set_line(S, 47);
                    }
                    pos = next;
                    set_line(S, 52);
                    cp_n = bm_n;
                    r.stalled = 0;
                    continue;
                }
                // From here on pass by pass: NEWSTRING and the text before
                // the & as the plain statements hold them.
                end_sweep();
                set_c(peek(S, 1), std::string_view(out.text).substr(0, beg - 1));
            }
            const std::string& t = out.text;
            if (is_text(got) && beg - 1 + kept_len <= kNativeText) {
                // The text before the & and a text value trimmed, which fit:
                // TRIM and + report nothing and give this text (kind C).
                Value& d = inner ? r.ts : out;
                if (inner)
                    d.text.assign(t, 0, beg - 1);
                else
                    d.text.resize(beg - 1);
                d.text.append(got.text, 0, kept_len);
                d.kind = Kind::C;
                drop(S, 2);
                if (inner) r.has_ts = true;
            } else {
                call_function(S, Fn::TRIM, 1);
                apply_op(S, Op::Add);
                pop_into(S, inner ? r.ts : out);
                Value& d = inner ? r.ts : out;
                if (d.kind == Kind::M) d.kind = Kind::C;
                if (inner) r.has_ts = true;
            }
            if (inner) {
                // 47: NEWSTRING = TSTRING + SUBSTR(NEWSTRING, END_MACRO).
                set_line(S, 47);
                const std::size_t cut = std::size_t(r.em.num) - 1;  // END_MACRO is whole, >= 1
                if (is_text(r.ts) && is_text(out) && out.text.size() <= kNativeText &&
                    cut <= out.text.size() &&
                    r.ts.text.size() + out.text.size() - cut <= kNativeText) {
                    // Two texts that fit, cut at a position inside: nothing
                    // to report, the join is the text itself.
                    out.text.replace(0, cut, r.ts.text);
                    out.kind = Kind::C;
                } else {
                    push(S) = r.ts;
                    push(S) = out;
                    push(S) = r.em;
                    call_function(S, Fn::SUBSTR, 2);
                    apply_op(S, Op::Add);
                    pop_into(S, out);
                    if (out.kind == Kind::M) out.kind = Kind::C;
                }
            }
        }
        set_line(S, 52);
        if (sweep)
            cp_n = bm_n;
        else
            copy_number(r.cp, r.bm);

        // Whether the pass brought the text further, as the plain call
        // tells. In a sweep a pass without a macro leaves the text as it was.
        if (sweep) {
            const bool amp_left = planned ? planned->amp != npos
                                          : rest_of_line.find('&', pos) != std::string_view::npos;
            r.stalled = amp_left ? r.stalled + 1 : 0;
        } else {
            const std::string* after = is_text(out) ? &out.text : nullptr;
            std::size_t amp_after = first_amp(after), len_after = after ? after->size() : 0;
            bool progress = amp_after == 0 || amp_after > r.amp_before || len_after < r.len_before;
            r.stalled = progress ? 0 : r.stalled + 1;
            r.amp_before = amp_after;
            r.len_before = len_after;
        }
    }
    // At the end only NEWSTRING is left of the call.
    if (sweep) out.text.append(rest_of_line.substr(pos));
    mv_leave_pending(S, saved_line);
    if (!plain) return;
    // The plain call from the head of this pass: it counts itself.
    --S.mv.calls;
    push_reference(S, line_name);
    push_reference(S, out_name);
    g_resume = &r;
    call_procedure(S, kMreplaceName, 2);
    g_resume = nullptr;
}

}  // namespace

bool mreplace_call_native(State& S, const Name& line_name, const Value& line, const Name& out_name,
                          Value& out) {
    // The call's activation, STRING, NEWSTRING, CPOINTER, BEG_MACRO, LL,
    // END_MACRO, MACRO and TSTRING: the entries the plain call may create.
    constexpr int kEntries = 9;
    if (!S.fast_paths || !S.mv.pending.view().empty() || S.stack.sp + 2 + 8 > kMaxPending)
        return false;
    // With the machine's stack near its end the plain call reports it.
    if (host_stack_left() < kMachineStackReserve) return false;
    if (!is_text(line) || line.text.size() > kNativeText || &line == &out) return false;
    if (mreplace_shadowed(S) || S.mv.used + kEntries > S.mv.capacity) return false;
    // The variables the statements assign are new private ones only when no
    // caller's variable of the name is visible.
    if (g_mreplace_locals.get(S)) return false;
    if (line.text.find('&') != std::string::npos) {
        mreplace_macros_native(S, line_name, line, out_name, out);
        return true;
    }
    // Without an &, statement 28 stores the trimmed text through NEWSTRING,
    // the first pass finds BEG_MACRO = END_MACRO = L (42 fails, so no macro
    // runs), and the loop test then ends the call. What can be seen of it:
    // the text stored, the polls at 30, 37 and 30 (a report there names
    // MREPLACE and its line, as the pending procedure), the count of calls.
    const int saved_line = mv_enter_pending(S, kMreplaceName);
    std::size_t n = mreplace_28(S, line, out);
    Polls polls;
    polls.at(S, 30);
    if (n > 1) {
        polls.at(S, 37);
        polls.at(S, 30);
    }
    mv_leave_pending(S, saved_line);
    return true;
}

bool wordwrap_call_native(State& S, Value& rem, const Value& tail, const Value& lm,
                          const Value& rm) {
    // The call's activation, STRING, LM, RM, REMAINS, LENGTH and PLACE:
    // seven entries the plain call would create.
    constexpr int kEntries = 7;
    if (!S.fast_paths || !S.mv.pending.view().empty() || S.stack.sp + 4 + 8 > kMaxPending)
        return false;
    if (host_stack_left() < kMachineStackReserve) return false;
    if (!is_text(rem) || !is_text(tail) || &rem == &tail) return false;
    if (rem.text.size() + tail.text.size() > kNativeText) return false;
    std::size_t margin, width;
    if (!wordwrap_fits(S, &lm, &rm, &rem, kEntries, margin, width)) return false;
    // What the call does that can be seen: its line numbers and procedure
    // name in a report (kept as the pending procedure), the count of calls,
    // REMAINS and the printed lines. STRING, a private copy of its argument,
    // is read once, by statement 12, so REMAINS is built in place.
    const int saved_line = mv_enter_pending(S, kWordwrapName);
    set_line(S, 12);
    rem.text.append(tail.text);
    rem.text.resize(trimmed_length(rem.text));
    rem.kind = Kind::C;
    wordwrap_lines(S, rem.text, margin, width);
    mv_leave_pending(S, saved_line);
    return true;
}

}  // namespace korval
