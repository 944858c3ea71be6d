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

}  // namespace
}  // namespace korval
