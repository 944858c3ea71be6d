// Operators: arithmetic and its display attributes, dates, texts,
// comparisons, $, the logical operators, and every type-error subject with
// its fallback.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "runtime/functions/functions.h"
#include "runtime/values/stack.h"
#include "tests/support/harness.h"
#include "tests/support/values.h"

using namespace korval;
using namespace korval::test;

namespace {

// Pushes operands on the interpreter's stack, applies one operator and checks both the value left
// there and the text the operator added to the screen stream. Binary cases are table rows of this
// struct: check_cases feeds them in order through a single OpRunner, which keeps the stack and the
// stream position from row to row. Values are compared by their show() text, so a difference
// counts when show() prints it. Unary operators and the length limit go through OpRunner directly,
// because a row has a right operand and compares just value and report.
struct BinCase {
    Value l;
    Op op;
    Value r;
    Value want;
    const char* report;  // the report line's class and subject, or "" for none
};

// Runs one operator on fresh operands; answers the result and the report
// text that appeared meanwhile.
struct OpRunner {
    Harness h{std::string(200, 'I')};
    // Length of the screen stream already handed out by new_reports().
    std::size_t seen = 0;

    // Returns what was added since the last call and moves the mark, so each report is seen once.
    // The stream must not shrink between calls: substr throws std::out_of_range when seen lies
    // past the end.
    std::string new_reports() {
        std::string s = h.screen_stream();
        std::string fresh = s.substr(seen);
        seen = s.size();
        return fresh;
    }
    // Pushes left before right, so the right operand is on top when apply_op runs; a null r means
    // a unary operator and pushes one value. The operator must replace its operands by exactly one
    // result, on errors too. The depth test expects 1, not a relative depth, so the stack has to
    // be empty on entry, and popping the result restores that for the next call.
    Value run(const Value& l, Op op, const Value* r) {
        push_copy(h.S, l);
        if (r) push_copy(h.S, *r);
        apply_op(h.S, op);
        EXPECT_EQ(h.S.stack.sp, 1);
        Value out;
        pop_into(h.S, out);
        return out;
    }
};

// A row's reports are drained before the next row runs, so a report can't be credited to the wrong
// row.
void check_cases(const std::vector<BinCase>& cases) {
    OpRunner run;
    for (const BinCase& c : cases) {
        Value got = run.run(c.l, c.op, &c.r);
        // The operator appears as its enum number in failure messages; look it up in Op.
        std::string where = show(c.l) + " op" + std::to_string(int(c.op)) + " " + show(c.r);
        EXPECT_EQ(show(got), show(c.want)) << where;
        std::string reports = run.new_reports();
        // An expected report is searched for as a substring up to its line end, so other text
        // around it doesn't fail the row. A row with an empty report is stricter: nothing at all
        // may have been printed.
        if (*c.report)
            EXPECT_NE(reports.find(std::string("line:0") + c.report + "\n"), std::string::npos)
                << where << " reported: " << reports;
        else
            EXPECT_EQ(reports, "") << where;
    }
}

// The leading blanks matter, since check_cases joins this text directly to "line:0".
const char* kTypePlus = "  Type conflict in +";

}  // namespace

TEST(Operators, ArithmeticAttributes) {
    check_cases({
        {num(5), Op::Add, num(1), num(6, 10, 0), ""},
        {num(1), Op::Div, num(10), num(0.1, 13, 2), ""},
        {num(2), Op::Pow, num(3), num(8, 13, 2), ""},
        {num(1.5, 10, 1), Op::Mul, num(1.25, 10, 2), num(1.875, 14, 3), ""},
        {num(5.25, 13, 2), Op::Sub, num(1), num(4.25, 13, 2), ""},
        {num(1, 10, 1), Op::Add, num(2, 10, 3), num(3, 14, 3), ""},
        {num(0.5, 16, 5), Op::Mul, num(0.5, 17, 6), num(0.25, 20, 9), ""},  // decimals cap at 9
        {num(1073741823), Op::Add, num(1), num(1073741824, 20, 0), ""},     // 2^30
        {num(1073741823), Op::Sub, num(0), num(1073741823, 10, 0), ""},
        {num(-1073741824), Op::Mul, num(1), num(-1073741824, 20, 0), ""},
        {num(576460752303423424.0, 20, 0), Op::Add, num(64), num(576460752303423488.0, 30, 0),
         ""},  // 2^59
        {num(1073741824), Op::Div, num(1), num(1073741824, 23, 2), ""},
        {num(0), Op::Mul, num(5), num(0, 10, 0), ""},
    });
}

// The remainder takes the sign of the left operand: -7 % 3 is -1 and 7 % -3 is 1. A zero divisor
// gives a silent 0 for %, while / reports it and returns the left operand with its own width and
// decimals. Zero to a negative power counts as overflow; a fractional power of a negative number
// is a domain error.
TEST(Operators, DivisionRemainderAndPower) {
    check_cases({
        {num(7), Op::Mod, num(3), num(1, 13, 2), ""},
        {num(-7), Op::Mod, num(3), num(-1, 13, 2), ""},
        {num(7), Op::Mod, num(-3), num(1, 13, 2), ""},
        {num(7.5, 10, 1), Op::Mod, num(2), num(1.5, 13, 2), ""},
        {num(7), Op::Mod, num(0), num(0, 13, 2), ""},
        {num(1), Op::Div, num(0), num(1, 10, 0), "  System error divide by zero"},
        {num(2.5, 12, 1), Op::Div, num(0), num(2.5, 12, 1), "  System error divide by zero"},
        {num(0), Op::Div, num(0), num(0), "  System error divide by zero"},
        {num(2), Op::Pow, num(-1), num(0.5, 13, 2), ""},
        {num(0), Op::Pow, num(0), num(1, 13, 2), ""},
        {num(-8), Op::Pow, num(2), num(64, 13, 2), ""},
        // Results beyond the double range and undefined results: reported,
        // the left operand stays.
        {num(1e308, 310, 0), Op::Mul, num(10), num(1e308, 310, 0),
         "  System error numeric overflow"},
        {num(10), Op::Pow, num(400), num(10), "  System error numeric overflow"},
        {num(0), Op::Pow, num(-1), num(0), "  System error numeric overflow"},
        {num(-8), Op::Pow, num(0.5, 10, 1), num(-8), "  System error numeric domain"},
        {num(1e308, 310, 0), Op::Div, num(1e-10, 12, 10), num(1e308, 310, 0),
         "  System error numeric overflow"},
    });
}

TEST(Operators, UnaryMinusKeepsAttributes) {
    OpRunner run;
    EXPECT_EQ(show(run.run(num(2.5, 12, 1), Op::Neg, nullptr)), show(num(-2.5, 12, 1)));
    EXPECT_EQ(show(run.run(num(-7), Op::Neg, nullptr)), show(num(7)));
    // Covers both negations above, as neither drained the stream.
    EXPECT_EQ(run.new_reports(), "");
    EXPECT_EQ(show(run.run(text("A"), Op::Neg, nullptr)), show(text("A")));
    EXPECT_NE(run.new_reports().find("  Type conflict in negate\n"), std::string::npos);
    EXPECT_EQ(show(run.run(uval(), Op::Neg, nullptr)), "U");
    // The earlier check consumed the first report, so this match must come from the undefined
    // operand.
    EXPECT_NE(run.new_reports().find("  Type conflict in negate\n"), std::string::npos);
}

// Minus moves the trailing blanks of the left text behind the right one, keeping the total length:
// "AB  " - "CD" is "ABCD  ". Trailing blanks of the right text stay where they are. A memo operand
// on either side still yields a text.
TEST(Operators, Texts) {
    check_cases({
        {text("AB  "), Op::Add, text("CD"), text("AB  CD"), ""},
        {text("AB  "), Op::Sub, text("CD"), text("ABCD  "), ""},
        {text("   "), Op::Sub, text("X"), text("X   "), ""},
        {text("A\t "), Op::Sub, text("B"), text("A\tB "), ""},  // only blanks move
        {text(""), Op::Add, text(""), text(""), ""},
        {text(""), Op::Sub, text("Z "), text("Z "), ""},
        {memo("M "), Op::Add, text("C"), text("M C"), ""},
        {text("C"), Op::Sub, memo("M"), text("CM"), ""},
    });
}

// kMaxText - 1 characters plus 2 is one too many, so the final 'z' is dropped and 'y' ends the
// result. Unlike a numeric overflow, the shortened result is kept instead of the left operand.
TEST(Operators, TextLongerThanTheLimitIsReportedAndCut) {
    OpRunner run;
    Value big = text(std::string(kMaxText - 1, 'x'));
    Value two = text("yz");
    Value got = run.run(big, Op::Add, &two);
    EXPECT_EQ(got.text.size(), kMaxText);
    EXPECT_EQ(got.text.back(), 'y');
    EXPECT_NE(run.new_reports().find("  System error memory fault\n"), std::string::npos);
    // One character less lands exactly on kMaxText, which is still allowed and reports nothing.
    Value one = text("y");
    EXPECT_EQ(run.run(big, Op::Sub, &one).text.size(), kMaxText);
    EXPECT_EQ(run.new_reports(), "");
}

TEST(Operators, Dates) {
    Value half = num(0.5, 10, 1);
    Value noon = date(2000, 2, 28);
    // A date's num counts days, so half a day is 0.5.
    noon.num += 0.5;
    // Subtracting two dates gives a signed day count. The full range from 1900-01-01 to 2099-12-31
    // is 200 * 365 + 49 leap days - 1 = 73048. An empty date absorbs an added number, but
    // subtracting it from a date gives 0; neither is reported.
    check_cases({
        {date(2000, 2, 28), Op::Add, num(1), date(2000, 2, 29), ""},
        {date(2000, 2, 28), Op::Add, num(2), date(2000, 3, 1), ""},
        {date(1900, 2, 28), Op::Add, num(1), date(1900, 3, 1), ""},  // 1900 is no leap year
        {date(2096, 2, 28), Op::Add, num(1), date(2096, 2, 29), ""},
        {num(366), Op::Add, date(1999, 12, 31), date(2000, 12, 31), ""},
        {date(2000, 3, 1), Op::Sub, num(1), date(2000, 2, 29), ""},
        {date(2000, 3, 1), Op::Sub, date(2000, 2, 1), num(29, 10, 0), ""},
        {date(2000, 2, 1), Op::Sub, date(2000, 3, 1), num(-29, 10, 0), ""},
        {date(2099, 12, 31), Op::Sub, date(1900, 1, 1), num(73048, 10, 0), ""},
        {date(2000, 2, 28), Op::Add, half, noon, ""},  // fractions are kept
        // The bounds: past them the result is the empty date.
        {date(2099, 12, 31), Op::Add, num(1), empty_date(), ""},
        {date(2099, 12, 30), Op::Add, num(1), date(2099, 12, 31), ""},
        {date(1900, 1, 1), Op::Sub, num(1), empty_date(), ""},
        {date(1900, 1, 2), Op::Sub, num(1), date(1900, 1, 1), ""},
        {date(1986, 3, 6), Op::Add, num(1e300, 310, 0), empty_date(), ""},
        {empty_date(), Op::Add, num(5), empty_date(), ""},
        {date(1986, 3, 6), Op::Sub, empty_date(), num(0), ""},
        // A number minus a date, and other pairs, are type errors.
        {num(5), Op::Sub, date(1986, 3, 6), num(5), "  Type conflict in -"},
        {date(1986, 3, 6), Op::Add, date(1986, 3, 6), date(1986, 3, 6), kTypePlus},
        {date(1986, 3, 6), Op::Mul, num(2), date(1986, 3, 6), "  Type conflict in *"},
    });
}

// The left operand comes back unchanged whichever side has the wrong type, even when it is itself
// undefined.
TEST(Operators, TypeErrorsLeaveTheLeftOperand) {
    check_cases({
        {text("A"), Op::Add, num(1), text("A"), kTypePlus},
        {num(1), Op::Add, text("A"), num(1), kTypePlus},
        {logical(true), Op::Add, logical(true), logical(true), kTypePlus},
        {uval(), Op::Add, num(1), uval(), kTypePlus},
        {num(1), Op::Add, uval(), num(1), kTypePlus},
        {text("A"), Op::Sub, num(1), text("A"), "  Type conflict in -"},
        {text("A"), Op::Mul, text("B"), text("A"), "  Type conflict in *"},
        {text("A"), Op::Div, num(1), text("A"), "  Type conflict in /"},
        {num(7), Op::Mod, text("3"), num(7), "  Type conflict in %"},
        {num(2), Op::Pow, logical(true), num(2), "  Type conflict in **"},
        {uval(), Op::And, logical(true), uval(), "  Type conflict in .AND."},
        {logical(true), Op::And, num(1), logical(true), "  Type conflict in .AND."},
        {num(1), Op::Or, logical(true), num(1), "  Type conflict in .OR."},
    });
}

// Text comparison stops at the length of the right operand, so swapping the sides can change the
// answer: "ABC" = "AB" holds, "AB" = "ABC" doesn't, and an empty right text equals anything. For
// the same reason "ABC" > "AB" is false while >= is true. Blanks count like other characters.
// Numbers compare by value, ignoring width and decimals, and the empty date sorts before
// 1900-01-01.
TEST(Operators, Comparisons) {
    const Value T = logical(true), F = logical(false);
    check_cases({
        {text("ABC"), Op::Eq, text("AB"), T, ""},
        {text("AB"), Op::Eq, text("ABC"), F, ""},
        {text("X"), Op::Eq, text(""), T, ""},
        {text(""), Op::Eq, text("X"), F, ""},
        {text(" "), Op::Ne, text(""), F, ""},
        {text(""), Op::Ne, text(" "), T, ""},
        {text(""), Op::Eq, text(" "), F, ""},
        {text("AB "), Op::Eq, text("AB"), T, ""},
        {text("AB"), Op::Eq, text("AB "), F, ""},
        {text("AB"), Op::Lt, text("ABC"), T, ""},
        {text("AB"), Op::Le, text("ABC"), T, ""},
        {text("ABC"), Op::Ge, text("AB"), T, ""},
        {text("ABC"), Op::Gt, text("AB"), F, ""},
        {text("B"), Op::Gt, text("ABC"), T, ""},
        {text("a"), Op::Gt, text("Z"), T, ""},
        {text("\xC8"), Op::Gt, text("A"), T, ""},  // bytes compare unsigned
        {memo("ABC"), Op::Eq, text("AB"), T, ""},
        {num(1), Op::Lt, num(2), T, ""},
        {num(2), Op::Ge, num(2), T, ""},
        {num(1), Op::Le, num(0), F, ""},
        {num(0.1, 13, 2), Op::Eq, num(0.1, 10, 1), T, ""},
        {num(-1), Op::Ne, num(1), T, ""},
        {date(2000, 2, 29), Op::Lt, date(2000, 3, 1), T, ""},
        {empty_date(), Op::Lt, date(1900, 1, 1), T, ""},
        {empty_date(), Op::Eq, empty_date(), T, ""},
        {logical(true), Op::Gt, logical(false), T, ""},
        {logical(false), Op::Lt, logical(true), T, ""},
        {logical(true), Op::Eq, logical(true), T, ""},
        {logical(false), Op::Ge, logical(true), F, ""},
    });
}

// Exact equality needs texts of the same length but gives numbers some slack: 1 equals 1 + 1e-13,
// yet 0 differs from 1e-300, so a fixed absolute tolerance would fail here. For Contains the left
// text is the one searched for; an empty one is never found, unlike with std::string::find.
TEST(Operators, ExactEqualAndContains) {
    const Value T = logical(true), F = logical(false);
    check_cases({
        {text("AB"), Op::ExactEq, text("AB "), F, ""},
        {text("AB"), Op::ExactEq, text("AB"), T, ""},
        {text("ABC"), Op::ExactEq, text("AB"), F, ""},
        {text(""), Op::ExactEq, text(""), T, ""},
        {num(0), Op::ExactEq, num(0), T, ""},
        {num(1), Op::ExactEq, num(1 + 1e-13), T, ""},
        {num(1), Op::ExactEq, num(1.0001), F, ""},
        {num(0), Op::ExactEq, num(1e-300), F, ""},
        {date(1986, 3, 6), Op::ExactEq, date(1986, 3, 6), T, ""},
        {logical(true), Op::ExactEq, logical(false), F, ""},
        {text("B"), Op::Contains, text("ABC"), T, ""},
        {text("ABC"), Op::Contains, text("ABC"), T, ""},
        {text(""), Op::Contains, text("ABC"), F, ""},
        {text(""), Op::Contains, text(""), F, ""},
        {text("ABCD"), Op::Contains, text("ABC"), F, ""},
        {text("b"), Op::Contains, text("ABC"), F, ""},
    });
}

// A comparison with wrong types yields logical false, not the left operand as in arithmetic, and
// this holds for <> as well. Exact equality reports under the same "=" subject as plain equality.
TEST(Operators, ComparisonTypeErrorsLeaveFalse) {
    const Value F = logical(false);
    check_cases({
        {logical(true), Op::Eq, num(1), F, "  Type conflict in ="},
        {num(1), Op::Ne, text("1"), F, "  Type conflict in <>"},
        {text("A"), Op::Lt, num(1), F, "  Type conflict in <"},
        {text("A"), Op::Le, date(1986, 3, 6), F, "  Type conflict in <="},
        {date(1986, 3, 6), Op::Gt, num(1), F, "  Type conflict in >"},
        {logical(true), Op::Ge, text(""), F, "  Type conflict in >="},
        {num(1), Op::ExactEq, text("1"), F, "  Type conflict in ="},
        {uval(), Op::Eq, uval(), F, "  Type conflict in ="},
        {uval(), Op::Ne, text("A"), F, "  Type conflict in <>"},
        {num(1), Op::Contains, text("1"), F, "  Type conflict in $"},
        {text("1"), Op::Contains, uval(), F, "  Type conflict in $"},
    });
}

TEST(Operators, Logical) {
    const Value T = logical(true), F = logical(false);
    check_cases({
        {T, Op::And, T, T, ""},
        {T, Op::And, F, F, ""},
        {F, Op::And, T, F, ""},
        {F, Op::Or, T, T, ""},
        {F, Op::Or, F, F, ""},
    });
    // check_cases passes a right operand for every row, so .NOT. needs its own runner with a null
    // one.
    OpRunner run;
    EXPECT_EQ(show(run.run(T, Op::Not, nullptr)), "L.F.");
    EXPECT_EQ(show(run.run(F, Op::Not, nullptr)), "L.T.");
    EXPECT_EQ(run.new_reports(), "");
    // On a type error .NOT. hands back its operand, as negation does, so the result here is a
    // number.
    EXPECT_EQ(show(run.run(num(1), Op::Not, nullptr)), show(num(1)));
    EXPECT_NE(run.new_reports().find("  Type conflict in .NOT.\n"), std::string::npos);
}
