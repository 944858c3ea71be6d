// The procedure file WORDNEW. Its line numbers number the statements:
// MREPLACE is statements 27 to 56, WORDWRAP statements 11 to 23.
#include "app/wordnew.h"

#include "runtime/system/report.h"
#include "runtime/values/stmt.h"

namespace korval {

using namespace stmt;

namespace {
constexpr Var STRING{"STRING"}, NEWSTRING{"NEWSTRING"}, CPOINTER{"CPOINTER"};
constexpr Var BEG_MACRO{"BEG_MACRO"}, END_MACRO{"END_MACRO"}, LL{"LL"}, MACRO{"MACRO"};
constexpr Var TSTRING{"TSTRING"};
constexpr Var LM{"LM"}, RM{"RM"}, REMAINS{"REMAINS"}, LENGTH{"LENGTH"}, PLACE{"PLACE"};

// The text a procedure's own variable holds (through its reference), for
// the guards below; -1 length when it holds no text.
const std::string* memvar_text(State& S, const Name& n) {
    int i = mv_find(S, n);
    if (i < 0 || !is_text(S.mv.e[i].val)) return nullptr;
    return &S.mv.e[i].val.text;
}
std::size_t first_amp(const std::string* t) {
    std::size_t p = t ? t->find('&') : std::string::npos;
    return p == std::string::npos ? 0 : p + 1;
}

// A loop that goes on without its variables moving (a field of the data
// table shadows one of them, so reads never see the assignments) is told to
// the user and ended, instead of running for ever.
void runaway(State& S, int line) {
    set_line(S, line);
    report(S, ErrClass::System, "runaway loop");
}
}  // namespace

void MREPLACE(State& S) {
    params(S, 27, STRING, NEWSTRING);
    let(S, 28, NEWSTRING, TRIM(STRING));
    let(S, 29, CPOINTER, 1);
    int stalled = 0;
    while (loop(S, 30, CPOINTER < LEN(NEWSTRING))) {
        const std::string* before = memvar_text(S, NEWSTRING.name);
        std::size_t amp_before = first_amp(before), len_before = before ? before->size() : 0;

        let(S, 31, BEG_MACRO, AT(Subst{"&"}, NEWSTRING));
        if (test(S, 32, BEG_MACRO == 0)) let(S, 33, BEG_MACRO, LEN(NEWSTRING));
        let(S, 35, CPOINTER, BEG_MACRO);
        let(S, 36, LL, LEN(NEWSTRING));
        // The scan moves CPOINTER one place per pass; it cannot take more
        // passes than the text has characters.
        std::size_t scan = 0, scan_limit = len_before + 1;
        while (loop(S, 37, SUBSTR(NEWSTRING, CPOINTER, 1) != " " && CPOINTER < LL)) {
            if (++scan > scan_limit) {
                runaway(S, 37);
                break;
            }
            let(S, 38, CPOINTER, CPOINTER + 1);
            let(S, 39, LL, LEN(NEWSTRING));
        }
        let(S, 41, END_MACRO, CPOINTER);
        if (test(S, 42, BEG_MACRO < LEN(NEWSTRING))) {
            let(S, 43, MACRO, SUBSTR(NEWSTRING, BEG_MACRO + 1, END_MACRO - BEG_MACRO));
            if (test(S, 45, END_MACRO < LEN(NEWSTRING))) {
                let(S, 46, TSTRING, SUBSTR(NEWSTRING, 1, BEG_MACRO - 1) + TRIM(Macro{"&MACRO"}));
                let(S, 47, NEWSTRING, TSTRING + SUBSTR(NEWSTRING, END_MACRO));
            } else {
                let(S, 49, NEWSTRING, SUBSTR(NEWSTRING, 1, BEG_MACRO - 1) + TRIM(Macro{"&MACRO"}));
            }
        }
        let(S, 52, CPOINTER, BEG_MACRO);

        // A pass makes progress when the first & moved on or went away, or
        // the text got shorter.
        const std::string* after = memvar_text(S, NEWSTRING.name);
        std::size_t amp_after = first_amp(after), len_after = after ? after->size() : 0;
        bool progress = amp_after == 0 || amp_after > amp_before || len_after < len_before;
        stalled = progress ? 0 : stalled + 1;
        if (stalled >= kMacroPassesWithoutProgress) {
            set_line(S, 30);
            report(S, ErrClass::Macro, "cycle");
            break;  // the line keeps the text it has now
        }
    }
}

void WORDWRAP(State& S) {
    params(S, 11, STRING, LM, RM, REMAINS);
    let(S, 12, REMAINS, TRIM(STRING));
    let(S, 13, LENGTH, LEN(REMAINS));
    // Margins without room for text (reported once before the letters
    // print): each running text is printed whole on a line of its own.
    if (test(S, 14, RM - LM < 1)) {
        if (test(S, 14, LENGTH > 0)) out(S, 19, SPACE(LM) + REMAINS);
        let(S, 20, REMAINS, "");
        return;
    }
    while (loop(S, 14, LENGTH > RM - LM)) {
        const std::string* before = memvar_text(S, REMAINS.name);
        std::size_t len_before = before ? before->size() : 0;

        let(S, 15, PLACE, RM - LM);
        std::size_t search = 0;
        while (loop(S, 16, SUBSTR(REMAINS, PLACE, 1) != " " && PLACE > 0)) {
            if (++search > std::size_t(kMaxText) + 1) {
                runaway(S, 16);
                return;
            }
            let(S, 17, PLACE, PLACE - 1);
        }
        if (test(S, 19, PLACE < 1)) {
            // A word longer than the line: split at the width; nothing is
            // lost. A blank right after the split is the break, as at any
            // other break, and goes on neither line.
            out(S, 19, SPACE(LM) + SUBSTR(REMAINS, 1, RM - LM));
            if (test(S, 20, SUBSTR(REMAINS, RM - LM + 1, 1) == " "))
                let(S, 20, REMAINS, SUBSTR(REMAINS, RM - LM + 2));
            else
                let(S, 20, REMAINS, SUBSTR(REMAINS, RM - LM + 1));
        } else {
            out(S, 19, SPACE(LM) + SUBSTR(REMAINS, 1, PLACE - 1));
            let(S, 20, REMAINS, SUBSTR(REMAINS, PLACE + 1));
        }
        let(S, 21, LENGTH, LEN(REMAINS));

        // Each pass prints the front of the running text, so it must get
        // shorter.
        const std::string* after = memvar_text(S, REMAINS.name);
        if (!after || after->size() >= len_before) {
            runaway(S, 14);
            return;
        }
    }
}

}  // namespace korval
