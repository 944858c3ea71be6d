// Macro substitution: an arbitrary text substituted over memory variables
// whose texts also come from the input, next to fixed ones that lead back
// to themselves, hold numbers or are long. Promises checked: the result is
// a character text no longer than the longest Value and without NUL, a
// text without '&' is left as it is, and the variables are not changed.
//
// Input: the text, then up to four texts separated by NUL bytes: the
// values of A, B, LONGNAME12 and X.
#include <string>

#include "fuzz/support/fuzz.h"
#include "runtime/macro/macro.h"
#include "runtime/values/memvar.h"
#include "runtime/values/stack.h"

using namespace korval;

namespace {
void let(State& S, const char* name, std::string_view text) {
    set_c(push(S), text);
    assign(S, Name(name));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    fuzz::Pieces p = fuzz::split(in, std::string_view("\0", 1), 5);
    auto state = fuzz::fresh_state();
    State& S = *state;
    let(S, "A", p.part[1]);
    let(S, "B", p.part[2]);
    let(S, "LONGNAME12", p.part[3]);
    std::string x(p.part[4]);
    std::erase(x, '\0');  // the last piece takes the rest, separators included
    let(S, "X", x);
    let(S, "SELF", "&SELF");
    let(S, "P", "&Q.&Q");
    let(S, "Q", "x&P");
    let(S, "WIDE", std::string(40000, 'w'));
    let(S, "TWICE", "&WIDE&WIDE");
    set_n(push(S), 5, 10, 0);
    assign(S, Name("N"));

    int sp = S.stack.sp;
    set_c(push(S), p.part[0]);
    mac_substitute(S);
    fuzz::check(S.stack.sp == sp + 1, "substitution leaves one Value");
    const Value& r = peek(S);
    fuzz::check(r.kind == Kind::C, "the result is character text");
    fuzz::check(r.text.size() <= kMaxText, "the result fits the longest Value");
    fuzz::check(r.text.find('\0') == std::string::npos, "texts hold no NUL");
    if (p.part[0].find('&') == std::string_view::npos)
        fuzz::check(r.text == p.part[0], "a text without & is unchanged");
    drop(S);
    int a = mv_find(S, Name("A"));
    fuzz::check(a >= 0 && S.mv.e[a].val.text == p.part[1], "variables are not changed");
    fuzz::finish(S);
    return 0;
}
