// The main procedure KORVAL: the start-up dialogue, loading the letter into
// the work table, and the merge and print loop. Statement numbers are the
// line numbers that error reports show.
#include "app/korval.h"

#include <cstring>
#include <iterator>

#include "app/wordnew.h"
#include "runtime/system/report.h"
#include "runtime/stmt/kept.h"
#include "runtime/stmt/stmt.h"
#include "runtime/values/trim.h"

namespace korval {

using namespace stmt;

namespace {
constexpr Var LETTER{"LETTER"}, SELECTION{"SELECTION"}, DATAFILE{"DATAFILE"};
constexpr Var LEFTMARGIN{"LEFTMARGIN"}, RIGHMARGIN{"RIGHMARGIN"}, FORMSIZE{"FORMSIZE"};
constexpr Var LINE_NO{"LINE_NO"}, DIGIT{"DIGIT"}, REMAINS{"REMAINS"}, TEMP_LINE{"TEMP_LINE"};
constexpr Var TEXT{"TEXT"};
constexpr Name MREPLACE_{"MREPLACE"}, WORDWRAP_{"WORDWRAP"};

// The next letter line's number, n = &LINE_NO + 1, and its count of digits.
const auto kNext = Macro{"&LINE_NO"} + 1;
const auto kDigits = LEN(LTRIM(STR(kNext)));

// ---- the line loop natively ----------------------------------------------
//
// Statements 55 to 57 and the arguments of 58 and 59 are also carried out
// natively where that is provably the same:
// - no field of the current work area is named like a variable the
//   statements read (checked at each statement: a macro run by MREPLACE may
//   have opened another table), so every read gives the memory variable;
// - LINE_NO holds a line number as the statements write it: 1 to 5 digits
//   without a leading zero (or "0"). Then "&LINE_NO" is that number as a
//   literal (width 10, no decimals, as is n = &LINE_NO + 1), STR(n) shows
//   all its digits, so DIGIT is their count (width 10, no decimals) and
//   STR(n, DIGIT) is the digits; VAL(LINE_NO) is the number. Nothing of it
//   can report, and "LINE_&LINE_NO" is the name LINE_ with the digits,
//   passed by reference as a lone name is;
// - the variables assigned already exist (no entry is created natively),
//   and the value stack has room for the statement.
// The loop head still polls the keyboard, every variable holds the Value
// the statements give it before anything reads it, and the procedure calls,
// their activations and parameters are the plain ones. Where a condition
// does not hold, the plain statement runs.

constexpr Name kLoopNames[] = {LINE_NO.name,   DIGIT.name,      FORMSIZE.name,  REMAINS.name,
                               TEMP_LINE.name, LEFTMARGIN.name, RIGHMARGIN.name};
// Set 2 of tab_shadows (0 and 1 are MREPLACE's and WORDWRAP's).
[[gnu::always_inline]] inline bool loop_shadowed(State& S) {
    return tab_shadows(S.tab, S.tab.current, 2, kLoopNames, int(std::size(kLoopNames)));
}

// Room on the value stack for n more Values, so the statement run natively
// would have met no stack fault.
bool room(State& S, int n) {
    return S.stack.sp + n <= kMaxPending;
}

// The loop's variables (in the order of kLoopNames), each looked up once for
// as long as the memory-variable table's generation stays the same (no entry
// created, released or made a reference meanwhile), so the lookup would find
// the same entry again.
constexpr Name kSelectionName[] = {SELECTION.name};
enum LoopVar { kLineNo, kDigit, kFormsize, kRemains, kTempLine, kLeftmargin, kRighmargin };
struct LoopVars {
    KeptLookups<std::size(kLoopNames)> kept{kLoopNames};
    // The visible variables of all the names (a reference resolved, or
    // nullptr), taken again only when the generation moved since.
    unsigned long synced = 0;  // 0: not taken yet
    Value* const* vars(State& S) {
        if (synced != S.mv.generation) {
            for (std::size_t k = 0; k < std::size(kLoopNames); ++k) kept.get(S, k);
            synced = S.mv.generation;
        }
        return kept.v;
    }
    // The line number LINE_NO holds in the statements' own form, with no
    // field shadowing the loop's names, as found by statement 55 or left by
    // 57 run natively; -1 when not known. Statements 55 to 58 run natively
    // change neither (no macro runs, no table moves), so 56 to 58 need not
    // look again.
    long line = -1;
    // The letter lines' variables LINE_1, LINE_2, ... by line number, each
    // looked up once for as long as the generation stays the same.
    struct LineVar {
        unsigned long gen = 0;  // 0: not looked up
        long n = 0;
        int entry = -1;
        Name name;
    };
    static constexpr int kLineVars = 128;
    LineVar lines[kLineVars];
    // SELECTION, which the loop head only substitutes (memory variables
    // alone are substituted, so no field can stand for it).
    KeptLookups<1> selection{kSelectionName};
};

// The number LINE_NO holds in the statements' own form, or -1.
[[gnu::always_inline]] inline long line_number(const Value* v) {
    if (!v || v->kind != Kind::C || v->text.empty() || v->text.size() > 5) return -1;
    if (v->text.size() > 1 && v->text[0] == '0') return -1;
    long n = 0;
    for (char c : v->text) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

// Statement 55 natively (after its poll): VAL(LINE_NO) < FORMSIZE. False
// when it cannot be taken; `more` is the answer of the test.
bool loop_test_native(State& S, LoopVars& L, bool& more) {
    L.line = -1;
    if (loop_shadowed(S) || !room(S, 3)) return false;
    Value* const* vars = L.vars(S);
    const Value* ln = vars[kLineNo];
    const Value* fs = vars[kFormsize];
    long n = line_number(ln);
    if (n < 0 || !fs || fs->kind != Kind::N) return false;
    more = double(n) < fs->num;
    L.line = n;
    return true;
}

// Statements 56 and 57 natively.
bool next_line_native(State& S, LoopVars& L) {
    const long known = L.line;
    L.line = -1;
    if (!room(S, 4) || (known < 0 && loop_shadowed(S))) return false;
    Value* const* vars = L.vars(S);
    Value* ln = vars[kLineNo];
    Value* dg = vars[kDigit];
    long n = known >= 0 ? known : line_number(ln);
    if (n < 0 || n >= 99999 || !dg || dg == ln) return false;
    // LINE_NO holds the digits of n (it was just read as such, and nothing
    // ran since): n + 1 is counted up in place, a carry past the first
    // digit making the text one digit longer (1 and zeros).
    std::string& t = ln->text;
    std::size_t i = t.size();
    while (i > 0 && t[i - 1] == '9') t[--i] = '0';
    if (i > 0)
        ++t[i - 1];
    else
        t.insert(t.begin(), '1');
    set_line(S, 56);
    set_int(*dg, double(t.size()));
    set_line(S, 57);
    ln->kind = Kind::C;
    L.line = n + 1;
    return true;
}

// The Name LINE_ followed by `digits` (1 to 5 of them), as Name() makes it:
// digits need no upper case, and the hash goes on from that of LINE_.
constexpr Name line_var_name(std::string_view digits) {
    constexpr Name kPrefix{"LINE_"};
    Name n = kPrefix;
    std::uint32_t h = kPrefix.hash;
    for (char c : digits) {
        n.s[n.len++] = c;
        h = (h ^ std::uint8_t(c)) * 16777619u;
    }
    n.hash = h;
    return n;
}
static_assert(line_var_name("7") == Name("LINE_7") &&
              line_var_name("7").hash == Name("LINE_7").hash);
static_assert(line_var_name("12345") == Name("LINE_12345") &&
              line_var_name("12345").hash == Name("LINE_12345").hash);

// Statement 58 natively: DO MREPLACE WITH "LINE_&LINE_NO", TEMP_LINE.
bool call_mreplace_native(State& S, LoopVars& L) {
    const long known = L.line;
    L.line = -1;
    if (!room(S, 2) || (known < 0 && loop_shadowed(S))) return false;
    Value* const* vars = L.vars(S);
    const Value* ln = vars[kLineNo];
    if (known < 0 && line_number(ln) < 0) return false;
    set_line(S, 58);
    const long n = known >= 0 ? known : line_number(ln);
    LoopVars::LineVar& lv = L.lines[n % LoopVars::kLineVars];
    if (lv.gen != S.mv.generation || lv.n != n) {
        lv.name = line_var_name(ln->text);
        lv.entry = mv_find(S, lv.name);
        lv.n = n;
        lv.gen = S.mv.generation;
    }
    const Name& line_name = lv.name;
    // Both references must be defined (else the plain call reports them).
    const int li = lv.entry;
    Value* tl = vars[kTempLine];
    if (li >= 0 && tl && S.mv.e[li].val.kind != Kind::U && tl->kind != Kind::U &&
        mreplace_call_native(S, line_name, S.mv.e[li].val, TEMP_LINE.name, *tl))
        return true;
    push_reference(S, line_name);
    push_reference(S, TEMP_LINE.name);
    call_procedure(S, MREPLACE_, 2);
    return true;
}

// Statement 59 natively: DO WORDWRAP WITH REMAINS + TEMP_LINE, LEFTMARGIN,
// RIGHMARGIN, REMAINS; the join of two texts that fit needs no operator.
bool call_wordwrap_native(State& S, LoopVars& L) {
    if (loop_shadowed(S) || !room(S, 4)) return false;
    Value* const* vars = L.vars(S);
    Value* rem = vars[kRemains];
    const Value* tl = vars[kTempLine];
    if (!rem || !tl || rem->kind != Kind::C || tl->kind != Kind::C) return false;
    if (rem->text.size() + tl->text.size() > kMaxText) return false;
    set_line(S, 59);
    // LEFTMARGIN and RIGHMARGIN are passed by reference: they must be
    // defined (else the plain call reports them).
    Value* lm = vars[kLeftmargin];
    Value* rm = vars[kRighmargin];
    if (lm && rm && lm->kind != Kind::U && rm->kind != Kind::U &&
        wordwrap_call_native(S, *rem, *tl, *lm, *rm))
        return true;
    Value& v = push(S);
    v.kind = Kind::C;
    v.text.assign(rem->text);
    v.text.append(tl->text);
    push_reference(S, LEFTMARGIN.name);
    push_reference(S, RIGHMARGIN.name);
    push_reference(S, REMAINS.name);
    call_procedure(S, WORDWRAP_, 4);
    return true;
}
// ---- the letter's own statements natively ---------------------------------
//
// The loop head 48, the start of a letter (49 to 53) and its last line (61
// and 62) are carried out natively on the same conditions as the line loop
// (no field named like a name read, the kinds expected, room on the stack).

// Statement 48 natively, after its poll: &SELECTION .AND. .NOT. EOF(). The
// macro "&SELECTION" substitutes to the text SELECTION holds when that holds
// no & of its own (and is not empty); it is then evaluated as it stands.
// False when that cannot be taken; `more` is the answer of the test.
bool selection_native(State& S, LoopVars& L, bool& more) {
    if (!room(S, 2)) return false;
    const Value* sel = L.selection.get(S, 0);
    if (!sel || !is_text(*sel) || sel->text.empty() || sel->text.find('&') != std::string::npos)
        return false;
    mac_evaluate_substituted(S, sel->text);
    call_function(S, Fn::EOF_, 0);
    apply_op(S, Op::Not);
    apply_op(S, Op::And);
    more = test_condition(S);
    return true;
}

// Statements 49, 51 and 53 natively: LINE_NO = "0", REMAINS = "",
// TEMP_LINE = "" into the variables that exist (an assignment stores into
// the visible variable; none is created natively).
bool letter_start_native(State& S, LoopVars& L) {
    if (!room(S, 1)) return false;
    Value* const* vars = L.vars(S);
    Value* ln = vars[kLineNo];
    Value* rem = vars[kRemains];
    Value* tl = vars[kTempLine];
    if (!ln || !rem || !tl) return false;
    set_line(S, 49);
    set_c(*ln, "0");
    set_line(S, 51);
    set_c(*rem, "");
    set_line(S, 53);
    set_c(*tl, "");
    return true;
}

// Statements 61 and 62 natively: IF LEN(TRIM(REMAINS)) > 0, then the line
// SPACE(LEFTMARGIN) + REMAINS, for a REMAINS that is text and a
// LEFTMARGIN that is a whole number of blanks the line has room for (so
// nothing of it can report).
bool letter_end_native(State& S, LoopVars& L) {
    if (loop_shadowed(S) || !room(S, 3)) return false;
    Value* const* vars = L.vars(S);
    const Value* rem = vars[kRemains];
    const Value* lm = vars[kLeftmargin];
    if (!rem || !lm || rem->kind != Kind::C || lm->kind != Kind::N) return false;
    if (!(lm->num >= 0 && lm->num <= 4096 && lm->num == double(long(lm->num)))) return false;
    const std::size_t margin = std::size_t(lm->num);
    if (margin + rem->text.size() > kMaxText) return false;
    set_line(S, 61);
    if (trimmed_length(rem->text) == 0) return true;
    set_line(S, 62);
    con_newline(S);
    static thread_local std::string line;
    line.assign(margin, ' ');
    line.append(rem->text);
    con_write_text(S, line);
    return true;
}
}  // namespace

void KORVAL(State& S) {
    // Statements 2 to 6: the dialogue.
    out(S, 2, " KORVAL 1.10  written by TARBEL 3/6/86");
    out(S, 3);
    let(S, 4, SELECTION, ".T.");
    out(S, 5, "WHAT IS THE LETTER TO BE MERGED? ");
    input(S, 5, LETTER);
    out(S, 6, "WHAT IS THE CONDITION FOR PRINTING? ");
    input(S, 6, SELECTION, /*keep_if_empty=*/true);

    // Statements 7 to 41: the letter into the work table, and from there into
    // memory variables.
    use(S, 7, "KORVAL");
    zap(S, 8);
    let(S, 9, LETTER, TRIM(LETTER) + ".LTR");
    append_from(S, 10, Subst{"&LETTER"});
    set_print(S, 11);
    go_top(S, 26);
    let(S, 27, DATAFILE, TEXT);
    go_to(S, 28, 2);
    let(S, 29, LEFTMARGIN, VAL(TEXT));
    go_to(S, 30, 3);
    let(S, 31, RIGHMARGIN, VAL(TEXT));
    go_bottom(S, 32);
    let(S, 33, FORMSIZE, RECNO() - 3);
    go_to(S, 34, 4);
    let(S, 35, LINE_NO, "0");
    while (loop(S, 36, !EOF_())) {
        let(S, 37, DIGIT, kDigits);
        let(S, 38, LINE_NO, STR(kNext, DIGIT));
        let_target(S, 39, "LINE_&LINE_NO", TEXT);
        skip(S, 40, 1);
    }

    // Statements 45 to 66: the merge and print loop.
    use(S, 45, Subst{"&DATAFILE"});
    go_top(S, 46);
    long letters = 0;
    LoopVars L;
    for (;;) {
        set_line(S, 48);
        con_poll(S);
        bool more = false;
        if (!(S.fast_paths && selection_native(S, L, more)))
            more = eval(S, Macro{"&SELECTION"} && !EOF_()) && test_condition(S);
        if (!more) break;
        host_progress(S.host, tab_recno(S), tab_reccount(S), letters++);
        if (!(S.fast_paths && letter_start_native(S, L))) {
            let(S, 49, LINE_NO, "0");
            let(S, 51, REMAINS, "");
            let(S, 53, TEMP_LINE, "");
        }
        for (;;) {
            set_line(S, 55);
            con_poll(S);
            bool more_lines = false;
            if (!(S.fast_paths && loop_test_native(S, L, more_lines)))
                more_lines = eval(S, VAL(LINE_NO) < FORMSIZE) && test_condition(S);
            if (!more_lines) break;
            if (!(S.fast_paths && next_line_native(S, L))) {
                let(S, 56, DIGIT, kDigits);
                let(S, 57, LINE_NO, STR(kNext, DIGIT));
            }
            if (!(S.fast_paths && call_mreplace_native(S, L)))
                call_proc(S, 58, MREPLACE_, MacroArg{"LINE_&LINE_NO"}, TEMP_LINE);
            if (!(S.fast_paths && call_wordwrap_native(S, L)))
                call_proc(S, 59, WORDWRAP_, REMAINS + TEMP_LINE, LEFTMARGIN, RIGHMARGIN, REMAINS);
        }
        if (!(S.fast_paths && letter_end_native(S, L)) && test(S, 61, LEN(TRIM(REMAINS)) > 0))
            out(S, 62, SPACE(LEFTMARGIN) + REMAINS);
        eject(S, 64);
        skip(S, 65, 1);
    }
}

void register_merge_procedures() {
    register_procedure("KORVAL", KORVAL);
    register_procedure("MREPLACE", MREPLACE);
    register_procedure("WORDWRAP", WORDWRAP);
}

}  // namespace korval
