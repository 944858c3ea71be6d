// The statement language: the stack depth of an expression comes from its
// type, and a statement run on a stack without that room is reported, not
// overrun.
#include "runtime/stmt/stmt.h"

#include <gtest/gtest.h>

#include "runtime/values/value.h"
#include "tests/support/harness.h"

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

}  // namespace
}  // namespace korval
