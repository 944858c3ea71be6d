// The table reader: arbitrary table file bytes (header, descriptors,
// records), opened and driven by a list of moves, field reads, appends,
// replacements, emptying and reopening. Promises checked: a table that was
// only read keeps every byte; a changed table is complete after its close.
//
// Input: one byte n, then n operation bytes, then the table file.
#include <string>

#include "fuzz/support/fuzz.h"
#include "runtime/tables/tables.h"
#include "runtime/values/stack.h"

using namespace korval;

namespace {

Value number(double x) {
    Value v;
    set_n(v, x, 10, 0);
    return v;
}

// A Value for replacing a field, picked by `arg`: of each kind in turn.
Value replacement(int arg) {
    Value v;
    switch (arg % 4) {
        case 0:
            set_c(v, std::string(std::size_t(arg * 3), char('A' + arg)));
            break;
        case 1:
            set_n(v, (arg - 10) * 1234.5678, 10, 2);
            break;
        case 2:
            set_l(v, arg & 8);
            break;
        default:
            set_d(v, arg * 40000.0 - 1000.0);
            break;
    }
    return v;
}

void read_every_field(State& S) {
    WorkArea& a = S.tab.area[S.tab.current];
    if (!a.open) return;
    for (std::size_t i = 0; i < a.fields.size(); ++i) {
        if (!stack_reserve(S, 1)) return;
        tab_push_field(S, S.tab.current, int(i));
        drop(S);
    }
    (void)tab_eof(S), (void)tab_bof(S), (void)tab_recno(S), (void)tab_deleted(S);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::size_t nops = std::min<std::size_t>(data[0], size - 1);
    const std::uint8_t* ops = data + 1;
    std::string table(reinterpret_cast<const char*>(data + 1 + nops), size - 1 - nops);

    auto state = fuzz::fresh_state();
    State& S = *state;
    fuzz::write_file("T.DBF", table);
    Value name;
    set_c(name, "T");
    tab_open(S, name);
    bool changed = false;
    for (std::size_t i = 0; i < nops; ++i) {
        int op = ops[i] >> 5, arg = ops[i] & 31;
        WorkArea& a = S.tab.area[S.tab.current];
        switch (op) {
            case 0:
                tab_goto(S, number(arg - 4));
                break;
            case 1:
                tab_skip(S, number(arg - 16));
                break;
            case 2:
                tab_go_top(S);
                break;
            case 3:
                tab_go_bottom(S);
                break;
            case 4:
                read_every_field(S);
                (void)tab_fieldname(S, arg - 2);
                break;
            case 5:
                if (a.open) changed = true;
                tab_append_blank(S);
                if (a.open && !a.fields.empty())
                    tab_replace_field(S, S.tab.current, int(std::size_t(arg) % a.fields.size()),
                                      replacement(arg));
                break;
            case 6:
                if (a.open) changed = true;
                tab_zap(S);
                break;
            default:
                tab_close(S);
                tab_open(S, name);
                break;
        }
    }
    fuzz::finish(S);
    std::string after = fuzz::read_file("T.DBF");
    if (changed)
        fuzz::check_complete_table(after, "a changed table is complete after its close");
    else
        fuzz::check(after == table, "a table only read keeps every byte");
    return 0;
}
