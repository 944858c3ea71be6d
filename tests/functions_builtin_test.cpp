// Built-in functions, one table of cases per group, with the type error of
// every function and its fallback, and the implementation's own answers for
// the cases the language leaves open.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "host/clock.h"
#include "runtime/functions/functions.h"
#include "runtime/values/memvar.h"
#include "runtime/values/stack.h"
#include "tests/support/harness.h"
#include "tests/support/values.h"

using namespace korval;
using namespace korval::test;

namespace {

// One call and what it must give. The arguments stand in the order a caller writes them. `want` is
// compared in the form `show` prints, so a case states the expected width and decimals of a number
// as well as its value.
struct FnCase {
    Fn fn;
    std::vector<Value> args;
    Value want;
    // The text must stand at the end of a screen line, and what precedes it on that line, such as
    // the procedure and line number, is not compared. Left out, it defaults to "", which demands
    // that the call puts nothing at all on the screen.
    const char* report = "";  // class and subject of the expected report, "" for none
};

// Calls functions on a harness that answers I to every report.
struct FnRunner {
    // One harness serves all calls made through this runner, so work areas, memory variables and
    // the console state set up in a test stay in force from case to case.
    Harness h;
    // Count of screen stream bytes already handed out by `new_reports`. It starts at 0, so the
    // first reading covers everything since the harness began.
    std::size_t seen = 0;
    // The default keys are 300 answers I, one for each report a table of cases may raise. A test
    // that needs a keystroke of its own passes other keys, as the INKEY test does with "x".
    explicit FnRunner(std::string_view keys = std::string(300, 'I')) : h(keys) {}

    // The screen stream only grows, so the new part is what lies past `seen`: with 120 bytes seen
    // and 165 there now, the last 45 come back. A caller that skips a reading finds the earlier
    // output charged to the next call.
    std::string new_reports() {
        std::string s = h.screen_stream();
        std::string fresh = s.substr(seen);
        seen = s.size();
        return fresh;
    }
    // Runs one function through the value stack as a program would: arguments pushed first to
    // last, then the call, then the one result taken off. The popping leaves the stack as it was,
    // which the depth check of the next call relies on.
    Value call(Fn fn, const std::vector<Value>& args) {
        for (const Value& a : args) push_copy(h.S, a);
        // The count has to be passed because several functions take a varying number of arguments:
        // STR is called here with one, two or three, and INKEY with none or one.
        call_function(h.S, fn, int(args.size()));
        // A depth of 1 means that the arguments are gone and one result is left, also after a type
        // error. It is an EXPECT because the ASSERT forms return without a value and cannot stand
        // in a function that returns one.
        EXPECT_EQ(h.S.stack.sp, 1);
        Value out;
        pop_into(h.S, out);
        return out;
    }
};

// Gives the failure messages a readable name by a linear search of the function table. A function
// without an entry there shows as "?" and the case still runs.
std::string name_of(Fn fn) {
    for (const FunctionInfo& f : kFunctions)
        if (f.fn == fn) return f.name;
    return "?";
}

// Runs the cases in order on a runner the caller has prepared. Output that was not read before the
// first case counts against that case, so setup that writes to the screen would make it fail.
void check_cases(FnRunner& run, const std::vector<FnCase>& cases) {
    for (const FnCase& c : cases) {
        std::string where = name_of(c.fn) + "(";
        for (const Value& a : c.args) where += show(a) + ",";
        where += ")";
        // Both sides are compared as printed text, so a mismatch of kind, width or decimals that
        // `show` prints is reported legibly, together with the call that led to it.
        EXPECT_EQ(show(run.call(c.fn, c.args)), show(c.want)) << where;
        // Read after the call and in both branches below, since this reading also moves the mark
        // on to the next case.
        std::string reports = run.new_reports();
        // The added line feed pins the end of the subject, so a report about a longer name with
        // the same beginning does not pass. Without an expected report the whole new output must
        // be empty, not merely free of reports.
        if (*c.report)
            EXPECT_NE(reports.find(std::string(c.report) + "\n"), std::string::npos)
                << where << " reported: " << reports;
        else
            EXPECT_EQ(reports, "") << where;
    }
}

// For cases that need no prepared state: a fresh harness with no table open, so the outcome does
// not depend on tests that ran before.
void check_cases(const std::vector<FnCase>& cases) {
    FnRunner run;
    check_cases(run, cases);
}

// A whole number ten wide without decimals, the form in which LEN, AT and ASC answer. Cases where
// the width itself varies, such as those of VAL, write it out.
Value n10(double x) {
    return num(x, 10, 0);
}
// Moves a date by days, which may be a fraction. The date comes by value, so the caller's own
// stays as it was and can be used again in the same table.
Value date_plus(Value d, double days) {
    d.num += days;
    return d;
}

}  // namespace

// SUBSTR cuts fractions off its start and takes a start below 1 as 1. The length counts from that
// corrected start: SUBSTR("ABC", -1, 1) is "A", not empty. A start past the end or a negative
// length gives "", and a length that runs over stops at the end of the text.
TEST(TextFunctions, TrimLenSubstrAtSpace) {
    // TRIM removes blanks but not a tab. AT gives the first match counted from 1, respects case,
    // and answers 0 for an empty search text. SPACE drops the sign and then the fraction of its
    // count, so -3 makes three blanks and 0.9 makes none.
    check_cases({
        {Fn::TRIM, {text("AB  ")}, text("AB")},
        {Fn::TRIM, {text("   ")}, text("")},
        {Fn::TRIM, {text("")}, text("")},
        {Fn::TRIM, {text("A\t")}, text("A\t")},
        {Fn::TRIM, {memo("M  ")}, text("M")},
        {Fn::LTRIM, {text("  A ")}, text("A ")},
        {Fn::LTRIM, {text("  ")}, text("")},
        {Fn::LEN, {text("ABC")}, n10(3)},
        {Fn::LEN, {text("")}, n10(0)},
        {Fn::LEN, {text(std::string(60, ' '))}, n10(60)},
        {Fn::SUBSTR, {text("ABC"), num(0), num(2)}, text("AB")},
        {Fn::SUBSTR, {text("ABC"), num(-5)}, text("ABC")},
        {Fn::SUBSTR, {text("ABC"), num(-1), num(1)}, text("A")},
        {Fn::SUBSTR, {text("ABC"), num(4)}, text("")},
        {Fn::SUBSTR, {text("ABC"), num(9), num(1)}, text("")},
        {Fn::SUBSTR, {text("ABC"), num(2), num(10)}, text("BC")},
        {Fn::SUBSTR, {text("ABC"), num(2), num(-1)}, text("")},
        {Fn::SUBSTR, {text("ABC"), num(1.9, 10, 1), num(1)}, text("A")},
        {Fn::SUBSTR, {text(""), num(1), num(1)}, text("")},
        {Fn::SUBSTR, {text("HELLO"), num(0), num(1)}, text("H")},
        {Fn::SUBSTR, {text("HELLO"), num(-7), num(1)}, text("H")},
        {Fn::SUBSTR, {text("HELLO"), num(3)}, text("LLO")},
        {Fn::SUBSTR, {text("HELLO"), num(6)}, text("")},
        {Fn::SUBSTR, {text("HELLO"), num(5), num(9)}, text("O")},
        {Fn::SUBSTR, {text("ABC"), num(1e9)}, text("")},
        {Fn::SUBSTR, {text("ABC"), num(-1e9), num(2)}, text("AB")},
        {Fn::SUBSTR, {text("ABC"), num(1), num(1e9)}, text("ABC")},
        {Fn::SUBSTR, {memo("MEMO"), num(2), num(2)}, text("EM")},
        {Fn::AT, {text("&"), text("Dear &NAME")}, n10(6)},
        {Fn::AT, {text("&"), text("no macro")}, n10(0)},
        {Fn::AT, {text(""), text("ABC")}, n10(0)},
        {Fn::AT, {text("ABCD"), text("ABC")}, n10(0)},
        {Fn::AT, {text("c"), text("ABC")}, n10(0)},
        {Fn::AT, {text("BC"), text("ABCBC")}, n10(2)},
        {Fn::SPACE, {num(3)}, text("   ")},
        {Fn::SPACE, {num(-3)}, text("   ")},
        {Fn::SPACE, {num(0.9, 10, 1)}, text("")},
        {Fn::SPACE, {num(2.9, 10, 1)}, text("  ")},
        {Fn::SPACE, {num(0)}, text("")},
    });
}

// CHR cuts the fraction and takes the number modulo 256: 321 - 256 and -191 + 256 are both 65, the
// letter A. UPPER and LOWER change the letters A to Z and leave bytes such as E9 and C9 alone.
TEST(TextFunctions, OtherTextFunctions) {
    // EMPTY looks at the stored value, so 0.001 is not empty, and a tab makes a text non-empty.
    // IIF and IF hand on the chosen argument as it is, with its width and decimals, and even when
    // it is undefined. REPLICATE, like SPACE, ignores the sign of its count.
    check_cases({
        {Fn::REPLICATE, {text("AB"), num(3)}, text("ABABAB")},
        {Fn::REPLICATE, {text("AB"), num(-2)}, text("ABAB")},
        {Fn::REPLICATE, {text(""), num(1000)}, text("")},
        {Fn::REPLICATE, {text("X"), num(0)}, text("")},
        {Fn::ASC, {text("A")}, n10(65)},
        {Fn::ASC, {text("")}, n10(0)},
        {Fn::ASC, {text("\xE9t")}, n10(233)},
        {Fn::CHR, {num(65)}, text("A")},
        {Fn::CHR, {num(321)}, text("A")},
        {Fn::CHR, {num(-191)}, text("A")},
        {Fn::CHR, {num(65.9, 10, 1)}, text("A")},
        {Fn::CHR, {num(233)}, text("\xE9")},
        {Fn::CHR, {num(0)}, text("")},  // a text cannot hold the character 0
        {Fn::CHR, {num(256)}, text("")},
        {Fn::UPPER, {text("abc1\xE9z")}, text("ABC1\xE9Z")},
        {Fn::LOWER, {text("ABC-Z\xC9")}, text("abc-z\xC9")},
        {Fn::EMPTY, {text("   ")}, logical(true)},
        {Fn::EMPTY, {text("")}, logical(true)},
        {Fn::EMPTY, {memo("")}, logical(true)},
        {Fn::EMPTY, {text(" \t")}, logical(false)},
        {Fn::EMPTY, {text("A")}, logical(false)},
        {Fn::EMPTY, {num(0, 13, 2)}, logical(true)},
        {Fn::EMPTY, {num(0.001, 13, 3)}, logical(false)},
        {Fn::EMPTY, {logical(false)}, logical(true)},
        {Fn::EMPTY, {logical(true)}, logical(false)},
        {Fn::EMPTY, {empty_date()}, logical(true)},
        {Fn::EMPTY, {date(1986, 3, 6)}, logical(false)},
        {Fn::EMPTY, {uval()}, logical(true)},
        {Fn::IIF, {logical(true), text("A"), num(1)}, text("A")},
        {Fn::IIF, {logical(false), text("A"), num(2.5, 12, 1)}, num(2.5, 12, 1)},
        {Fn::IIF, {logical(true), uval(), num(1)}, uval()},
        {Fn::IF, {logical(false), num(1), uval()}, uval()},
        {Fn::IF, {logical(false), num(1), date(2000, 2, 29)}, date(2000, 2, 29)},
    });
}

// The two functions that can build a text of a given size meet the limit differently: SPACE limits
// its count and stays silent, while REPLICATE reports the overflow and still returns the text cut
// to the longest size.
TEST(TextFunctions, LongTextsAreBounded) {
    FnRunner run;
    // SPACE counts stop at 65,535, the longest text: no report.
    EXPECT_EQ(run.call(Fn::SPACE, {num(1e9)}).text, std::string(kMaxText, ' '));
    // Besides proving the silence of SPACE, this marks the output as read, so the fault looked for
    // next can come only from REPLICATE.
    EXPECT_EQ(run.new_reports(), "");
    // REPLICATE past the longest text: reported and cut.
    Value r = run.call(Fn::REPLICATE, {text("AB"), num(40000)});
    // 40,000 copies of two characters would make 80,000. The cut falls at the character limit and
    // not between copies: 65,535 is odd, so the last copy loses its B.
    EXPECT_EQ(r.text.size(), kMaxText);
    // The last three characters sit at an odd position count, ending in A, which shows that the
    // cut did not shift the pattern.
    EXPECT_EQ(r.text.substr(kMaxText - 3), "ABA");
    // This reading takes the first fault off the stream, so the same search after the next call
    // proves a second report.
    EXPECT_NE(run.new_reports().find("  System error memory fault\n"), std::string::npos);
    // The largest text times a count of 1e12 goes far beyond 32 bits. The size must be limited
    // before it is used, or a wrapped product could pass for a short text.
    r = run.call(Fn::REPLICATE, {text(std::string(kMaxText, 'x')), num(1e12, 20, 0)});
    EXPECT_EQ(r.text.size(), kMaxText);
    EXPECT_NE(run.new_reports().find("  System error memory fault\n"), std::string::npos);
}

// VAL reads the number at the start and ignores the rest, but its decimals count every character
// after the first period. The width is then 10 plus the period plus those decimals: "1.5XY" has
// three, so 14 and 3. Without a period it is 10, or the number of digits when that is more, as
// with 11 digits.
TEST(NumberFunctions, ValAndStr) {
    // STR without a length uses the number's own width and decimals. With a length but no decimals
    // it rounds to a whole number, halves away from zero: 2.5 gives 3 and -2.5 gives -3. Too short
    // a length gives asterisks, a length of 0 or less gives "", and negative decimals count as
    // none.
    check_cases({
        {Fn::VAL, {text("  12")}, num(12, 10, 0)},
        {Fn::VAL, {text("12.50")}, num(12.5, 13, 2)},
        {Fn::VAL, {text("12ABC")}, num(12, 10, 0)},
        {Fn::VAL, {text("ABC")}, num(0, 10, 0)},
        {Fn::VAL, {text("-5")}, num(-5, 10, 0)},
        {Fn::VAL, {text("1E3")}, num(1000, 10, 0)},
        {Fn::VAL, {text("1,000")}, num(1, 10, 0)},
        {Fn::VAL, {text("")}, num(0, 10, 0)},
        {Fn::VAL, {text(" 20")}, num(20, 10, 0)},
        {Fn::VAL, {text("10   ")}, num(10, 10, 0)},
        {Fn::VAL, {text("X1")}, num(0, 10, 0)},
        {Fn::VAL, {text("\t7")}, num(7, 10, 0)},
        {Fn::VAL, {text(".5")}, num(0.5, 12, 1)},
        {Fn::VAL, {text("12345678901")}, num(12345678901.0, 11, 0)},
        {Fn::VAL, {text("1.5XY")}, num(1.5, 14, 3)},  // every character after the period counts
        {Fn::VAL, {text("1.2.3")}, num(1.2, 14, 3)},
        {Fn::VAL, {text("1e999")}, num(0, 10, 0)},  // beyond the double range: no number
        {Fn::VAL, {memo(" 3 ")}, num(3, 10, 0)},
        {Fn::STR, {num(9), num(1)}, text("9")},
        {Fn::STR, {num(20), num(3)}, text(" 20")},
        {Fn::STR, {num(100), num(11)}, text("        100")},
        {Fn::STR, {num(12345), num(3)}, text("***")},
        {Fn::STR, {num(5), num(0)}, text("")},
        {Fn::STR, {num(7), num(1)}, text("7")},
        {Fn::STR, {num(100), num(2)}, text("**")},
        {Fn::STR, {num(2.5, 10, 1), num(3)}, text("  3")},
        {Fn::STR, {num(-2.5, 10, 1), num(3)}, text(" -3")},
        {Fn::STR, {num(5), num(-4)}, text("")},
        {Fn::STR, {num(6, 10, 0)}, text("         6")},
        {Fn::STR, {num(0.1, 13, 2)}, text("         0.10")},
        {Fn::STR, {num(3.14159, 10, 5), num(6), num(2)}, text("  3.14")},
        {Fn::STR, {num(3.14159, 10, 5), num(6), num(-2)}, text("     3")},
        {Fn::STR, {num(1.5, 10, 1), num(5), num(1)}, text("  1.5")},
    });
}

// INT cuts toward zero but takes a value extremely close below the next whole number as that
// number: eleven nines after the period give 2, ten give 1. The width loses the decimals and the
// period, so width 10 with 1 decimal becomes 10 - 1 - 1 = 8.
TEST(NumberFunctions, IntRoundAndMath) {
    // ROUND changes the width by the change in decimals: 13 wide with 4 becomes 9 with 0. Going
    // from no decimals to some adds one more for the period, so 3 wide with 0 becomes 3 + 1 + 1 =
    // 5 with 1. The sign of the decimals is ignored: -2 rounds to two places.
    check_cases({
        {Fn::INT, {num(2.7, 10, 1)}, num(2, 8, 0)},
        {Fn::INT, {num(-2.7, 10, 1)}, num(-2, 8, 0)},
        {Fn::INT, {num(1.99999999999, 13, 11)}, num(2, 1, 0)},
        {Fn::INT, {num(1.9999999999, 12, 10)}, num(1, 1, 0)},
        {Fn::INT, {num(1.1, 13, 2)}, num(1, 10, 0)},  // INT((0 + 1) / 10 + 1)
        {Fn::INT, {num(3, 13, 2)}, num(3, 10, 0)},    // INT((19 + 1) / 10 + 1)
        {Fn::INT, {num(-0.5, 10, 1)}, num(0, 8, 0)},
        {Fn::INT, {num(7)}, num(7, 10, 0)},
        {Fn::INT, {num(1e300, 310, 0)}, num(1e300, 310, 0)},
        // Digits wider than the width: the value stays, it shows as asterisks.
        {Fn::INT, {num(-1073741823.5, 12, 1)}, num(-1073741823, 10, 0)},
        {Fn::ROUND, {num(2.5, 10, 1), num(0)}, num(3, 9, 0)},
        {Fn::ROUND, {num(-2.5, 10, 1), num(0)}, num(-3, 9, 0)},
        {Fn::ROUND, {num(0.125, 10, 3), num(2)}, num(0.13, 9, 2)},
        {Fn::ROUND, {num(1.005, 10, 3), num(2)}, num(1, 9, 2)},  // the double is below 1.005
        {Fn::ROUND, {num(3.14159, 10, 5), num(-2)}, num(3.14, 7, 2)},
        {Fn::ROUND, {num(7, 3, 0), num(1)}, num(7, 5, 1)},
        {Fn::ROUND, {num(1234.5678, 13, 4), num(0)}, num(1235, 9, 0)},
        {Fn::ROUND, {num(-0.001, 10, 3), num(2)}, num(0, 9, 2)},
        {Fn::ROUND, {num(1e-45, 50, 45), num(50)}, num(1e-45, 55, 50)},
        {Fn::ROUND, {num(123456789.125, 13, 3), num(2)}, num(123456789.13, 12, 2)},
        {Fn::ROUND, {num(2.5, 10, 1), num(1000)}, num(2.5, 1009, 1000)},
        {Fn::ROUND, {num(1e300, 310, 0), num(2)}, num(1e300, 313, 2)},
        {Fn::EXP, {num(0)}, num(1, 13, 2)},
        {Fn::EXP, {num(1)}, num(std::exp(1.0), 13, 2)},
        {Fn::EXP, {num(-1000)}, num(0, 13, 2)},
        {Fn::LOG, {num(1)}, num(0, 13, 2)},
        {Fn::LOG, {num(100)}, num(std::log(100.0), 13, 2)},
        {Fn::SQRT, {num(16)}, num(4, 13, 2)},
        {Fn::SQRT, {num(2)}, num(std::sqrt(2.0), 13, 2)},
        {Fn::SQRT, {num(0)}, num(0, 13, 2)},
        // Undefined results and results beyond the double range: reported,
        // the argument stays.
        {Fn::LOG, {num(0)}, num(0), "  System error numeric domain"},
        {Fn::LOG, {num(-1)}, num(-1), "  System error numeric domain"},
        {Fn::SQRT, {num(-1)}, num(-1), "  System error numeric domain"},
        {Fn::EXP, {num(1000)}, num(1000), "  System error numeric overflow"},
    });
}

// CTOD puts two-digit years below 50 in the 2000s and the others in the 1900s. Four digits must
// lie from 1900 to 2099, and three are refused. Single digits and blanks around the date pass;
// another separator, text after the year or a day that does not exist gives the empty date without
// a report.
TEST(DateFunctions, CtodDtocAndTheCentury) {
    // DTOC drops the century, so its text does not always lead back: 1 January 1900 becomes
    // "01/01/00", which CTOD reads as 2000. DTOS keeps all four digits. Both turn the empty date
    // into eight blanks.
    check_cases({
        {Fn::CTOD, {text("03/06/86")}, date(1986, 3, 6)},
        {Fn::CTOD, {text("02/29/00")}, date(2000, 2, 29)},
        {Fn::CTOD, {text("02/29/96")}, date(1996, 2, 29)},
        {Fn::CTOD, {text("02/29/97")}, empty_date()},
        {Fn::CTOD, {text("02/29/1900")}, empty_date()},  // 1900 is no leap year
        {Fn::CTOD, {text("02/29/2000")}, date(2000, 2, 29)},
        {Fn::CTOD, {text("01/01/1900")}, date(1900, 1, 1)},
        {Fn::CTOD, {text("12/31/2099")}, date(2099, 12, 31)},
        {Fn::CTOD, {text("12/31/1899")}, empty_date()},
        {Fn::CTOD, {text("01/01/2100")}, empty_date()},
        {Fn::CTOD, {text("01/05/49")}, date(2049, 1, 5)},
        {Fn::CTOD, {text("01/05/50")}, date(1950, 1, 5)},
        {Fn::CTOD, {text("12/31/99")}, date(1999, 12, 31)},
        {Fn::CTOD, {text("1/5/0")}, date(2000, 1, 5)},
        {Fn::CTOD, {text("  01/05/86  ")}, date(1986, 1, 5)},
        {Fn::CTOD, {text("        ")}, empty_date()},
        {Fn::CTOD, {text("")}, empty_date()},
        {Fn::CTOD, {text("13/01/86")}, empty_date()},
        {Fn::CTOD, {text("00/00/00")}, empty_date()},
        {Fn::CTOD, {text("04/31/86")}, empty_date()},
        {Fn::CTOD, {text("AB/CD/EF")}, empty_date()},
        {Fn::CTOD, {text("01/05/86x")}, empty_date()},
        {Fn::CTOD, {text("01/05/986")}, empty_date()},
        {Fn::CTOD, {text("01-05-86")}, empty_date()},
        {Fn::CTOD, {text("123/05/86")}, empty_date()},
        {Fn::DTOC, {date(1986, 3, 6)}, text("03/06/86")},
        {Fn::DTOC, {date(2000, 2, 29)}, text("02/29/00")},
        {Fn::DTOC, {date(2099, 12, 31)}, text("12/31/99")},
        {Fn::DTOC, {date(1900, 1, 1)}, text("01/01/00")},
        {Fn::DTOC, {empty_date()}, text("        ")},
        {Fn::DTOS, {date(1900, 1, 1)}, text("19000101")},
        {Fn::DTOS, {date(2099, 12, 31)}, text("20991231")},
        {Fn::DTOS, {empty_date()}, text("        ")},
    });
}

// An empty date has 0 for its parts and weekday and "" for its names, with no report. The widths
// are fixed per function: 3 for day and month, 5 for the year, 2 for the weekday.
TEST(DateFunctions, PartsAndNames) {
    // A leap day in a century year: 2000 is a leap year because 400 divides it, while 1900 is not.
    // A calendar that tested only for 100 or only for 4 would go wrong on one of the two.
    Value leap = date(2000, 2, 29);
    // DOW counts from Sunday as 1 to Saturday as 7. 1 January 2000 is a Saturday, 7; 29 February
    // comes 59 days later, which is 8 weeks and 3 days, so Tuesday, 3. The date with 0.75 added
    // shows that a part of a day does not move the calendar day.
    check_cases({
        {Fn::DAY, {leap}, num(29, 3, 0)},
        {Fn::MONTH, {leap}, num(2, 3, 0)},
        {Fn::YEAR, {leap}, num(2000, 5, 0)},
        {Fn::DAY, {date_plus(leap, 0.75)}, num(29, 3, 0)},
        {Fn::DAY, {date(1900, 2, 28)}, num(28, 3, 0)},
        {Fn::YEAR, {date(2099, 12, 31)}, num(2099, 5, 0)},
        {Fn::DAY, {empty_date()}, num(0, 3, 0)},
        {Fn::MONTH, {empty_date()}, num(0, 3, 0)},
        {Fn::YEAR, {empty_date()}, num(0, 5, 0)},
        {Fn::DOW, {date(1900, 1, 1)}, num(2, 2, 0)},
        {Fn::DOW, {date(2000, 1, 1)}, num(7, 2, 0)},
        {Fn::DOW, {leap}, num(3, 2, 0)},
        {Fn::DOW, {date(2099, 12, 31)}, num(5, 2, 0)},
        {Fn::DOW, {date(1986, 3, 9)}, num(1, 2, 0)},
        {Fn::DOW, {empty_date()}, num(0, 2, 0)},
        {Fn::CDOW, {date(1986, 3, 6)}, text("Thursday")},
        {Fn::CDOW, {date(2000, 1, 1)}, text("Saturday")},
        {Fn::CDOW, {date(1986, 3, 9)}, text("Sunday")},
        {Fn::CDOW, {empty_date()}, text("")},
        {Fn::CMONTH, {leap}, text("February")},
        {Fn::CMONTH, {date(2099, 12, 31)}, text("December")},
        {Fn::CMONTH, {date(1900, 1, 1)}, text("January")},
        {Fn::CMONTH, {empty_date()}, text("")},
    });
}

// The clock runs on during the test, so the date is checked against two readings around it, and
// the time and seconds by their form and range instead of an exact value.
TEST(DateFunctions, ClockFunctions) {
    FnRunner run;
    // Taken before and after the call: if midnight falls between them, DATE may rightly give
    // either day, and a single reading would make the test fail at random.
    ClockNow before = clock_now();
    Value today = run.call(Fn::DATE, {});
    ClockNow after = clock_now();
    // The lines below read the number as a day, which makes sense only for a date, so another kind
    // ends the test here.
    ASSERT_EQ(today.kind, Kind::D);
    int y, m, d;
    civil_date(today.num, y, m, d);
    EXPECT_TRUE((y == before.year && m == before.month && d == before.day) ||
                (y == after.year && m == after.month && d == after.day));
    Value t = run.call(Fn::TIME, {});
    // An ASSERT, because the colons are then read at fixed positions, which a shorter text would
    // not have.
    ASSERT_EQ(t.text.size(), 8u);
    EXPECT_EQ(t.text[2], ':');
    EXPECT_EQ(t.text[5], ':');
    Value s = run.call(Fn::SECONDS, {});
    EXPECT_EQ(s.width, 10);
    EXPECT_EQ(s.dec, 2);
    // 86,400 is the number of seconds in a day, 24 * 60 * 60. Midnight is 0, so the upper limit
    // itself is not reached.
    EXPECT_TRUE(s.num >= 0 && s.num < 86400);
    EXPECT_EQ(run.new_reports(), "");
}

// After a type conflict the first argument stands as the result, even when a later argument had
// the wrong type: SUBSTR("A", "1") yields "A". A caller thus still gets one value, with its own
// kind and width. IIF reports under the name IF.
TEST(Functions, TypeErrorsLeaveTheFirstArgument) {
    // The undefined value is tried both as first and as later argument, since it must be refused
    // like a wrong kind and come back unchanged when it stands first.
    const Value U = uval();
    check_cases({
        {Fn::TRIM, {num(5)}, num(5), "  Type conflict in TRIM"},
        {Fn::TRIM, {U}, U, "  Type conflict in TRIM"},
        {Fn::LTRIM, {num(5)}, num(5), "  Type conflict in LTRIM"},
        {Fn::LEN, {num(5)}, num(5), "  Type conflict in LEN"},
        {Fn::SUBSTR, {num(5), num(1)}, num(5), "  Type conflict in SUBSTR"},
        {Fn::SUBSTR, {text("A"), text("1")}, text("A"), "  Type conflict in SUBSTR"},
        {Fn::SUBSTR, {text("A"), num(1), text("1")}, text("A"), "  Type conflict in SUBSTR"},
        {Fn::AT, {num(1), text("A")}, num(1), "  Type conflict in AT"},
        {Fn::AT, {text("A"), U}, text("A"), "  Type conflict in AT"},
        {Fn::SPACE, {text("3")}, text("3"), "  Type conflict in SPACE"},
        {Fn::REPLICATE, {num(1), num(2)}, num(1), "  Type conflict in REPLICATE"},
        {Fn::REPLICATE, {text("A"), text("2")}, text("A"), "  Type conflict in REPLICATE"},
        {Fn::ASC, {num(1)}, num(1), "  Type conflict in ASC"},
        {Fn::CHR, {text("A")}, text("A"), "  Type conflict in CHR"},
        {Fn::UPPER, {num(1)}, num(1), "  Type conflict in UPPER"},
        {Fn::LOWER, {logical(true)}, logical(true), "  Type conflict in LOWER"},
        {Fn::IIF, {num(1), text("a"), text("b")}, num(1), "  Type conflict in IF"},
        {Fn::IF, {U, num(1), num(2)}, U, "  Type conflict in IF"},
        {Fn::VAL, {num(5)}, num(5), "  Type conflict in VAL"},
        {Fn::STR, {text("5"), num(1)}, text("5"), "  Type conflict in STR"},
        {Fn::STR, {num(5), text("1")}, num(5), "  Type conflict in STR"},
        {Fn::STR, {num(5), num(1), logical(true)}, num(5), "  Type conflict in STR"},
        {Fn::INT, {text("2")}, text("2"), "  Type conflict in INT"},
        {Fn::ROUND, {text("1"), num(1)}, text("1"), "  Type conflict in ROUND"},
        {Fn::ROUND, {num(1), text("1")}, num(1), "  Type conflict in ROUND"},
        {Fn::EXP, {text("1")}, text("1"), "  Type conflict in EXP"},
        {Fn::LOG, {U}, U, "  Type conflict in LOG"},
        {Fn::SQRT, {text("4")}, text("4"), "  Type conflict in SQRT"},
        {Fn::CTOD, {num(1)}, num(1), "  Type conflict in CTOD"},
        {Fn::DTOC, {text("x")}, text("x"), "  Type conflict in DTOC"},
        {Fn::DTOS, {num(1)}, num(1), "  Type conflict in DTOS"},
        {Fn::DAY, {num(1)}, num(1), "  Type conflict in DAY"},
        {Fn::MONTH, {num(1)}, num(1), "  Type conflict in MONTH"},
        {Fn::YEAR, {num(1)}, num(1), "  Type conflict in YEAR"},
        {Fn::DOW, {text("x")}, text("x"), "  Type conflict in DOW"},
        {Fn::CDOW, {num(1)}, num(1), "  Type conflict in CDOW"},
        {Fn::CMONTH, {text("x")}, text("x"), "  Type conflict in CMONTH"},
        {Fn::FIELDNAME, {text("1")}, text("1"), "  Type conflict in FIELDNAME"},
        {Fn::FILE, {num(1)}, num(1), "  Type conflict in FILE"},
        {Fn::INKEY, {text("1")}, text("1"), "  Type conflict in INKEY"},
        {Fn::TYPE, {num(1)}, num(1), "  Type conflict in TYPE"},
        {Fn::TRANSFORM, {U, text("9")}, U, "  Type conflict in TRANSFORM"},
        {Fn::TRANSFORM, {num(1), num(9)}, num(1), "  Type conflict in TRANSFORM"},
    });
}

// Before the period, digits are set to the right and a comma with no digit ahead of it becomes a
// blank: 12 in "9,999" gives three blanks and 12. A minus takes the place before the first digit.
// A number that does not fit fills the digit places and commas there with asterisks, while the
// period stays.
TEST(Functions, Transform) {
    // Letters after @ up to a blank are functions: B sets to the left, Z blanks a zero, ( brackets
    // a negative, ! makes capitals. Brackets widen the result by two, so -42 under "@( 999" is
    // five wide, but 42 is three. In texts, a template character such as the hyphen is inserted
    // and uses up no character of the value.
    check_cases({
        {Fn::TRANSFORM, {num(1234.5, 10, 1), text("9,999.99")}, text("1,234.50")},
        {Fn::TRANSFORM, {num(1234567), text("9,999,999")}, text("1,234,567")},
        {Fn::TRANSFORM, {num(123.456, 10, 3), text("999.9")}, text("123.5")},
        {Fn::TRANSFORM, {num(5), text("999")}, text("  5")},
        {Fn::TRANSFORM, {num(5), text("###")}, text("  5")},
        {Fn::TRANSFORM, {num(-5), text("999")}, text(" -5")},
        {Fn::TRANSFORM, {num(12), text("9,999")}, text("   12")},
        {Fn::TRANSFORM, {num(-123), text("9,999")}, text(" -123")},
        {Fn::TRANSFORM, {num(12345), text("9,999")}, text("*****")},
        {Fn::TRANSFORM, {num(12345), text("99.9")}, text("**.*")},
        {Fn::TRANSFORM, {num(42), text("$999")}, text("$ 42")},
        {Fn::TRANSFORM, {num(0.5, 10, 1), text(".99")}, text(".50")},
        {Fn::TRANSFORM, {num(1.5, 10, 1), text(".99")}, text(".**")},
        {Fn::TRANSFORM, {num(3.14159, 10, 5), text("9.99")}, text("3.14")},
        // After the period: the decimals, and every other character as it is.
        {Fn::TRANSFORM, {num(1234.5, 10, 1), text("9,999.9X")}, text("1,234.5X")},
        {Fn::TRANSFORM, {num(12.345, 10, 3), text("99.99.9")}, text("12.34.5")},
        {Fn::TRANSFORM, {num(5.25, 10, 2), text("9.9,9")}, text("5.2,5")},
        {Fn::TRANSFORM, {num(-5.25, 10, 2), text("99.99%")}, text("-5.25%")},
        {Fn::TRANSFORM, {num(0.5, 10, 1), text(".9.9")}, text(".5.0")},
        {Fn::TRANSFORM, {num(123.4, 10, 1), text("99.9 USD")}, text("**.* USD")},
        {Fn::TRANSFORM, {num(7, 10, 0), text("9.")}, text("7.")},
        // Templates wider than the usual formatting buffer.
        {Fn::TRANSFORM,
         {num(0.5, 10, 1), text("." + std::string(70, '9'))},
         text(".5" + std::string(69, '0'))},
        {Fn::TRANSFORM,
         {num(-1234.5, 10, 1), text(std::string(66, '9') + ".99")},
         text(std::string(61, ' ') + "-1234.50")},
        {Fn::TRANSFORM,
         {num(1234.5, 10, 1), text("9,999." + std::string(70, '9'))},
         text("1,234.5" + std::string(69, '0'))},
        {Fn::TRANSFORM, {num(-42), text("@( 999")}, text(" (42)")},
        {Fn::TRANSFORM, {num(42), text("@( 999")}, text(" 42")},
        {Fn::TRANSFORM, {num(-3.5, 12, 1), text("@(")}, text("         (3.5)")},
        {Fn::TRANSFORM, {num(0), text("@Z 999")}, text("   ")},
        {Fn::TRANSFORM, {num(42), text("@B 9999")}, text("42  ")},
        {Fn::TRANSFORM, {num(6), text("")}, text("         6")},
        {Fn::TRANSFORM, {num(6), text("@B")}, text("6         ")},
        {Fn::TRANSFORM, {num(-7), text("@BZ( 999")}, text("(7)  ")},
        {Fn::TRANSFORM, {text("abc"), text("@!")}, text("ABC")},
        {Fn::TRANSFORM, {text("abc"), text("!XX")}, text("Abc")},
        {Fn::TRANSFORM, {text("abcdef"), text("XXX")}, text("abc")},
        {Fn::TRANSFORM, {text("ab"), text("XXXX")}, text("ab  ")},
        {Fn::TRANSFORM, {text("5551234"), text("999-9999")}, text("555-1234")},
        {Fn::TRANSFORM, {text("hello"), text("@! X-A")}, text("H-E")},
        {Fn::TRANSFORM, {text("  x"), text("@B")}, text("x  ")},
        {Fn::TRANSFORM, {memo("memo"), text("")}, text("memo")},
        {Fn::TRANSFORM, {logical(true), text("")}, text(".T.")},
        {Fn::TRANSFORM, {date(1986, 3, 6), text("")}, text("03/06/86")},
        {Fn::TRANSFORM, {empty_date(), text("@!")}, text("        ")},
    });
}

// With no table open the state functions answer quietly instead of reporting: end, beginning and
// found are all true, the record numbers are 0, and area 1 is the current one. TYPE finds neither
// a field nor a variable and says U.
TEST(StateFunctions, EmptyWorkArea) {
    check_cases({
        {Fn::EOF_, {}, logical(true)},
        {Fn::BOF, {}, logical(true)},
        {Fn::FOUND, {}, logical(true)},
        {Fn::DELETED, {}, logical(false)},
        {Fn::RECNO, {}, num(0, 7, 0)},
        {Fn::RECCOUNT, {}, num(0, 7, 0)},
        {Fn::LASTREC, {}, num(0, 7, 0)},
        {Fn::SELECT, {}, num(1, 3, 0)},
        {Fn::FIELDNAME, {num(1)}, text("")},
        {Fn::TYPE, {text("TEXT")}, text("U")},
        {Fn::READVAR, {}, text("")},
        {Fn::UPDATED, {}, logical(false)},
    });
}

// Fills a work area by hand, with no file behind it, so the answers come from the area's own
// members. BOF, FOUND and DELETED are set against their answers for an empty area, which shows
// that they are really read.
TEST(StateFunctions, OpenWorkAreaAndType) {
    FnRunner run;
    State& S = run.h.S;
    // Index 2 is the number SELECT must give back below, so areas are numbered here as programs
    // see them.
    WorkArea& a = S.tab.area[2];
    a.open = true;
    // The last number is the field's place in the record: 1, then 1 + 60 = 61, then 61 + 10 = 71.
    // Place 0 is left to the deletion mark that precedes the fields in a dBASE record.
    a.fields = {Field{Name("TEXT"), 'C', 60, 0, 1}, Field{Name("NOTES"), 'M', 10, 0, 61},
                Field{Name("PAID"), 'D', 8, 0, 71}};
    // Called once the fields are in place and before TYPE looks them up by name; a later change to
    // the fields would need it again.
    tab_index_fields(a);
    // One past the count of 10, the position that belongs to the end of the table, in step with
    // `eof` below.
    a.recno = 11;
    a.count = 10;
    a.eof = true;
    a.bof = false;
    a.found = false;
    a.deleted = true;
    tab_make_current(S.tab, 2);
    // Memory variables: TEXT is hidden by the field, the others are found.
    set_int(push(S), 1);
    // `assign` takes its value from the top of the stack, so a push stands before each one. It
    // must also remove it, or the depth check in `call` would fail on the first case.
    assign(S, Name("TEXT"));
    set_int(push(S), 2);
    // Ten characters long. TYPE is later asked for LONGNAME123 and must find this variable,
    // because names count only up to the tenth character.
    assign(S, Name("LONGNAME12"));
    set_l(push(S), true);
    assign(S, Name("FLAG"));
    set_d(push(S), day_number(1986, 3, 6));
    assign(S, Name("WHEN"));
    // TYPE("text") answers C for the field, though a numeric variable TEXT exists: the field wins,
    // and case does not matter. The argument must be a bare name, so " FLAG" and "FLAG + 1" are U.
    // FIELDNAME cuts 2.9 to 2 and gives "" outside 1 to 3.
    check_cases(run, {
                         {Fn::EOF_, {}, logical(true)},
                         {Fn::BOF, {}, logical(false)},
                         {Fn::FOUND, {}, logical(false)},
                         {Fn::DELETED, {}, logical(true)},
                         {Fn::RECNO, {}, num(11, 7, 0)},
                         {Fn::RECCOUNT, {}, num(10, 7, 0)},
                         {Fn::LASTREC, {}, num(10, 7, 0)},
                         {Fn::SELECT, {}, num(2, 3, 0)},
                         {Fn::FIELDNAME, {num(1)}, text("TEXT")},
                         {Fn::FIELDNAME, {num(2.9, 10, 1)}, text("NOTES")},
                         {Fn::FIELDNAME, {num(0)}, text("")},
                         {Fn::FIELDNAME, {num(4)}, text("")},
                         {Fn::FIELDNAME, {num(-1e9)}, text("")},
                         {Fn::TYPE, {text("text")}, text("C")},
                         {Fn::TYPE, {text("NOTES")}, text("M")},
                         {Fn::TYPE, {text("PAID")}, text("D")},
                         {Fn::TYPE, {text("LONGNAME123")}, text("N")},
                         {Fn::TYPE, {text("FLAG")}, text("L")},
                         {Fn::TYPE, {text("WHEN")}, text("D")},
                         {Fn::TYPE, {text("NOSUCH")}, text("U")},
                         {Fn::TYPE, {text("FLAG + 1")}, text("U")},
                         {Fn::TYPE, {text(" FLAG")}, text("U")},
                         {Fn::TYPE, {text("")}, text("U")},
                     });
}

// Covers what depends on the running procedure, then what depends on the console. Outside any
// procedure PROCNAME gives "<begin>", and PROCLINE gives the line last set.
TEST(StateFunctions, ProcedureAndConsole) {
    FnRunner run;
    State& S = run.h.S;
    EXPECT_EQ(show(run.call(Fn::PROCNAME, {})), "C'<begin>'");
    set_line(S, 42);
    EXPECT_EQ(show(run.call(Fn::PROCLINE, {})), show(num(42, 10, 0)));
    // The procedure is a lambda without captures, so it passes its findings out through statics,
    // which it can name without capturing them.
    static std::string inside_name, inside_type;
    register_procedure("SHOWNAME", [](State& T) {
        const Name p("P");
        // P exists from here on but has no value, since the call below passes no argument. TYPE
        // must therefore say U, the same answer as for a name that does not exist.
        bind_parameters(T, &p, 1);  // no argument: P holds U
        set_c(push(T), "P");
        // Called directly instead of through the runner, whose depth check assumes an otherwise
        // empty stack. The result is read in place and dropped, so the procedure leaves nothing
        // behind.
        call_function(T, Fn::TYPE, 1);
        inside_type = peek(T).text;
        drop(T);
        call_function(T, Fn::PROCNAME, 0);
        inside_name = peek(T).text;
        drop(T);
    });
    call_procedure(S, Name("SHOWNAME"), 0);
    EXPECT_EQ(inside_name, "SHOWNAME");
    EXPECT_EQ(inside_type, "U");
    // Row, column, printer position and last key all get different numbers, so a function that
    // read its neighbour's value would be caught.
    screen_goto(S.host.screen, 5, 7);
    S.con.prow = 3;
    S.con.pcol = 4;
    S.con.lastkey = 28;
    // No output has been read so far in this test, so the first case here also proves that the
    // calls and the procedure above reported nothing.
    check_cases(run, {
                         {Fn::ROW, {}, num(5, 10, 0)},
                         {Fn::COL, {}, num(7, 10, 0)},
                         {Fn::PROW, {}, num(3, 10, 0)},
                         {Fn::PCOL, {}, num(4, 10, 0)},
                         {Fn::LASTKEY, {}, num(28, 10, 0)},
                         {Fn::INKEY, {}, num(0, 10, 0)},  // no key waiting
                     });
}

// With a key at hand INKEY(5) returns its code, 120 for "x", and LASTKEY keeps that code after the
// key has been consumed. The second call passes only because the first ran on the same runner.
TEST(StateFunctions, InkeyWaitsForAKey) {
    FnRunner run("x");
    EXPECT_EQ(show(run.call(Fn::INKEY, {num(5)})), show(num(120, 10, 0)));
    EXPECT_EQ(show(run.call(Fn::LASTKEY, {})), show(num(120, 10, 0)));
}

// A name in other letter case still finds the file, so DATA.TXT matches Data.txt. No extension is
// added, so "Data" alone is not found. A directory and an empty name are no files, and none of
// these answers raises a report.
TEST(StateFunctions, FileLooksForTheNameAsWritten) {
    FnRunner run;
    Harness& h = run.h;
    h.write_file("Data.txt", "x");
    h.write_file("plain", "x");
    check_cases(run, {
                         {Fn::FILE, {text(h.path("Data.txt"))}, logical(true)},
                         {Fn::FILE, {text(h.path("DATA.TXT"))}, logical(true)},
                         {Fn::FILE, {text(h.path("PLAIN"))}, logical(true)},
                         {Fn::FILE, {text(h.path("Data"))}, logical(false)},
                         {Fn::FILE, {text(h.path("none.txt"))}, logical(false)},
                         {Fn::FILE, {text(h.dir)}, logical(false)},
                         {Fn::FILE, {text("")}, logical(false)},
                     });
}

// The two ways a number becomes a whole one for the functions. Both cut toward zero; a position
// keeps its sign and stops at 32,767 either way, a count drops the sign and stops at 65,535. So
// -40000 is position -32767 but count 40000.
TEST(WholeNumbers, PositionAndCount) {
    struct Case {
        double x;
        int position, count;
    } cases[] = {
        {0, 0, 0},
        {2.9, 2, 2},
        {-2.9, -2, 2},
        {32766.9, 32766, 32766},
        {32767, 32767, 32767},
        {32768, 32767, 32768},
        {-40000, -32767, 40000},
        {65535.5, 32767, 65535},
        {1e300, 32767, 65535},
        {-1e300, -32767, 65535},
    };
    // The rows with 1e300 matter because converting a double beyond the range of int is undefined
    // in C++: the limit has to be applied to the double, before the conversion.
    for (const Case& c : cases) {
        EXPECT_EQ(as_position(c.x), c.position) << c.x;
        EXPECT_EQ(as_count(c.x), c.count) << c.x;
    }
}
