// The procedure file WORDNEW. Its line numbers number the statements:
// WORDWRAP is statements 11 to 23, MREPLACE statements 27 to 56.
#include "app/wordnew.h"

#include <iterator>

#include "app/cut.h"
#include "app/names.h"
#include "app/sweep.h"
#include "runtime/stmt/stmt.h"
#include "runtime/system/report.h"

namespace korval {

using namespace stmt;

namespace {

constexpr Var STRING = kNames("STRING"), LM = kNames("LM"), RM = kNames("RM");
constexpr Var REMAINS = kNames("REMAINS"), LENGTH = kNames("LENGTH"), PLACE = kNames("PLACE");
constexpr Var NEWSTRING = kNames("NEWSTRING"), CPOINTER = kNames("CPOINTER");
constexpr Var BEG_MACRO = kNames("BEG_MACRO"), END_MACRO = kNames("END_MACRO");
constexpr Var LL = kNames("LL"), MACRO = kNames("MACRO"), TSTRING = kNames("TSTRING");

// A loop that has come back to an earlier state with nothing reported,
// called or looked at meanwhile (a field of the data table named like one of
// its variables, so that reads never see the assignments) would run for ever
// without a sign: it is told to the user and ended.
void runaway(State& S, int line) {
    set_line(S, line);
    report(S, ErrClass::System, "runaway loop");
}

// ---- WORDWRAP ---------------------------------------------------------------

// The expressions of loop 14 that push more than two Values: the cut asks
// for the room of the deepest, as the statements would.
const auto kLine = SPACE(LM) + SUBSTR(REMAINS, 1, PLACE - 1);  // 19
const auto kRest = SUBSTR(REMAINS, PLACE + 1);                 // 20
const auto kSearch = SUBSTR(REMAINS, PLACE, 1) != " ";         // 16
constexpr int kLinesDepth = deepest<decltype(kLine), decltype(kRest), decltype(kSearch)>();
constexpr CutNames kCutNames{STRING.name, LM.name, RM.name, REMAINS.name, LENGTH.name, PLACE.name};

// The guards of WORDWRAP. Two kinds of running text would keep its loops
// going for ever: one whose margins leave no room (the right margin not
// beyond the left one), and a word longer than the line (no blank in the
// first W positions, so the search of 16 to 18 goes on below position 1,
// which SUBSTR reads as 1). The guards read what they need as the statements
// would, but without a report and without an operator, and act only where
// the statements could not end; everywhere else the statements run as
// written, with their own reports.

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
        const Value* v = mv_value(S, n);
        return v && v->kind != Kind::U ? v : nullptr;
    }
    if ((S.tab.area[area].fields[std::size_t(f)].type == 'M' && !memo_read) || !room_for(S, 1))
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
    const Value* rem = mv_value(S, REMAINS.name);
    if (!rem || !is_text(*rem) || !(rm - lm < 1)) return false;
    length = rem->text.size();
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
bool search_cannot_end(State& S, SharedText& text) {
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
void split_word(State& S, const SharedText& text, std::size_t width) {
    const std::string_view t = text;
    const std::size_t from = width < t.size() && t[width] == ' ' ? width + 1 : width;
    out(S, 19, SPACE(LM) + Text{t.substr(0, width)});
    let(S, 20, REMAINS, Text{t.substr(from < t.size() ? from : t.size())});
}

// WORDWRAP's statements 12 to 22, run as they are written (where the cut
// does not carry them out).
void wordwrap_statements(State& S) {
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
            const Head h = loop(S, 16, watch, kSearch);
            if (h == Head::End) break;
            if (h == Head::Repeats) {
                runaway(S, 16);
                break;
            }
            SharedText text;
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
            out(S, 19, kLine);
            let(S, 20, REMAINS, kRest);
        }
        let(S, 21, LENGTH, LEN(REMAINS));
    }
}

}  // namespace

void WORDWRAP(State& S) {
    params<STRING, LM, RM, REMAINS>(S, 11);
    wordwrap_statements(S);
}

bool wordwrap_intrinsic(State& S) {
    return wordwrap_cut(S, kCutNames, kLinesDepth);
}

namespace {

// ---- MREPLACE ---------------------------------------------------------------

// The expressions of loop 30 that push more than two Values: the sweep asks
// for the room of the deepest, as the statements would.
const auto kScan = SUBSTR(NEWSTRING, CPOINTER, 1) != " " && CPOINTER < LL;        // 37
const auto kWord = SUBSTR(NEWSTRING, BEG_MACRO + 1, END_MACRO - BEG_MACRO);       // 43
const auto kValue = SUBSTR(NEWSTRING, 1, BEG_MACRO - 1) + TRIM(Macro{"&MACRO"});  // 46, 49
const auto kJoin = TSTRING + SUBSTR(NEWSTRING, END_MACRO);                        // 47
constexpr int kPassDepth =
    deepest<decltype(kScan), decltype(kWord), decltype(kValue), decltype(kJoin)>();
constexpr SweepNames kSweepNames{{STRING.name, NEWSTRING.name, CPOINTER.name, BEG_MACRO.name,
                                  LL.name, END_MACRO.name, MACRO.name, TSTRING.name}};

// The variables the loops of MREPLACE assign, as their watches look at them
// (numbers first: they tell two states apart soonest).
constexpr Name kPassAssigned[] = {CPOINTER.name, BEG_MACRO.name, LL.name,       END_MACRO.name,
                                  MACRO.name,    TSTRING.name,   NEWSTRING.name};
constexpr Name kScanAssigned[] = {CPOINTER.name, LL.name};

// Where the first & of NEWSTRING's text is (after it; 0 for none) and its
// length, read quietly: what tells whether a pass of loop 30 brought the
// text further.
struct Mark {
    std::size_t amp = 0, len = 0;
};
Mark mark_of(State& S) {
    const Value* v = mv_value(S, NEWSTRING.name);
    if (!v || !is_text(*v)) return {};
    const std::size_t at = v->text.find('&');
    return {at == SharedText::npos ? 0 : at + 1, v->text.size()};
}
// A pass makes progress when the first & moved on or went away, or the
// text got shorter.
bool progress(const Mark& before, const Mark& after) {
    return after.amp == 0 || after.amp > before.amp || after.len < before.len;
}

// MREPLACE's statements 28 to 52, from where a sweep ended (from 28 where
// none ran); the sweep takes over again at a head of loop 30 where it can.
void mreplace_statements(State& S, SweepEnd swept) {
    if (swept == SweepEnd::NotRun) {
        let(S, 28, NEWSTRING, TRIM(STRING));
        let(S, 29, CPOINTER, 1);
    }
    // Each pass replaces the first & of the text, and the text before it
    // holds none, so the first & never moves back. A pass that brings it no
    // further and leaves the text no longer shorter is the only kind that
    // can bring the text back to what it was; from the first such pass on,
    // loop 30 is watched, and a text that has come back, with nothing but
    // the macros' values in between, is a cycle that cannot end.
    LoopWatch watch;
    if (swept == SweepEnd::Stalled)
        watch_start(watch, kPassAssigned, int(std::size(kPassAssigned)));
    Mark before = mark_of(S);
    for (bool first = true;; first = false) {
        if (!first && !watch.on) {
            swept = mreplace_sweep(S, kSweepNames, kPassDepth, SweepFrom::Head);
            if (swept == SweepEnd::LoopEnded) break;
            if (swept == SweepEnd::Stalled)
                watch_start(watch, kPassAssigned, int(std::size(kPassAssigned)));
            before = mark_of(S);
        }
        const Head head = loop(S, 30, watch, CPOINTER < LEN(NEWSTRING));
        if (head == Head::End) break;
        if (head == Head::Repeats) {
            set_line(S, 30);
            report(S, ErrClass::Macro, "cycle");
            break;  // the line keeps the text it has now
        }
        let(S, 31, BEG_MACRO, AT(Subst{"&"}, NEWSTRING));
        if (test(S, 32, BEG_MACRO == 0)) let(S, 33, BEG_MACRO, LEN(NEWSTRING));
        let(S, 35, CPOINTER, BEG_MACRO);
        let(S, 36, LL, LEN(NEWSTRING));
        LoopWatch scan;
        watch_start(scan, kScanAssigned, int(std::size(kScanAssigned)));
        for (;;) {
            const Head h = loop(S, 37, scan, kScan);
            if (h == Head::End) break;
            if (h == Head::Repeats) {
                runaway(S, 37);
                break;
            }
            let(S, 38, CPOINTER, CPOINTER + 1);
            let(S, 39, LL, LEN(NEWSTRING));
        }
        let(S, 41, END_MACRO, CPOINTER);
        if (test(S, 42, BEG_MACRO < LEN(NEWSTRING))) {
            let(S, 43, MACRO, kWord);
            if (test(S, 45, END_MACRO < LEN(NEWSTRING))) {
                let(S, 46, TSTRING, kValue);
                let(S, 47, NEWSTRING, kJoin);
            } else {
                let(S, 49, NEWSTRING, kValue);
            }
        }
        let(S, 52, CPOINTER, BEG_MACRO);
        const Mark after = mark_of(S);
        if (!progress(before, after) && !watch.on)
            watch_start(watch, kPassAssigned, int(std::size(kPassAssigned)));
        before = after;
    }
}

}  // namespace

void MREPLACE(State& S) {
    params<STRING, NEWSTRING>(S, 27);
    // Statements 28 to 52 swept natively, where they provably run as the
    // statements do; the statements take over where the sweep ends.
    const SweepEnd swept = mreplace_sweep(S, kSweepNames, kPassDepth, SweepFrom::Start);
    if (swept != SweepEnd::LoopEnded) mreplace_statements(S, swept);
}

bool mreplace_intrinsic(State& S) {
    const SweepEnd swept = mreplace_sweep(S, kSweepNames, kPassDepth, SweepFrom::Call);
    if (swept == SweepEnd::NotRun) return false;
    if (swept != SweepEnd::LoopEnded) mreplace_statements(S, swept);
    return true;
}

}  // namespace korval
