// The memo reader: a table whose memo field holds block numbers taken from
// the input, over memo file bytes from the input. Every memo text is read
// (as a field, and through an expression); the memo file is never changed.
//
// Input: one byte n (records, at most 16), n block fields of 10 bytes each,
// then the memo file.
#include <string>

#include "fuzz/support/fuzz.h"
#include "runtime/macro/macro.h"
#include "runtime/tables/tables.h"
#include "runtime/values/stack.h"

using namespace korval;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string_view in(reinterpret_cast<const char*>(data), size);
    std::size_t n = std::min<std::size_t>(std::uint8_t(in[0]) % 17, (size - 1) / 10);
    std::string records;
    for (std::size_t i = 0; i < n; ++i) {
        records += ' ';
        records += in.substr(1 + 10 * i, 10);
        records += "N" + std::to_string(i % 10);
    }
    std::string memo(in.substr(1 + 10 * n));
    const fuzz::FieldDesc fields[] = {{"NOTES", 'M', 10, 0}, {"TAG", 'C', 2, 0}};
    std::string table = fuzz::table_file(fields, 2, records, std::uint32_t(n), 0x83);

    auto state = fuzz::fresh_state();
    State& S = *state;
    fuzz::write_file("M.DBF", table);
    fuzz::write_file("M.DBT", memo);
    Value name;
    set_c(name, "M");
    tab_open(S, name);
    for (; !tab_eof(S);) {
        if (stack_reserve(S, 1)) {
            tab_push_field(S, S.tab.current, 0);
            fuzz::check(peek(S).kind == Kind::M, "a memo field reads as memo text");
            fuzz::check(peek(S).text.find('\0') == std::string::npos, "texts hold no NUL");
            fuzz::check(peek(S).text.size() <= kMaxText, "texts fit the longest Value");
            drop(S);
        }
        if (stack_reserve(S, 1)) {
            set_c(push(S), "LEN(TRIM(NOTES)) + LEN(M->TAG) + AT('x', NOTES)");
            mac_evaluate(S);
            drop(S);
        }
        Value one;
        set_n(one, 1, 10, 0);
        tab_skip(S, one);
    }
    fuzz::finish(S);
    fuzz::check(fuzz::read_file("M.DBT") == memo, "the memo file is never changed");
    fuzz::check(fuzz::read_file("M.DBF") == table, "a table only read keeps every byte");
    return 0;
}
