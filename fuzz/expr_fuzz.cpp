// The expression translator and evaluator: arbitrary text evaluated,
// passed as an argument, or used as an assignment target, over a small
// table (one field of each type, a memo file) and a few memory variables,
// with the procedures MREPLACE and WORDWRAP callable. Every report is
// answered I. Promises checked: each operation leaves exactly the Values it
// promises on the value stack, and texts stay within their bounds.
//
// Input: one byte choosing the operation, then the text.
#include <string>

#include "app/wordnew.h"
#include "fuzz/support/fuzz.h"
#include "runtime/macro/macro.h"
#include "runtime/tables/tables.h"
#include "runtime/values/memvar.h"
#include "runtime/values/stack.h"

using namespace korval;

namespace {

void setup_files() {
    static bool done = false;
    if (done) return;
    done = true;
    fuzz::enter_work_dir();
    std::string memo(512, '\0');
    memo += "a memo text &NAME\x1A";
    memo.resize(1024, '\0');
    memo += "second\r\nmemo";
    fuzz::write_file("E.DBT", memo);
    register_procedure("MREPLACE", MREPLACE, mreplace_intrinsic);
    register_procedure("WORDWRAP", WORDWRAP, wordwrap_intrinsic);
}

// The table E: one field of each type, three records (one marked deleted).
void write_table() {
    const fuzz::FieldDesc f[] = {{"NAME", 'C', 10, 0}, {"QTY", 'N', 5, 0}, {"PRICE", 'N', 8, 2},
                                 {"PAID", 'L', 1, 0},  {"DUE", 'D', 8, 0}, {"NOTES", 'M', 10, 0}};
    const char* rows[3][6] = {{"John", "    3", "   12.50", "T", "19860306", "         1"},
                              {"AT&T", "   -7", "  -99.99", "F", "20991231", "         0"},
                              {"&NAME", "99999", "9999.9y ", "y", "    ****", "         2"}};
    std::string recs;
    for (int r = 0; r < 3; ++r) {
        recs += r == 2 ? '*' : ' ';
        for (int i = 0; i < 6; ++i) {
            std::string cell = rows[r][i];
            cell.resize(std::size_t(f[i].length), ' ');
            recs += cell;
        }
    }
    fuzz::write_file("E.DBF", fuzz::table_file(f, 6, recs, 3, 0x83));
}

void let(State& S, const char* name, std::string_view text) {
    set_c(push(S), text);
    assign(S, Name(name));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 2048) return 0;
    setup_files();
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    write_table();
    auto state = fuzz::fresh_state();
    State& S = *state;
    Value v;
    set_c(v, "E");
    tab_open(S, v);
    if (data[0] & 0x10) {
        set_n(v, data[0] & 3, 10, 0);
        tab_goto(S, v);
    }
    let(S, "LINE_NO", "7");
    let(S, "X", "AB");
    let(S, "AMP", "&X");
    let(S, "SELF", "&SELF");
    let(S, "BLANK", "   ");
    set_n(push(S), 5, 10, 0);
    assign(S, Name("N"));
    set_l(push(S), true);
    assign(S, Name("T"));
    set_d(push(S), 31000);
    assign(S, Name("D"));

    int sp = S.stack.sp;
    set_c(push(S), text);
    switch (data[0] % 3) {
        case 0:
            mac_evaluate(S);
            fuzz::check(S.stack.sp == sp + 1, "evaluation leaves one Value");
            if (is_text(peek(S)))
                fuzz::check(peek(S).text.size() <= kMaxText, "texts fit the longest Value");
            drop(S);
            break;
        case 1:
            mac_argument(S);
            fuzz::check(S.stack.sp == sp + 1, "an argument is one Value or reference");
            drop(S);
            break;
        default: {
            Target t = mac_target(S);
            fuzz::check(S.stack.sp == sp, "resolving a target takes its text");
            set_c(push(S), "assigned");
            assign_target(S, t);
            fuzz::check(S.stack.sp == sp, "an assignment takes its Value");
            break;
        }
    }
    fuzz::finish(S);
    return 0;
}
