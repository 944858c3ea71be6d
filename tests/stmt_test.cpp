// The statement language: the stack depth of an expression comes from its
// type, and a statement run on a stack without that room is reported, not
// overrun.
#include "runtime/stmt/stmt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/values/value.h"
#include "tests/support/dbf.h"
#include "tests/support/harness.h"
#include "tests/support/reports.h"
#include "tests/support/values.h"

namespace korval {
namespace {

using namespace stmt;
constexpr Var A{"A"}, B{"B"}, C{"C"};

// The depth of an expression, from its type alone.
#define DEPTH(e) depth_of<decltype(e)>()
static_assert(DEPTH(A) == 1);
static_assert(DEPTH(A + 1) == 2);
static_assert(DEPTH(A + (B + C)) == 3);
static_assert(DEPTH(SUBSTR(A, B + 1, C)) == 3);
static_assert(DEPTH(SUBSTR(A, 1, B + C * 2)) == 5);
static_assert(DEPTH(LEN(TRIM(A)) > 0) == 2);
static_assert(deepest<decltype(A), decltype(A + 1), decltype(SUBSTR(A, B, C))>() == 3);

// Evaluating an expression never takes more of the stack than its depth.
TEST(Statements, EvaluationStaysWithinTheDepthOfItsType) {
    test::Harness h("I");
    State& S = h.S;
    set_c(push(S), "abcdef");
    assign(S, A.name);
    set_int(push(S), 2);
    assign(S, B.name);
    set_int(push(S), 3);
    assign(S, C.name);
    const auto e = SUBSTR(A, 1, B + C * 2) + TRIM(A);
    // Fill the stack so that exactly the depth is left.
    const int fill = kMaxPending - depth_of(e);
    for (int i = 0; i < fill; ++i) set_int(push(S), i);
    ASSERT_TRUE(room_for(S, depth_of(e)));
    ASSERT_TRUE(eval(S, e));
    EXPECT_EQ(S.stack.sp, fill + 1);
    EXPECT_EQ(peek(S).text, "abcdefabcdef");
    EXPECT_EQ(h.screen_stream().find("stack fault"), std::string::npos);
    // One more pending Value: the statement is refused with the report.
    drop(S);
    set_int(push(S), 0);
    set_int(push(S), 0);
    EXPECT_FALSE(eval(S, e));
    EXPECT_NE(h.screen_stream().find("System error stack fault"), std::string::npos);
}

// NAME = NAME stores what pushing the source and assigning it stores, with
// the shortcuts on and off: a variable's Value (a memo text as character
// text, a long text shared), the field of the current work area where one
// has the name, Undefined reported and U stored for a name without a
// Value, a new variable for a target without one, and a variable onto
// itself.
TEST(Statements, ANameAssignedToAnotherStoresWhatThePushWouldGive) {
    constexpr Var NAME{"NAME"}, MEMO{"MEMO"}, LONG{"LONG"}, NUM{"NUM"}, NONE{"NONE"};
    constexpr Var EMPTY{"EMPTY"}, FRESH{"FRESH"};
    const struct {
        Var target, source;
    } cases[] = {
        {A, LONG}, {A, MEMO},    {A, NUM},  {A, NAME}, {A, NONE}, {B, EMPTY},
        {A, A},    {FRESH, NUM}, {B, LONG}, {LONG, B}, {C, NAME}, {A, C},
    };
    std::vector<std::string> seen[2];
    for (bool fast : {true, false}) {
        test::Harness h(std::string(40, 'I'));
        State& S = h.S;
        S.fast_paths = fast;
        test::open_table(S, h.write_file("F.DBF", test::make_dbf({{"NAME", 'C', 8}}, {{"field"}})));
        const auto set = [&](const Var& v, const Value& x) {
            push_copy(S, x);
            assign(S, v.name);
        };
        set(A, test::text("a"));
        set(B, test::text("b"));
        set(C, test::text("c"));
        set(NAME, test::text("memory"));
        set(LONG, test::text(std::string(300, 'x')));
        set(NUM, test::num(7, 10, 0));
        set(EMPTY, Value{});
        set(MEMO, test::text("memo text"));
        S.mv.e[mv_find(S, MEMO.name)].val.kind = Kind::M;  // as a parameter bound to a memo field
        std::size_t from = 0;
        for (const auto& c : cases) {
            const int sp = S.stack.sp;
            let(S, 9, c.target, c.source);
            EXPECT_EQ(S.stack.sp, sp);
            const int i = mv_find(S, c.target.name);
            const std::string screen = h.screen_stream();
            seen[fast].push_back(std::string(c.target.name.view()) + "=" +
                                 std::string(c.source.name.view()) + ": " +
                                 (i < 0 ? "none" : test::show(S.mv.e[i].val)) + " " +
                                 test::reports_of(screen.substr(from)));
            from = screen.size();
        }
    }
    ASSERT_EQ(seen[0], seen[1]);
    const std::vector<std::string> want = {
        "A=LONG: C'" + std::string(300, 'x') + "' ",
        "A=MEMO: C'memo text' ",
        "A=NUM: N(7 w10 d0) ",
        "A=NAME: C'field   ' ",
        "A=NONE: U Undefined NONE",
        "B=EMPTY: U Undefined EMPTY",
        "A=A: U Undefined A",
        "FRESH=NUM: N(7 w10 d0) ",
        "B=LONG: C'" + std::string(300, 'x') + "' ",
        "LONG=B: C'" + std::string(300, 'x') + "' ",
        "C=NAME: C'field   ' ",
        "A=C: C'field   ' ",
    };
    EXPECT_EQ(seen[1], want);
}

// A procedure that keeps its one argument in TAKEN.
void TAKE_ARG(State& S) {
    const Name p[] = {"P"};
    bind_parameters(S, p, 1);
    read_name(S, Name("P"));
    assign(S, Name("TAKEN"));
}

// A procedure with a variable of its own, LINE_5, that passes the variable
// the text "LINE_&DIG" names on to TAKE_ARG.
void OWN_LINE(State& S) {
    set_c(push(S), "own five");
    assign(S, Name("LINE_5"));
    call_proc(S, 3, Name("TAKE_ARG"), MacroArg{"LINE_&DIG"});
}

// A korval with a table open in the current work area (fields NAME and
// AMT, also the names of memory variables) and variables of every kind the
// statements below read.
struct Worked {
    test::Harness h{std::string(200, 'I')};
    State& S = h.S;
    std::size_t seen = 0;
    std::vector<std::string> out;

    explicit Worked(bool fast) {
        S.fast_paths = fast;
        test::open_table(
            S, h.write_file("F.DBF", test::make_dbf({{"NAME", 'C', 8}, {"AMT", 'N', 6, 2}},
                                                    {{"field", "12.50"}})));
        set("N", test::num(41, 10, 0));
        set("F", test::num(1.25, 10, 2));
        set("BIG", test::num(2e9, 10, 0));
        set("NEG", test::num(-7, 10, 0));
        set("ZERO", test::num(0, 10, 0));
        set("NINES", test::num(999999999, 10, 0));
        set("LOW", test::num(-99999999, 10, 0));
        set("NARROW", test::num(-12345, 3, 0));
        set("DIG", test::text("7"));
        set("DIG9", test::text("123456789"));
        set("DIG10", test::text("1234567890"));
        set("PAD", test::text(" 12"));
        set("T", test::text("  some text  "));
        set("LONG", test::text(std::string(40, ' ') + std::string(30, 'y') + "   "));
        set("EMPTY", test::text(""));
        set("UV", Value{});
        set("NAME", test::text("memory"));
        set("AMT", test::num(3, 10, 0));
        set("R", test::text("before"));
        set("MEMO", test::text("  memo  "));
        set("HUGE", test::text(std::string(40000, 'h')));
        set("TAKEN", test::text("nothing yet"));  // visible to the procedure that sets it
        S.mv.e[mv_find(S, Name("MEMO"))].val.kind =
            Kind::M;  // as a parameter bound to a memo field
    }
    void set(const char* name, const Value& v) {
        push_copy(S, v);
        assign(S, Name(name));
    }
    std::string reports() {
        const std::string screen = h.screen_stream();
        std::string r = test::reports_of(screen.substr(seen));
        seen = screen.size();
        return r;
    }
    // R = e for each e, then what R holds and the reports.
    template <class... E>
    void lets(const E&... e) {
        constexpr Var R{"R"};
        (
            [&] {
                const int sp = S.stack.sp;
                let(S, 9, R, e);
                EXPECT_EQ(S.stack.sp, sp);
                out.push_back(test::show(S.mv.e[mv_find(S, R.name)].val) + " " + reports());
            }(),
            ...);
    }
    // IF e for each e: the answer and the reports.
    template <class... E>
    void tests(const E&... e) {
        (
            [&] {
                const int sp = S.stack.sp;
                const bool t = stmt::test(S, 9, e);
                EXPECT_EQ(S.stack.sp, sp);
                out.push_back(std::string(t ? ".T. " : ".F. ") + reports());
            }(),
            ...);
    }
};

// Statements whose Value can be worked out at the statement (numbers added
// and compared, LEN, VAL, STR, TRIM and LTRIM of the usual kinds) store and
// test exactly what running their expressions gives, with the shortcuts on
// and off: for every kind of operand, fields that hide variables, names
// without a Value, numbers and widths the short forms do not take, and a
// target that has no variable yet or is read by its own expression.
// A text that comes out as one name passes that name's variable, however
// often the same text comes again: under another text around the &, after
// the variable is made or released, after the symbols of names without a
// variable are taken back (and given to other names), and for texts cut to
// the significant characters of a name.
TEST(Statements, ANameMadeByAMacroArgumentIsTheOneItsTextMakesNow) {
    std::vector<std::string> seen[2];
    for (bool fast : {false, true}) {
        Worked w(fast);
        register_procedure("TAKE_ARG", TAKE_ARG);
        register_procedure("OWN_LINE", OWN_LINE);
        w.set("LINE_7", test::text("line seven"));
        w.set("LINE_12345", test::text("cut"));
        // (what to do first: a variable to set, its text; then DIG and the
        // macro text the argument is)
        struct Step {
            const char* set;
            const char* to;
            const char* dig;
            int macro;  // 0: LINE_&DIG, 1: ROW_&DIG, 2: OWN_LINE, 3: symbols taken back first
        };
        const Step steps[] = {
            {nullptr, nullptr, "7", 0},        {nullptr, nullptr, "7", 1},
            {"ROW_7", "row seven", "7", 1},    {nullptr, nullptr, "7", 0},
            {nullptr, nullptr, "b", 0},        {"LINE_B", "bee", "B", 0},
            {nullptr, nullptr, "b", 0},        {nullptr, nullptr, "9", 0},
            {nullptr, nullptr, "9", 3},        {"OTHER", "other", "9", 0},
            {nullptr, nullptr, "5", 2},        {nullptr, nullptr, "5", 0},
            {nullptr, nullptr, "12345678", 0}, {nullptr, nullptr, "123456789", 0},
            {nullptr, nullptr, "7", 3},        {nullptr, nullptr, "7", 0},
        };
        for (const Step& st : steps) {
            if (st.set) w.set(st.set, test::text(st.to));
            w.set("DIG", test::text(st.dig));
            w.set("TAKEN", test::text("nothing yet"));
            if (st.macro == 3) mv_collect_symbols(w.S.mv);
            if (st.macro == 1)
                call_proc(w.S, 9, Name("TAKE_ARG"), MacroArg{"ROW_&DIG"});
            else if (st.macro == 2)
                call_proc(w.S, 9, Name("OWN_LINE"));
            else
                call_proc(w.S, 9, Name("TAKE_ARG"), MacroArg{"LINE_&DIG"});
            w.out.push_back(test::show(w.S.mv.e[mv_find(w.S, Name("TAKEN"))].val) + " " +
                            w.reports());
        }
        seen[fast] = w.out;
    }
    const std::vector<std::string> want = {
        "C'line seven' ",
        "U Undefined ROW_7|Undefined P",
        "C'row seven' ",
        "C'line seven' ",
        "U Undefined LINE_B|Undefined P",
        "C'bee' ",
        "C'bee' ",
        "U Undefined LINE_9|Undefined P",
        "U Undefined LINE_9|Undefined P",
        "U Undefined LINE_9|Undefined P",
        "C'own five' ",
        "U Undefined LINE_5|Undefined P",
        "C'cut' ",
        "C'cut' ",
        "C'line seven' ",
        "C'line seven' ",
    };
    EXPECT_EQ(seen[0], want);
    EXPECT_EQ(seen[1], want);
}

TEST(Statements, ValuesWorkedOutAtTheStatementAreThoseOfTheExpression) {
    constexpr Var N{"N"}, F{"F"}, BIG{"BIG"}, NEG{"NEG"}, DIG{"DIG"}, DIG9{"DIG9"};
    constexpr Var DIG10{"DIG10"}, PAD{"PAD"}, T{"T"}, LONG{"LONG"}, EMPTY{"EMPTY"}, UV{"UV"};
    constexpr Var NAME{"NAME"}, AMT{"AMT"}, NONE{"NONE"}, MEMO{"MEMO"}, FRESH{"FRESH"};
    constexpr Var HUGE{"HUGE"}, R{"R"}, ZERO{"ZERO"}, NINES{"NINES"}, LOW{"LOW"};
    constexpr Var NARROW{"NARROW"};
    const auto kDig = Macro{"&DIG"};
    const auto kPad = Macro{"&PAD"};
    const auto kDig10 = Macro{"&DIG10"};
    const auto kDig9 = Macro{"&DIG9"};
    std::vector<std::string> seen[2];
    for (bool fast : {false, true}) {
        Worked w(fast);
        w.lets(N + 1, N - F, F + F, BIG + BIG, BIG * BIG + 1, N + NEG, AMT + 1, NONE + 1, UV + 1,
               T + 1, N + kDig, kDig + 1, kPad + 1, kDig10 + 1);
        w.lets(LEN(T), LEN(LTRIM(T)), LEN(TRIM(T)), LEN(NAME), LEN(N), LEN(MEMO), VAL(DIG),
               VAL(DIG9), VAL(DIG10), VAL(PAD), VAL(EMPTY), VAL(NAME), VAL(N));
        w.lets(STR(N), STR(F), STR(NEG), STR(N, 3), STR(N, 1), STR(NEG, 2), STR(N, 0), STR(N, 32),
               STR(N, 33), STR(BIG), STR(N, -5), STR(N, DIG), STR(DIG), STR(AMT), STR(N, AMT),
               STR(kDig + 1), STR(kDig + 1, N - 39), LEN(LTRIM(STR(kDig + 1))));
        w.lets(LTRIM(STR(N)), TRIM(T), LTRIM(T), LTRIM(EMPTY), TRIM(MEMO), LTRIM(MEMO), LTRIM(NAME),
               TRIM(N), LTRIM(LONG), TRIM(LTRIM(LONG)), LTRIM(UV), TRIM(NONE));
        w.lets(T + T, T + LONG, LONG + T, MEMO + T, N + T, T + N, T + NONE, NAME + T, T + "|",
               HUGE + T, HUGE + HUGE, EMPTY + EMPTY, TRIM(T) + LTRIM(LONG), F + N);
        w.tests(N<42, N> F, N == 41, N != 41, N <= NONE, VAL(DIG) < N, LEN(TRIM(T)) > 0, AMT >= 12,
                AMT == 3, T<1, kDig == 7, kPad == 12, N - 41 >= 0, VAL(DIG10)> N);
        // A number's count of characters, counted or written out: signs,
        // the most digits, asterisks where the width is too small, and the
        // numbers and kinds that are written out.
        w.lets(LEN(LTRIM(STR(N))), LEN(LTRIM(STR(NEG))), LEN(LTRIM(STR(ZERO))),
               LEN(LTRIM(STR(NINES))), LEN(LTRIM(STR(LOW))), LEN(LTRIM(STR(NARROW))),
               LEN(LTRIM(STR(F))), LEN(LTRIM(STR(BIG))), LEN(LTRIM(STR(AMT))),
               LEN(LTRIM(STR(NONE))), LEN(LTRIM(STR(kDig10 + 1))), LEN(LTRIM(STR(NINES + 1))),
               LEN(LTRIM(STR(NEG - 1))));
        // Whole numbers added and taken away, within 10^9 of 0 and past it.
        w.lets(STR(kDig9 + 876543210), STR(kDig9 + 876543211), LEN(LTRIM(STR(kDig9 + 900000000))),
               STR(kDig - 10), LEN(LTRIM(STR(kDig - 10))), STR(kDig9 - 999999999 - 999999999),
               LEN(LTRIM(STR(kDig - 999999999 - 1))), STR(kDig + 1, 1), STR(kDig + 1000000000),
               kDig9 + 999999999 + 1, STR(-kDig9));
        // A target without a variable, and one its own expression reads.
        let(w.S, 9, FRESH, LEN(T));
        w.out.push_back(test::show(w.S.mv.e[mv_find(w.S, FRESH.name)].val) + " " + w.reports());
        let(w.S, 9, T, LTRIM(T));
        let(w.S, 9, T, TRIM(T));
        let(w.S, 9, LONG, LTRIM(LONG));
        let(w.S, 9, N, N + N);
        let(w.S, 9, R, LTRIM(LONG));
        let(w.S, 9, R, T + R);  // the right text is the target's own
        let(w.S, 9, R, R + R);
        // A join as a call argument, passed by value.
        register_procedure("TAKE_ARG", TAKE_ARG);
        call_proc(w.S, 9, Name("TAKE_ARG"), T + LONG);
        w.out.push_back(test::show(w.S.mv.e[mv_find(w.S, Name("TAKEN"))].val) + " " + w.reports());
        call_proc(w.S, 9, Name("TAKE_ARG"), N + NONE);
        w.out.push_back(test::show(w.S.mv.e[mv_find(w.S, Name("TAKEN"))].val) + " " + w.reports());
        // An argument whose text comes out as one name passes that variable.
        w.set("LINE_7", test::text("line seven"));
        // (The same with the name inside a declared one, found through its
        // slot.)
        constexpr DeclaredNames kDigName({"DIG"});
        constexpr MacroArg kDeclaredLine = macro_arg("LINE_&DIG", kDigName("DIG"));
        for (const char* dig : {"7", "9", "7 ", "x"}) {
            w.set("DIG", test::text(dig));
            call_proc(w.S, 9, Name("TAKE_ARG"), MacroArg{"LINE_&DIG"});
            w.out.push_back(test::show(w.S.mv.e[mv_find(w.S, Name("TAKEN"))].val) + " " +
                            w.reports());
            w.set("TAKEN", test::text("nothing yet"));
            call_proc(w.S, 9, Name("TAKE_ARG"), kDeclaredLine);
            w.out.push_back(test::show(w.S.mv.e[mv_find(w.S, Name("TAKEN"))].val) + " " +
                            w.reports());
        }
        for (const Var& v : {T, LONG, N, R})
            w.out.push_back(test::show(w.S.mv.e[mv_find(w.S, v.name)].val) + " " + w.reports());
        seen[fast] = w.out;
    }
    ASSERT_EQ(seen[0].size(), seen[1].size());
    for (std::size_t i = 0; i < seen[0].size(); ++i) EXPECT_EQ(seen[1][i], seen[0][i]) << i;
    // A few as they read.
    EXPECT_EQ(seen[1][0], "N(42 w10 d0) ");
    EXPECT_EQ(seen[1][6], "N(13.5 w13 d2) ");  // AMT is the field
    EXPECT_EQ(seen[1][7], "U Undefined NONE|Type conflict in +");
    const std::size_t counts = 14 + 13 + 18 + 12 + 14 + 14;
    const char* const count_is[] = {"N(2 w10 d0) ", "N(2 w10 d0) ", "N(1 w10 d0) ",
                                    "N(9 w10 d0) ", "N(9 w10 d0) ", "N(3 w10 d0) "};
    for (std::size_t i = 0; i < std::size(count_is); ++i)
        EXPECT_EQ(seen[1][counts + i], count_is[i]) << i;
}

// An output line of SPACE(margin) + text goes out as the expression would
// write it, with the shortcuts on and off: margins of every kind of number
// (negative, fractional, past the longest text), a margin or a text that a
// field gives or that is of another kind, no Value, and lines at and past
// the longest text, which the join reports and cuts.
TEST(Statements, AnOutputLineOfAMarginAndATextWritesWhatTheJoinWould) {
    constexpr Var N{"N"}, F{"F"}, NEG{"NEG"}, ZERO{"ZERO"}, BIG{"BIG"}, T{"T"}, EMPTY{"EMPTY"};
    constexpr Var MEMO{"MEMO"}, NAME{"NAME"}, AMT{"AMT"}, NONE{"NONE"}, HUGE{"HUGE"};
    constexpr Var FILL{"FILL"}, UV{"UV"};
    std::string screen[2], printed[2];
    std::vector<std::string> seen[2];
    for (bool fast : {false, true}) {
        Worked w(fast);
        // 25,535 blanks and 40,000 characters: the longest text exactly.
        w.set("FILL", test::num(25535, 10, 0));
        con_echo_on(w.S);
        const auto line = [&](const auto& e) {
            const int sp = w.S.stack.sp;
            out(w.S, 9, e);
            EXPECT_EQ(w.S.stack.sp, sp);
            w.out.push_back(w.reports());
        };
        line(SPACE(N) + T);
        line(SPACE(NEG) + T);
        line(SPACE(F) + MEMO);
        line(SPACE(ZERO) + EMPTY);
        line(SPACE(AMT) + T);      // the margin is a field
        line(SPACE(N) + NAME);     // the text is a field
        line(SPACE(T) + T);        // a text for a margin
        line(SPACE(N) + N);        // a number for a text
        line(SPACE(N) + NONE);     // no Value
        line(SPACE(UV) + T);       // U
        line(SPACE(FILL) + HUGE);  // the longest text
        line(SPACE(FILL + 1) + HUGE);
        line(SPACE(BIG) + T);  // a margin past the longest text
        line(SPACE(N - 39) + TRIM(T));
        screen[fast] = w.h.screen_stream();
        printed[fast] = w.h.printed();
        seen[fast] = w.out;
    }
    EXPECT_EQ(seen[1], seen[0]);
    EXPECT_TRUE(screen[1] == screen[0]);
    EXPECT_TRUE(printed[1] == printed[0]);
    const std::vector<std::string> want = {
        "",
        "",
        "",
        "",
        "",
        "",
        "Type conflict in SPACE",
        "Type conflict in +",
        "Undefined NONE|Type conflict in +",
        "Undefined UV|Type conflict in SPACE|Type conflict in +",
        "",
        "System error memory fault",
        "System error memory fault",
        "",
    };
    EXPECT_EQ(seen[1], want);
    const std::string& p = printed[1];
    const std::string first = "\r\n" + std::string(41, ' ') + "  some text  ";
    const std::string second = "\r\n" + std::string(7, ' ') + "  some text  ";
    ASSERT_GE(p.size(), first.size() + second.size());
    EXPECT_EQ(p.substr(0, first.size() + second.size()), first + second);
    EXPECT_EQ(p.substr(p.size() - 15), "\r\n    some text");
}

// SKIP of a constant count moves as SKIP of that number does, with the
// shortcuts on and off: forward, back past the first record, past the end,
// none, and on a stack without room for the count, which is reported.
TEST(Statements, SkipOfAConstantCountMovesAsTheNumberDoes) {
    std::vector<std::string> seen[2];
    for (bool fast : {false, true}) {
        test::Harness h(std::string(40, 'I'));
        State& S = h.S;
        S.fast_paths = fast;
        test::open_table(S, h.write_file("F.DBF", test::make_dbf({{"NAME", 'C', 4}},
                                                                 {{"one"}, {"two"}, {"thr"}})));
        std::size_t from = 0;
        const auto where = [&] {
            const std::string screen = h.screen_stream();
            seen[fast].push_back(std::to_string(tab_recno(S)) + (tab_bof(S) ? " bof" : "") +
                                 (tab_eof(S) ? " eof" : "") + " " +
                                 test::reports_of(screen.substr(from)));
            from = screen.size();
        };
        for (int n : {1, 1, -5, 0, 2, 1, -1, 7, -1}) {
            skip(S, 9, n);
            where();
        }
        // Exactly no room left: the count is not taken.
        while (room_for(S, 1)) set_int(push(S), 0);
        skip(S, 9, -1);
        where();
    }
    EXPECT_EQ(seen[1], seen[0]);
    const std::vector<std::string> want = {
        "2 ",     "3 ", "1 bof ", "1 bof ", "3 ",
        "4 eof ", "3 ", "4 eof ", "3 ",     "3 System error stack fault",
    };
    EXPECT_EQ(seen[1], want);
}

// The names of one world of the test below: declared (with slots) or not.
struct NameSet {
    Var da, db, name, out, p;
};
constexpr DeclaredNames kTestNames({"DA", "DB", "NAME", "OUT", "P"});
constexpr NameSet kDeclared{kTestNames("DA"), kTestNames("DB"), kTestNames("NAME"),
                            kTestNames("OUT"), kTestNames("P")};
constexpr NameSet kPlain{Var{"DA"}, Var{"DB"}, Var{"NAME"}, Var{"OUT"}, Var{"P"}};
const NameSet* g_names = nullptr;  // the world a procedure of the test runs in

// A procedure with the one parameter P: the caller's DA = P, then
// OUT = P + DA.
void BINDS_P(State& S) {
    const NameSet& n = *g_names;
    params<Var{"P"}>(S, 1);
    let(S, 2, n.da, n.p);
    let(S, 3, n.out, n.p + n.da);
}

// A declared name reads, stores and passes exactly what the same name does
// looked up by its name, with the shortcuts on and off: without a variable,
// with one, behind a field of the current work area of that name, bound in
// a procedure and released, and after the symbols have been taken back and
// its old symbol given to another name that has a variable.
TEST(Statements, ADeclaredNameReadsWhatTheNameReads) {
    std::vector<std::string> seen[2][2];
    for (bool fast : {false, true})
        for (bool declared : {false, true}) {
            const NameSet& n = declared ? kDeclared : kPlain;
            g_names = &n;
            test::Harness h(std::string(40, 'I'));
            State& S = h.S;
            S.fast_paths = fast;
            register_procedure("BINDS_P", BINDS_P);
            std::vector<std::string>& out = seen[fast][declared];
            std::size_t from = 0;
            const auto note = [&](const char* what) {
                const int i = mv_find(S, n.out.name);
                const std::string screen = h.screen_stream();
                out.push_back(std::string(what) + ": " +
                              (i < 0 ? "none" : test::show(S.mv.e[i].val)) + " " +
                              test::reports_of(screen.substr(from)));
                from = screen.size();
            };
            let(S, 9, n.out, n.da);
            note("no variable");
            let(S, 9, n.da, 5);
            let(S, 9, n.out, n.da + 1);
            note("a variable");
            let(S, 9, n.name, "memory");
            let(S, 9, n.out, n.name);
            note("memory");
            test::open_table(S,
                             h.write_file("F.DBF", test::make_dbf({{"NAME", 'C', 8}}, {{"fld"}})));
            let(S, 9, n.out, n.name);
            note("the field");
            let(S, 9, n.out, LEN(TRIM(n.name)) + n.da);
            note("the field's length");
            call_proc(S, 9, Name("BINDS_P"), n.da);  // DA by reference: P stands for it
            note("by reference");
            call_proc(S, 9, Name("BINDS_P"), n.da + 2);
            note("by value");
            let(S, 9, n.out, n.da);
            note("after the calls");
            // DB gets a symbol but no variable; the symbols are taken back
            // and DB's goes to another name, which is given a variable.
            let(S, 9, n.out, n.db);
            note("DB without a variable");
            const int old = mv_intern(S.mv, n.db.name);
            const std::uint64_t epoch = S.mv.sym_epoch;
            int taker = -1;
            for (int i = 0; i < 3 * kSymbols && taker < 0; ++i) {
                const Name other(std::string_view("X" + std::to_string(i)));
                if (mv_intern(S.mv, other) == old && S.mv.sym_epoch != epoch) {
                    set_int(push(S), 77);
                    assign(S, other);
                    taker = i;
                }
            }
            ASSERT_GE(taker, 0);
            let(S, 9, n.out, n.db);
            note("DB after its symbol went");
            let(S, 9, n.db, n.da);
            let(S, 9, n.out, n.db);
            note("DB given a variable");
            let(S, 9, n.out, n.name);
            note("the field again");
        }
    for (bool fast : {false, true}) EXPECT_EQ(seen[fast][1], seen[fast][0]) << fast;
    EXPECT_EQ(seen[1][1], seen[0][0]);
    const std::vector<std::string> want = {
        "no variable: U Undefined DA",
        "a variable: N(6 w10 d0) ",
        "memory: C'memory' ",
        "the field: C'fld     ' ",
        "the field's length: N(8 w10 d0) ",
        "by reference: N(10 w10 d0) ",
        "by value: N(14 w10 d0) ",
        "after the calls: N(7 w10 d0) ",
        "DB without a variable: U Undefined DB",
        "DB after its symbol went: U Undefined DB",
        "DB given a variable: N(7 w10 d0) ",
        "the field again: C'fld     ' ",
    };
    EXPECT_EQ(seen[1][1], want);
}

// "&NAME" of a variable holding a logical constant, a whole number or
// anything else evaluates as its translation does, with the shortcuts on
// and off: every letter of a logical in either case, near misses (blanks,
// another letter, a longer word), and texts that are no constant.
TEST(Statements, ALoneMacroOfAConstantGivesWhatItsTranslationDoes) {
    const char* const texts[] = {".T.", ".t.",  ".Y.",  ".y.", ".F.", ".f.",  ".N.",
                                 ".n.", " .T.", ".T. ", ".X.", ".TT", "..T.", ".NOT. .T.",
                                 "T",   "12",   "007",  " 5",  ".5.", "",     "&"};
    const auto kSel = Macro{"&SEL"};
    std::vector<std::string> seen[2];
    for (bool fast : {false, true}) {
        Worked w(fast);
        for (const char* t : texts) {
            w.set("SEL", test::text(t));
            const int sp = w.S.stack.sp;
            ASSERT_TRUE(stmt::eval(w.S, kSel));
            EXPECT_EQ(w.S.stack.sp, sp + 1) << t;
            seen[fast].push_back(std::string(t) + ": " + test::show(peek(w.S)) + " " + w.reports());
            drop(w.S);
        }
        // And in conditions: the loop head of a selection, and its parts.
        for (const char* t : {".y.", ".n.", "N > 40", ".X."}) {
            w.set("SEL", test::text(t));
            const bool a = stmt::test(w.S, 9, kSel && !EOF_());
            const bool b = stmt::test(w.S, 9, !kSel || EOF_());
            seen[fast].push_back(std::string(t) + (a ? ": selected" : ": not selected") +
                                 (b ? " not" : " both") + " " + w.reports());
        }
    }
    EXPECT_EQ(seen[1], seen[0]);
    ASSERT_EQ(seen[1].size(), std::size(texts) + 4);
    EXPECT_EQ(seen[1][0], ".T.: L.T. ");
    EXPECT_EQ(seen[1][7], ".n.: L.F. ");
    EXPECT_EQ(seen[1][15], "12: N(12 w10 d0) ");
    EXPECT_EQ(seen[1][std::size(texts)], ".y.: selected both ");
    EXPECT_EQ(seen[1][std::size(texts) + 1], ".n.: not selected not ");
    EXPECT_EQ(seen[1][std::size(texts) + 2], "N > 40: selected both ");
}

// Expressions kept as constants, of every kind a statement works out (a
// sum, a join, a number, a text, a truth) and one it only runs.
constexpr auto kSum = B + 1;
constexpr auto kJoin = A + C;
constexpr auto kLength = LEN(TRIM(A));
constexpr auto kText = STR(B, 3);
constexpr auto kBelow = B < C;
constexpr auto kPart = SUBSTR(A, B, 2);

// A constant taken as `fixed` stores and tests what the expression itself
// does, with the shortcuts on and off: for the usual kinds of operands, a
// field of the current work area named like one of them, and a name with
// no variable.
TEST(Statements, AFixedConstantRunsAsItsExpression) {
    constexpr Var R{"R"};
    for (bool fast : {false, true}) {
        std::vector<std::string> seen[2];
        for (bool kept : {false, true}) {
            test::Harness h(std::string(40, 'I'));
            State& S = h.S;
            S.fast_paths = fast;
            std::size_t from = 0;
            std::vector<std::string>& out = seen[kept];
            const auto note = [&](bool t) {
                const int i = mv_find(S, R.name);
                const std::string screen = h.screen_stream();
                out.push_back(std::string(t ? ".T. " : ".F. ") +
                              (i < 0 ? "none" : test::show(S.mv.e[i].val)) + " " +
                              test::reports_of(screen.substr(from)));
                from = screen.size();
            };
            const auto all = [&] {
                if (kept) {
                    let(S, 9, R, fixed<kSum>), note(false);
                    let(S, 9, R, fixed<kJoin>), note(false);
                    let(S, 9, R, fixed<kLength>), note(false);
                    let(S, 9, R, fixed<kText>), note(false);
                    note(stmt::test(S, 9, fixed<kBelow>));
                    let(S, 9, R, fixed<kPart>), note(false);
                } else {
                    let(S, 9, R, kSum), note(false);
                    let(S, 9, R, kJoin), note(false);
                    let(S, 9, R, kLength), note(false);
                    let(S, 9, R, kText), note(false);
                    note(stmt::test(S, 9, kBelow));
                    let(S, 9, R, kPart), note(false);
                }
            };
            let(S, 9, A, " text  ");
            let(S, 9, B, 2);
            all();  // C has no variable
            let(S, 9, C, "c");
            all();
            let(S, 9, C, 7);
            all();
            test::open_table(S, h.write_file("F.DBF", test::make_dbf({{"A", 'C', 4}}, {{"fld"}})));
            all();
        }
        EXPECT_EQ(seen[1], seen[0]) << fast;
        EXPECT_EQ(seen[1].size(), 24u);
        EXPECT_EQ(seen[1][6], ".F. N(3 w10 d0) ");
        EXPECT_EQ(seen[1][9], ".F. C'  2' ");
        EXPECT_EQ(seen[1][1], ".F. C' text  ' Undefined C|Type conflict in +");
        EXPECT_EQ(seen[1][7], ".F. C' text  c' ");
        EXPECT_EQ(seen[1][16], ".T. C'  2' ");
        EXPECT_EQ(seen[1][20], ".F. N(3 w10 d0) ");  // the field A, trimmed
        EXPECT_EQ(seen[1][22], ".T. C'  2' ");
        EXPECT_EQ(seen[1][23], ".F. C'ld' ");
    }
}

// A name's text read as a whole number, as the merge loop reads its line
// number: VAL of it, and "&NAME" in a sum, a count of digits and a text of
// a width.
constexpr DeclaredNames kCounterNames({"D", "W", "R"});
constexpr Var D = kCounterNames("D"), W = kCounterNames("W"), R = kCounterNames("R");
constexpr auto kNextD = macro("&D", D) + 1;
constexpr auto kDigitsD = LEN(LTRIM(STR(kNextD)));
constexpr auto kNextTextD = STR(kNextD, W);
constexpr auto kBelowW = VAL(D) < W;

// The number a name's text reads as is the one of the text it holds now,
// with the shortcuts on and off: counted up as digits of a width the way
// the merge loop does it, then changed in every other way (the same text
// and other digits of the same length stored as texts, blanks before the
// digits, asterisks, more digits, a text too long for the Value, a short
// text in the storage that one left, a number, no digits, and a field of
// that name in the current work area), each read again.
TEST(Statements, ANameReadAsAWholeNumberReadsTheTextItHoldsNow) {
    std::vector<std::string> seen[2];
    for (bool fast : {false, true}) {
        test::Harness h(std::string(400, 'I'));
        State& S = h.S;
        S.fast_paths = fast;
        std::size_t from = 0;
        std::vector<std::string>& out = seen[fast];
        const auto reads = [&] {
            std::string r;
            const auto note = [&] {
                const int i = mv_find(S, R.name);
                r += (i < 0 ? std::string("none") : test::show(S.mv.e[i].val)) + " ";
            };
            let(S, 9, R, VAL(D)), note();
            let(S, 9, R, fixed<kNextD>), note();
            let(S, 9, R, fixed<kDigitsD>), note();
            let(S, 9, R, fixed<kNextTextD>), note();
            r += stmt::test(S, 9, fixed<kBelowW>) ? ".T." : ".F.";
            const std::string screen = h.screen_stream();
            out.push_back(r + " " + test::reports_of(screen.substr(from)));
            from = screen.size();
        };
        let(S, 9, D, "0");
        for (int i = 0; i < 11; ++i) {
            let(S, 9, W, fixed<kDigitsD>);
            let(S, 9, D, fixed<kNextTextD>);
            reads();
        }
        for (const char* t : {"11", "12", "0012", " 13", "13 ", "123456789", "1234567890",
                              "12345678901234567890", "14", "x", ""}) {
            let(S, 9, D, t);
            reads();
        }
        let(S, 9, D, "14");
        let(S, 9, W, 5);
        let(S, 9, D, fixed<kNextTextD>);  // blanks before the digits
        reads();
        let(S, 9, W, 1);
        let(S, 9, D, "15");
        let(S, 9, D, fixed<kNextTextD>);  // an asterisk
        reads();
        let(S, 9, D, 16);
        reads();
        // STR of a number at a width written over a number: signs,
        // asterisks, no width, the widths a text kept in the Value takes
        // and one past them, the most digits, a fraction and a number past
        // 10^9, and widths that are fractions.
        constexpr Var X{"X"};
        const double xs[][2] = {{-5, 2},          {-5, 1},        {0, 0},           {7, 16},
                                {7, 17},          {123456789, 9}, {1234567890, 12}, {12.5, 4},
                                {-999999999, 10}, {42, 2.7},      {42, -0.5},       {42, 2}};
        for (const auto& xw : xs) {
            let(S, 9, D, 16);
            push_copy(S, test::num(xw[0], 10, 0));
            assign(S, X.name);
            push_copy(S, test::num(xw[1], 10, 0));
            assign(S, W.name);
            let(S, 9, D, STR(X, W));
            out.push_back(test::show(S.mv.e[mv_find(S, D.name)].val));
            reads();
        }
        let(S, 9, W, 1);
        let(S, 9, D, "17");
        test::open_table(S, h.write_file("F.DBF", test::make_dbf({{"D", 'C', 2}}, {{"42"}})));
        reads();  // VAL reads the field, the macro the variable
    }
    EXPECT_EQ(seen[1], seen[0]);
    ASSERT_EQ(seen[1].size(), 50u);
    EXPECT_EQ(seen[1][0], "N(1 w10 d0) N(2 w10 d0) N(1 w10 d0) C'2' .F. ");
    EXPECT_EQ(seen[1][9], "N(10 w10 d0) N(11 w10 d0) N(2 w10 d0) C'11' .F. ");
    EXPECT_EQ(seen[1][12], "N(12 w10 d0) N(13 w10 d0) N(2 w10 d0) C'13' .F. ");
    EXPECT_EQ(seen[1][13], "N(12 w10 d0) N(13 w10 d0) N(2 w10 d0) C'13' .F. ");
    EXPECT_EQ(seen[1][22], "N(15 w10 d0) N(16 w10 d0) N(2 w10 d0) C'   16' .F. ");
    EXPECT_EQ(seen[1][25], "C'-5'");
    EXPECT_EQ(seen[1][27], "C'*'");
    EXPECT_EQ(seen[1][31], "C'" + std::string(15, ' ') + "7'");
    EXPECT_EQ(seen[1][33], "C'" + std::string(16, ' ') + "7'");
    EXPECT_EQ(seen[1][43], "C'42'");  // the width truncated
    EXPECT_EQ(seen[1][45], "C''");
    EXPECT_EQ(seen[1][47], "C'42'");
    EXPECT_EQ(seen[1][48], "N(42 w10 d0) N(43 w10 d0) N(2 w10 d0) C'43' .F. ");
    EXPECT_EQ(seen[1][49], "N(42 w10 d0) N(18 w10 d0) N(2 w10 d0) C'*' .F. ");
}

// Digits stored as a literal are read as their number, with the shortcuts
// on and off: one digit, leading zeros, four digits and five, nine, digits
// after digits of the same length and after other texts.
TEST(Statements, ALiteralOfDigitsReadsAsItsNumber) {
    std::vector<std::string> seen[2];
    for (bool fast : {false, true}) {
        test::Harness h(std::string(400, 'I'));
        State& S = h.S;
        S.fast_paths = fast;
        std::vector<std::string>& out = seen[fast];
        const auto reads = [&] {
            std::string r;
            const auto note = [&] { r += test::show(S.mv.e[mv_find(S, R.name)].val) + " "; };
            let(S, 9, R, VAL(D)), note();
            let(S, 9, R, fixed<kNextD>), note();
            let(S, 9, R, fixed<kNextTextD>), note();
            out.push_back(r + (stmt::test(S, 9, fixed<kBelowW>) ? ".T." : ".F."));
        };
        let(S, 9, W, 3);
        let(S, 9, D, "5");
        let(S, 9, D, "7");
        reads();
        let(S, 9, D, "0012");
        reads();
        let(S, 9, D, "9999");
        reads();
        let(S, 9, D, "12345");
        reads();
        let(S, 9, D, "123456789");
        reads();
        let(S, 9, D, "x");
        let(S, 9, D, "1");
        reads();
        let(S, 9, D, "0");
        reads();
    }
    EXPECT_EQ(seen[1], seen[0]);
    const std::vector<std::string> want = {
        "N(7 w10 d0) N(8 w10 d0) C'  8' .F.",
        "N(12 w10 d0) N(13 w10 d0) C' 13' .F.",
        "N(9999 w10 d0) N(10000 w10 d0) C'***' .F.",
        "N(12345 w10 d0) N(12346 w10 d0) C'***' .F.",
        "N(123456789 w10 d0) N(123456790 w10 d0) C'***' .F.",
        "N(1 w10 d0) N(2 w10 d0) C'  2' .T.",
        "N(0 w10 d0) N(1 w10 d0) C'  1' .T.",
    };
    EXPECT_EQ(seen[1], want);
}

}  // namespace
}  // namespace korval
