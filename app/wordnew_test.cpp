// WORDWRAP called with every shape of argument the call can have (a Value
// or a reference for each parameter, one variable passed twice, margins that
// are no whole numbers) and with the caller's own LENGTH and PLACE visible
// or not: the intrinsic taken at the call must leave the printer, the
// screen, the caller's variables and the tables exactly as the statements
// do (--plain).
#include "app/wordnew.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/console/console.h"
#include "runtime/values/memvar.h"
#include "runtime/values/stack.h"
#include "tests/support/harness.h"
#include "tests/support/values.h"

namespace korval {
namespace {

// One argument: a Value, or a reference to the caller's variable `ref`.
struct Arg {
    const char* ref = nullptr;
    Value value = {};
};

struct Case {
    const char* what;
    std::vector<std::pair<const char*, Value>> vars;  // the caller's variables
    std::vector<Arg> args;
};

struct Outcome {
    std::string printed, screen, vars;
    int used = 0, sp = 0;
};

// Calls procedure `proc` of WORDNEW with the case's arguments, the caller's
// variables made first, the shortcuts on or (`plain`) off.
Outcome run_proc(const Case& c, const char* proc, bool plain) {
    test::Harness h(std::string(40, 'I'));  // answers for the reports
    State& S = h.S;
    S.fast_paths = !plain;
    register_procedure("WORDWRAP", WORDWRAP, wordwrap_intrinsic);
    register_procedure("MREPLACE", MREPLACE, mreplace_intrinsic);
    con_echo_on(S);
    for (const auto& [name, v] : c.vars) {
        push(S) = v;
        assign(S, Name(name));
    }
    for (const Arg& a : c.args) {
        if (a.ref)
            push_reference(S, Name(a.ref));
        else
            push(S) = a.value;
    }
    call_procedure(S, Name(proc), int(c.args.size()));
    Outcome o;
    for (const auto& [name, v] : c.vars) {
        const int i = mv_find(S, Name(name));
        o.vars += std::string(name) + "=" + (i < 0 ? "none" : test::show(S.mv.e[i].val)) + " ";
    }
    for (const char* own : {"STRING", "LM", "RM", "REMAINS", "LENGTH", "PLACE", "NEWSTRING",
                            "CPOINTER", "BEG_MACRO", "LL", "END_MACRO", "MACRO", "TSTRING"})
        if (mv_find(S, Name(own)) >= 0) o.vars += std::string(own) + " left ";
    o.used = S.mv.used;
    o.sp = S.stack.sp;
    o.printed = h.printed();
    o.screen = h.screen_stream();
    return o;
}

TEST(WordwrapCall, TheIntrinsicDoesWhatTheStatementsDo) {
    using test::num;
    using test::text;
    const Value words = text("the quick brown fox jumps over the lazy dog again  ");
    const std::vector<std::pair<const char*, Value>> margins = {
        {"L", num(2)}, {"R", num(14)}, {"REM", text("")}};
    std::vector<Case> cases = {
        {"the usual call", margins, {{nullptr, words}, {"L"}, {"R"}, {"REM"}}},
        {"margins as Values",
         {{"REM", text("x")}},
         {{nullptr, words}, {nullptr, num(0)}, {nullptr, num(9)}, {"REM"}}},
        {"REMAINS as a Value", margins, {{nullptr, words}, {"L"}, {"R"}, {nullptr, text("")}}},
        {"STRING by reference",
         {{"S", words}, {"L", num(1)}, {"R", num(11)}, {"REM", text("")}},
         {{"S"}, {"L"}, {"R"}, {"REM"}}},
        {"STRING and REMAINS one variable",
         {{"S", words}, {"L", num(1)}, {"R", num(11)}},
         {{"S"}, {"L"}, {"R"}, {"S"}}},
        {"LM and REMAINS one variable", margins, {{nullptr, words}, {"L"}, {"R"}, {"L"}}},
        {"LM and RM one variable",
         {{"M", num(5)}, {"REM", text("")}},
         {{nullptr, words}, {"M"}, {"M"}, {"REM"}}},
        {"the caller's LENGTH and PLACE",
         {{"L", num(2)},
          {"R", num(14)},
          {"REM", text("")},
          {"LENGTH", num(-1)},
          {"PLACE", text("p")}},
         {{nullptr, words}, {"L"}, {"R"}, {"REM"}}},
        {"the caller's PLACE passed as REMAINS",
         {{"L", num(2)}, {"R", num(14)}, {"PLACE", text("")}},
         {{nullptr, words}, {"L"}, {"R"}, {"PLACE"}}},
        {"the caller's LENGTH passed as LM",
         {{"LENGTH", num(3)}, {"R", num(14)}, {"REM", text("")}},
         {{nullptr, words}, {"LENGTH"}, {"R"}, {"REM"}}},
        {"a margin with decimals",
         {{"L", num(2.5, 10, 1)}, {"R", num(14)}, {"REM", text("")}, {"PLACE", num(0)}},
         {{nullptr, words}, {"L"}, {"R"}, {"REM"}}},
        {"decimals that are whole",
         {{"L", num(2, 10, 2)}, {"R", num(14, 10, 1)}, {"REM", text("")}, {"PLACE", num(0)}},
         {{nullptr, words}, {"L"}, {"R"}, {"REM"}}},
        {"a memo Value",
         margins,
         {{nullptr, test::memo("memo text to be cut here")}, {"L"}, {"R"}, {"REM"}}},
        {"three arguments", margins, {{nullptr, words}, {"L"}, {"R"}}},
        {"five arguments", margins, {{nullptr, words}, {"L"}, {"R"}, {"REM"}, {"L"}}},
        {"a word longer than the line",
         margins,
         {{nullptr, text("abcdefghijklmnopqrstuvwxyz tail")}, {"L"}, {"R"}, {"REM"}}},
    };
    for (const Case& c : cases) {
        const Outcome fast = run_proc(c, "WORDWRAP", false), plain = run_proc(c, "WORDWRAP", true);
        EXPECT_EQ(fast.printed, plain.printed) << c.what;
        EXPECT_EQ(fast.screen, plain.screen) << c.what;
        EXPECT_EQ(fast.vars, plain.vars) << c.what;
        EXPECT_EQ(fast.used, plain.used) << c.what;
        EXPECT_EQ(fast.sp, plain.sp) << c.what;
        EXPECT_NE(plain.screen, "") << c.what;
    }
}

// MREPLACE called with every shape of argument (the line as a Value or by
// reference, NEWSTRING a variable or a Value, one variable for both), with
// the caller's own variables of MREPLACE's names visible, and with macros
// that read the parameters, the procedure's own variables or their caller:
// the sweep taken at the call binds the parameters where the statements
// would have them, and leaves everything as the statements do.
TEST(MreplaceCall, TheIntrinsicDoesWhatTheStatementsDo) {
    using test::num;
    using test::text;
    const std::vector<std::pair<const char*, Value>> vars = {
        {"X", text("ex")}, {"N", num(12)}, {"OUT", text("old")}};
    const std::vector<std::pair<const char*, Value>> with_own = {
        {"X", text("ex")},      {"OUT", text("")},    {"CPOINTER", num(99)},
        {"TSTRING", text("t")}, {"MACRO", text("m")}, {"LL", text("ll")}};
    std::vector<Case> cases;
    for (const char* line :
         {"Hi &X there", "no macro here  ", "&X", "a &X &STR(N) b", "&X&X and &TRIM(X)+'!'",
          "says &STRING", "shows &NEWSTRING end", "at &STR(CPOINTER) and &TSTRING",
          "in &PROCNAME() &STR(PROCLINE())", "&TYPE('STRING')+TYPE('NEWSTRING')+TYPE('LL')",
          "undefined &NOSUCH here", "&", ""}) {
        const std::string what = line;
        cases.push_back({nullptr, vars, {{nullptr, text(line)}, {"OUT"}}});
        cases.push_back({nullptr, with_own, {{nullptr, text(line)}, {"OUT"}}});
        cases.push_back({nullptr, vars, {{nullptr, text(line)}, {nullptr, text("v")}}});
        std::vector<std::pair<const char*, Value>> by_ref = vars;
        by_ref.push_back({"L", text(line)});
        cases.push_back({nullptr, by_ref, {{"L"}, {"OUT"}}});
        cases.push_back({nullptr, by_ref, {{"L"}, {"L"}}});
        cases.push_back({nullptr, vars, {{nullptr, text(line)}}});
    }
    for (const Case& c : cases) {
        const Outcome fast = run_proc(c, "MREPLACE", false), plain = run_proc(c, "MREPLACE", true);
        const std::string what = test::show(c.args[0].ref ? Value{} : c.args[0].value) + " " +
                                 std::to_string(c.args.size()) + " args" +
                                 (c.vars.size() > 3 ? " with own" : "");
        EXPECT_EQ(fast.screen, plain.screen) << what;
        EXPECT_EQ(fast.vars, plain.vars) << what;
        EXPECT_EQ(fast.used, plain.used) << what;
        EXPECT_EQ(fast.sp, plain.sp) << what;
    }
}

}  // namespace
}  // namespace korval
