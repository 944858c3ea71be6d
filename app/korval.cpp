// The main procedure KORVAL: the start-up dialogue, loading the letter into
// the work table, and the merge and print loop. Statement numbers are the
// line numbers that error reports show.
#include "app/korval.h"

#include "app/names.h"
#include "app/wordnew.h"
#include "runtime/stmt/stmt.h"

namespace korval {

using namespace stmt;

namespace {
constexpr Var LETTER = kNames("LETTER"), SELECTION = kNames("SELECTION");
constexpr Var DATAFILE = kNames("DATAFILE"), LEFTMARGIN = kNames("LEFTMARGIN");
constexpr Var RIGHMARGIN = kNames("RIGHMARGIN"), FORMSIZE = kNames("FORMSIZE");
constexpr Var LINE_NO = kNames("LINE_NO"), DIGIT = kNames("DIGIT"), REMAINS = kNames("REMAINS");
constexpr Var TEMP_LINE = kNames("TEMP_LINE"), TEXT = kNames("TEXT");
constexpr Name MREPLACE_{"MREPLACE"}, WORDWRAP_{"WORDWRAP"};

// The next letter line's number, n = &LINE_NO + 1, its count of digits and
// its text of DIGIT digits (statements 37 and 38, 56 and 57); whether the
// letter has lines left (55); whether a record is printed (48) and whether
// text is left to print after its letter (61). (Constants, which the
// statements take as `fixed`, so that they are built knowing what these
// are made of.)
constexpr auto kNext = macro("&LINE_NO", LINE_NO) + 1;
constexpr auto kDigits = LEN(LTRIM(STR(kNext)));
constexpr auto kNextText = STR(kNext, DIGIT);
constexpr auto kLinesLeft = VAL(LINE_NO) < FORMSIZE;
constexpr auto kSelected = macro("&SELECTION", SELECTION) && !EOF_();
constexpr auto kCarried = LEN(TRIM(REMAINS)) > 0;
// The letter line MREPLACE is given: the variable that line's number names.
constexpr MacroArg kLine = macro_arg("LINE_&LINE_NO", LINE_NO);
// The running text WORDWRAP is given: what was carried, and the line.
constexpr auto kRunning = REMAINS + TEMP_LINE;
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
        let(S, 37, DIGIT, fixed<kDigits>);
        let(S, 38, LINE_NO, fixed<kNextText>);
        let_target(S, 39, "LINE_&LINE_NO", TEXT);
        skip(S, 40, 1);
    }

    // Statements 45 to 66: the merge and print loop.
    use(S, 45, Subst{"&DATAFILE"});
    go_top(S, 46);
    long letters = 0;
    while (loop(S, 48, fixed<kSelected>)) {
        host_progress(S.host, tab_recno(S), tab_reccount(S), letters++);
        let(S, 49, LINE_NO, "0");
        let(S, 51, REMAINS, "");
        let(S, 53, TEMP_LINE, "");
        while (loop(S, 55, fixed<kLinesLeft>)) {
            let(S, 56, DIGIT, fixed<kDigits>);
            let(S, 57, LINE_NO, fixed<kNextText>);
            call_proc(S, 58, MREPLACE_, kLine, TEMP_LINE);
            call_proc(S, 59, WORDWRAP_, kRunning, LEFTMARGIN, RIGHMARGIN, REMAINS);
        }
        if (test(S, 61, fixed<kCarried>)) out(S, 62, SPACE(LEFTMARGIN) + REMAINS);
        eject(S, 64);
        skip(S, 65, 1);
    }
}

void register_merge_procedures() {
    register_procedure("KORVAL", KORVAL);
    register_procedure("MREPLACE", MREPLACE, mreplace_intrinsic);
    register_procedure("WORDWRAP", WORDWRAP, wordwrap_intrinsic);
}

}  // namespace korval
