// Values, the number formatter, memory variables and procedure calls.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/values/memvar.h"
#include "runtime/values/stack.h"
#include "runtime/values/value.h"
#include "tests/support/dbf.h"
#include "tests/support/harness.h"
#include "tests/support/tablefile.h"

using namespace korval;

TEST(NumberFormatter, Examples) {
    struct Case {
        double x;
        int w, d;
        const char* want;
    } cases[] = {
        {-0.001, 5, 2, "-0.00"},
        {0.005, 4, 2, "0.01"},
        {0.0049, 4, 2, "0.00"},
        {6, 10, 0, "         6"},
        {0.1, 13, 2, "         0.10"},
        {20, 3, 0, " 20"},
        {7, 1, 0, "7"},
        {100, 2, 0, "**"},
        {2.5, 3, 0, "  3"},
        {-2.5, 3, 0, " -3"},
        {9, 1, 0, "9"},
        {100, 11, 0, "        100"},
        {12345, 3, 0, "***"},
        {5, 0, 0, ""},
        {1.875, 14, 3, "         1.875"},
        {0.5, 3, 0, "  1"},
        {-0.4, 3, 0, " -0"},
        {999.996, 6, 2, "******"},
        {999.996, 7, 2, "1000.00"},
        {12.5, 8, 2, "   12.50"},
        {-3, 8, 2, "   -3.00"},
        {2.675, 4, 2, "2.67"},
        {1.005, 4, 2, "1.00"},
        {0, 1, 0, "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format_number(c.x, c.w, c.d), c.want) << c.x << " " << c.w << " " << c.d;
}

TEST(NumberFormatter, EighteenDigitsAreNotRounded) {
    // 1e25 as a double is 10000000000000000905969664: 20 significant digits
    // shown, the rest as zeros.
    EXPECT_EQ(format_number(1e25, 26, 0), "10000000000000000905000000");
    // 0.1 with 17 decimals: 18 digits shown, truncated, not rounded.
    EXPECT_EQ(format_number(0.1, 19, 17), "0.10000000000000000");
    EXPECT_EQ(format_number(2.0 / 3.0, 19, 17), "0.66666666666666662");
    // Infinity and NaN never fit.
    EXPECT_EQ(format_number(1.0 / 0.0, 5, 0), "*****");
}

// Written into a buffer, the same text, or none where it does not fit
// (on the usual path, the general one, and the asterisks).
TEST(NumberFormatter, IntoABufferOnlyWhereItFits) {
    const struct {
        double x;
        int w, d;
    } cases[] = {{1234.5, 10, 2}, {-0.004, 8, 2}, {42, 5, 0}, {1e20, 30, 3}, {123456, 3, 1}};
    for (const auto& c : cases) {
        const std::string want = format_number(c.x, c.w, c.d);
        char buf[64];
        for (std::size_t cap : {want.size(), want.size() - 1, std::size_t(0)}) {
            const std::size_t k = format_number_chars(c.x, c.w, c.d, buf, cap);
            if (cap >= want.size()) {
                ASSERT_EQ(k, want.size()) << c.x;
                EXPECT_EQ(std::string(buf, k), want) << c.x;
            } else {
                EXPECT_EQ(k, std::string::npos) << c.x << " " << cap;
            }
        }
    }
}

// The integer-arithmetic path for ordinary magnitudes gives exactly the
// texts of the general path that reads the double's decimal expansion: at
// the edges of its range, on halves, on numbers just below and above a
// half, and on a spread of random doubles. So does each place the text is
// put: a string, a text (empty, after other characters, or empty in
// storage of its own) and a buffer with room to spare, whose bytes before the
// text are kept.
TEST(NumberFormatter, OrdinaryMagnitudesMatchTheGeneralPath) {
    std::vector<double> xs = {0.0,
                              -0.0,
                              1e-6,
                              -1e-6,
                              9.99999e-7,
                              0.005,
                              0.015,
                              0.025,
                              2.675,
                              1.005,
                              0.125,
                              0.5,
                              1.5,
                              2.5,
                              99.995,
                              999.9995,
                              1e15,
                              -1e15,
                              999999999999999.9,
                              123456789012345.0,
                              4503599627370495.5,
                              0.1,
                              0.7,
                              1234.5678,
                              std::nan(""),
                              1.0 / 0.0,
                              -1.0 / 0.0,
                              5e-324,
                              4503599627370496.0,
                              99999999.5,
                              100000000.0};
    // Neighbours of halves, below and above.
    for (double x : {0.005, 2.675, 0.5, 12.345, 99999.99995}) {
        double below = x, above = x;
        for (int k = 0; k < 4; ++k) {
            xs.push_back(below = std::nextafter(below, 0.0));
            xs.push_back(above = std::nextafter(above, 1e300));
        }
    }
    std::uint64_t seed = 88172645463325252ULL;
    auto next = [&] {  // xorshift: the same spread on every run
        seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
        return seed;
    };
    for (int i = 0; i < 4000; ++i) {
        double mant = double(next() % 10000000000000ULL) / 1e4;
        double x = mant * std::pow(10.0, double(int(next() % 20)) - 12.0);
        xs.push_back(i % 2 ? -x : x);
    }
    for (double x : xs)
        for (int dec = 0; dec <= 10; ++dec)
            for (int width : {0, 3, 10, 12, 20, 30, 70}) {
                std::string general;
                format_number_general(x, width, dec, general);
                ASSERT_EQ(format_number(x, width, dec), general)
                    << std::hexfloat << x << " " << width << " " << dec;
                SharedText empty, after("ab"), own(std::string(40, 'o'));
                own.clear();  // (its storage is kept)
                format_number(x, width, dec, empty);
                format_number(x, width, dec, after);
                format_number(x, width, dec, own);
                ASSERT_EQ(std::string(empty.view()), general) << x << " " << width << " " << dec;
                ASSERT_EQ(std::string(after.view()), "ab" + general) << x << " " << width;
                ASSERT_EQ(std::string(own.view()), general) << x << " " << width << " " << dec;
                char buf[128];
                std::memset(buf, '#', sizeof buf);
                const std::size_t k = format_number_chars(x, width, dec, buf + 3, sizeof buf - 3);
                ASSERT_EQ(std::string(buf, 3) + std::string(buf + 3, k), "###" + general)
                    << x << " " << width << " " << dec;
            }
}

// Reading a number without the general conversion gives the same double,
// sign of zero included: plain texts, the edges of the short way (15 and 16
// digits, exponents, signs, periods) and random digit strings.
TEST(NumberReader, ShortWayMatchesTheGeneralConversion) {
    std::vector<std::string> texts = {"",
                                      " ",
                                      "0",
                                      "-0",
                                      "+0",
                                      "-",
                                      ".",
                                      "-.",
                                      "5.",
                                      ".5",
                                      "-.5",
                                      "  12.50",
                                      "\t-3",
                                      "12abc",
                                      "*****",
                                      "1e5",
                                      "1E-3",
                                      "2e",
                                      "7.e2",
                                      "0.1",
                                      "0.3",
                                      "123456789012345",
                                      "1234567890123456",
                                      "99999999999999.9",
                                      "0.000000000000001",
                                      "0.0000000000000001",
                                      "9007199254740993",
                                      "1.7976931348623157e308",
                                      "1e400",
                                      "- 5",
                                      "+-5",
                                      "3.14.15",
                                      "000000000000000012"};
    // Blanks taken a word at a time, then tabs among them.
    texts.insert(texts.end(), {"          12.5", "        \t 7", "       \t8", "\t         9",
                               "                ", "                -4.25", "        "});
    std::uint64_t seed = 2463534242ULL;
    auto next = [&] {  // xorshift: the same texts on every run
        seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
        return seed;
    };
    for (int i = 0; i < 20000; ++i) {
        std::string t = next() % 3 == 0 ? "-" : "";
        int digits = int(next() % 18), point = int(next() % (digits + 2));
        for (int k = 0; k < digits; ++k) {
            if (k == point) t += '.';
            t += char('0' + next() % 10);
        }
        texts.push_back(t);
    }
    for (const std::string& t : texts) {
        double fast = leading_number(t), general = leading_number_general(t);
        ASSERT_EQ(std::memcmp(&fast, &general, sizeof fast), 0) << "'" << t << "'";
    }
}

// set_c gives the text it is handed, from outside the Value or from any
// part of the Value's own text, whether that text is shorter or longer.
TEST(Values, SetTextTakesAnyTextIncludingItsOwn) {
    const std::string before[] = {
        "", "a", "xy", "pqr", "12345", "abcdefghijklmnop", std::string(40, 'w') + "0123456789"};
    const std::string outside = "The quick brown fox jumps over it";
    for (const std::string& b : before) {
        for (std::size_t n = 0; n <= 20; ++n) {
            Value v;
            v.kind = Kind::N;
            v.text = b;
            set_c(v, std::string_view(outside).substr(0, n));
            EXPECT_EQ(v.kind, Kind::C);
            EXPECT_EQ(v.text, outside.substr(0, n)) << "[" << b << "] " << n;
        }
        for (std::size_t at = 0; at <= b.size(); ++at)
            for (std::size_t n = 0; at + n <= b.size(); ++n) {
                Value v;
                v.text = b;
                set_c(v, std::string_view(v.text).substr(at, n));
                EXPECT_EQ(v.text, b.substr(at, n)) << "[" << b << "] " << at << " " << n;
            }
    }
}

// A number's width and decimals are kept in 0..65535: below is 0, above is
// 65535, and the edges themselves stay.
TEST(Values, NumberWidthAndDecimalsAreBroughtIntoRange) {
    const int cases[][2] = {{0, 0},  {1, 1},      {65535, 65535},      {65536, 65535},
                            {-1, 0}, {-65536, 0}, {2147483647, 65535}, {-2147483647 - 1, 0}};
    for (const auto& c : cases) {
        Value v;
        v.text = "old text";
        set_n(v, 1.5, c[0], c[0]);
        EXPECT_EQ(v.kind, Kind::N);
        EXPECT_EQ(v.num, 1.5);
        EXPECT_EQ(v.width, c[1]) << c[0];
        EXPECT_EQ(v.dec, c[1]) << c[0];
        EXPECT_TRUE(v.text.empty());
    }
}

TEST(Values, ArithWidthFollowsBinaryExponent) {
    EXPECT_EQ(arith_width(6, 0), 10);
    EXPECT_EQ(arith_width(0.1, 2), 13);
    EXPECT_EQ(arith_width(1073741823, 0), 10);
    EXPECT_EQ(arith_width(1073741824, 0), 20);                             // 2^30
    EXPECT_EQ(arith_width(-1073741824.0 * 512 * 1024 * 1024 / 2, 0), 20);  // just below 2^59
    EXPECT_EQ(arith_width(576460752303423488.0, 0), 30);                   // 2^59
}

// MM/DD/YY shows the year's last two digits, for years below 100, above
// 9999 and before year 1 as well; a fraction of a day belongs to its day.
TEST(Values, DateTextOfEveryYear) {
    struct Case {
        int y, m, d;
        double fraction;
        const char* want;
    };
    const Case cases[] = {
        {1986, 3, 6, 0.0, "03/06/86"},
        {5, 1, 9, 0.0, "01/09/05"},
        {100, 12, 31, 0.0, "12/31/00"},
        {12345, 7, 4, 0.0, "07/04/45"},
        {0, 2, 29, 0.0, "02/29/00"},
        {-1, 3, 1, 0.0, "03/01/99"},
        {-150, 10, 20, 0.0, "10/20/50"},
        {1986, 3, 6, 0.75, "03/06/86"},
        {1986, 3, 6, -0.25, "03/05/86"},
        // Around day number 0, which is the empty date itself.
        {-4713, 11, 24, 0.5, "11/24/87"},
        {-4713, 11, 24, -0.5, "11/23/87"},
        {-4714, 1, 2, -0.75, "01/01/86"},
    };
    for (const Case& c : cases) {
        std::string t = "x";
        date_text(day_number(c.y, c.m, c.d) + c.fraction, t);
        EXPECT_EQ(t, std::string("x") + c.want) << c.y << " " << c.m << " " << c.d;
    }
}

// Which dates exist: months 1 to 12, days up to the month's length, the
// 29th of February in leap years only (years before year 1 included).
TEST(Values, DayNumberKnowsWhichDatesExist) {
    struct Case {
        int y, m, d;
        bool exists;
    };
    const Case cases[] = {
        {2000, 2, 29, true},  {1900, 2, 29, false}, {2024, 2, 29, true},  {2023, 2, 29, false},
        {2000, 2, 30, false}, {0, 2, 29, true},     {-4, 2, 29, true},    {-100, 2, 29, false},
        {-400, 2, 29, true},  {1986, 4, 30, true},  {1986, 4, 31, false}, {1986, 12, 31, true},
        {1986, 1, 32, false}, {1986, 0, 1, false},  {1986, 13, 1, false}, {1986, 1, 0, false},
        {1986, 1, -1, false}, {1986, 2, 28, true},  {2100, 2, 29, false}, {2400, 2, 29, true},
    };
    for (const Case& c : cases) {
        double day = day_number(c.y, c.m, c.d);
        EXPECT_EQ(day != kEmptyDate, c.exists) << c.y << "-" << c.m << "-" << c.d;
        if (!c.exists) continue;
        int y, m, d;
        civil_date(day, y, m, d);
        EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d) << c.y;
    }
}

// Every day of the two centuries a date Value may hold, and a few weeks on
// either side: the dates of consecutive day numbers follow each other, a
// day number and the same day's later hours give that date, and its date
// gives the day number back.
TEST(Values, EveryDayOfTheCenturiesGivesItsDate) {
    const int first = int(day_number(1899, 12, 1)), last = int(day_number(2100, 4, 1));
    int y0 = 1899, m0 = 11, d0 = 30;
    for (int day = first; day <= last; ++day) {
        int y, m, d;
        civil_date(day, y, m, d);
        const bool next_day = y == y0 && m == m0 && d == d0 + 1;
        const bool next_month = y == y0 && m == m0 + 1 && d == 1;
        const bool next_year = y == y0 + 1 && m == 1 && d == 1 && m0 == 12 && d0 == 31;
        ASSERT_TRUE(next_day || next_month || next_year)
            << day << ": " << y << "-" << m << "-" << d;
        ASSERT_EQ(day_number(y, m, d), day) << y << "-" << m << "-" << d;
        int yh, mh, dh;
        civil_date(day + 0.75, yh, mh, dh);
        ASSERT_EQ(yh * 10000 + mh * 100 + dh, y * 10000 + m * 100 + d) << day;
        y0 = y, m0 = m, d0 = d;
    }
    EXPECT_EQ(y0 * 10000 + m0 * 100 + d0, 21000401);
}

TEST(Values, DatesRoundTrip) {
    std::string t;
    double d = day_number(1986, 3, 6);
    date_text(d, t);
    EXPECT_EQ(t, "03/06/86");
    int y, m, dd;
    civil_date(day_number(2000, 2, 29), y, m, dd);
    EXPECT_EQ(y * 10000 + m * 100 + dd, 20000229);
    EXPECT_EQ(day_number(1900, 2, 29), kEmptyDate);
    EXPECT_EQ(day_number(2099, 12, 31) - day_number(1900, 1, 1), 73048);
    t.clear();
    date_text(kEmptyDate, t);
    EXPECT_EQ(t, "        ");
}

namespace {
const Name A("A"), B("B"), P("P"), Q("Q");

void assign_num(State& S, const Name& n, double x) {
    set_int(push(S), x);
    assign(S, n);
}
double read_num(State& S, const Name& n) {
    read_name(S, n);
    double x = peek(S).num;
    drop(S);
    return x;
}

// A procedure with parameters P and Q that assigns to both and creates B.
void proc_assigns(State& S) {
    bind_parameters(S, std::array<Name, 2>{P, Q}.data(), 2);
    assign_num(S, P, 100);
    assign_num(S, Q, 200);
    assign_num(S, B, 300);
}
}  // namespace

TEST(Memvars, ScopeHidingAndReferences) {
    test::Harness h;
    State& S = h.S;
    register_procedure("ASSIGNS", proc_assigns);
    assign_num(S, A, 1);
    assign_num(S, P, 7);  // the caller's P is hidden by the parameter P
    // A by reference, then a value: P binds to A, Q gets its own copy.
    push_reference(S, A);
    set_int(push(S), 5);
    call_procedure(S, Name("ASSIGNS"), 2);
    EXPECT_EQ(read_num(S, A), 100);  // changed through the reference
    EXPECT_EQ(read_num(S, P), 7);    // the hidden variable is back
    EXPECT_EQ(mv_find(S, B), -1);    // released with the activation
    EXPECT_EQ(mv_find(S, Q), -1);
    EXPECT_EQ(S.stack.sp, 0);
}

TEST(Memvars, NamesAreUpperCaseAndTenCharacters) {
    test::Harness h;
    assign_num(h.S, Name("leftmargin"), 12);
    EXPECT_EQ(read_num(h.S, Name("LEFTMARGINS")), 12);
}

TEST(Memvars, MissingArgumentHoldsUAndReadIsUndefined) {
    test::Harness h("I");
    State& S = h.S;
    register_procedure("ASSIGNS", [](State& T) {
        bind_parameters(T, std::array<Name, 2>{P, Q}.data(), 2);
        read_name(T, Q);  // Undefined Q, answered I: U in its place
        EXPECT_EQ(peek(T).kind, Kind::U);
        drop(T);
    });
    set_int(push(S), 5);
    call_procedure(S, Name("ASSIGNS"), 1);
    EXPECT_NE(h.screen_stream().find("proc:ASSIGNS line:0  Undefined Q\n"), std::string::npos);
}

TEST(Memvars, UndefinedProcedureIsReportedAndSkipped) {
    test::Harness h("i");
    set_int(push(h.S), 1);
    call_procedure(h.S, Name("NOSUCH"), 1);
    EXPECT_EQ(h.S.stack.sp, 0);
    EXPECT_NE(h.screen_stream().find("proc:NOSUCH line:0  Undefined NOSUCH\n"), std::string::npos);
}

TEST(Memvars, FullTableReportsMemvarFaultAndDamagesNothing) {
    test::Harness h(std::string(10, 'I'));
    State& S = h.S;
    mv_init(S, 4);  // reserved entry + 3
    assign_num(S, A, 1);
    assign_num(S, B, 2);
    assign_num(S, P, 3);
    assign_num(S, Q, 4);  // no room: reported, nothing stored
    EXPECT_EQ(mv_find(S, Q), -1);
    EXPECT_EQ(read_num(S, A), 1);
    EXPECT_EQ(read_num(S, P), 3);
    set_int(push(S), 1);
    call_procedure(S, Name("ANY"), 1);  // no room for the activation either
    EXPECT_EQ(S.stack.sp, 0);
    std::string out = h.screen_stream();
    EXPECT_NE(out.find("proc:exec line:0  System error memvar fault\n"), std::string::npos);
}

namespace {
// A procedure that makes a variable R of its own before it names its
// parameters R and Q, and then names R again: R keeps the variable it has,
// which the reference argument makes stand for the caller's A.
void proc_rebinds(State& S) {
    const Name R("R");
    assign_num(S, R, 1);
    bind_parameters(S, std::array<Name, 2>{R, Q}.data(), 2);
    EXPECT_EQ(read_num(S, R), 10);  // R now stands for A
    assign_num(S, R, 11);           // and changes A
    bind_parameters(S, std::array<Name, 1>{R}.data(), 1);
    EXPECT_EQ(read_num(S, R), 11);  // still A, through R
    EXPECT_EQ(read_num(S, Q), 20);
}
}  // namespace

TEST(Memvars, ParametersKeepTheVariablesOfTheirActivation) {
    test::Harness h;
    State& S = h.S;
    register_procedure("REBINDS", proc_rebinds);
    assign_num(S, A, 10);
    assign_num(S, P, 5);
    push_reference(S, A);
    set_int(push(S), 20);
    call_procedure(S, Name("REBINDS"), 2);
    EXPECT_EQ(read_num(S, A), 11);
    EXPECT_EQ(read_num(S, P), 5);
    EXPECT_EQ(mv_find(S, Name("R")), -1);
    EXPECT_EQ(mv_find(S, Q), -1);
    EXPECT_EQ(S.mv.used, 3);  // the reserved entry, A and P
}

namespace {
// Each level's parameter B hides the caller's B and is found again when the
// level it called returns; the levels below 3 get it by reference, so their
// B is the B of level 3, which the lowest one changes.
void nest(State& S) {
    bind_parameters(S, &B, 1);
    const double depth = read_num(S, B);
    if (depth <= 0) {
        assign_num(S, B, -1);
        return;
    }
    if (depth == 3) {
        assign_num(S, Name("C"), 2);  // a variable of level 3, passed on by reference
        push_reference(S, Name("C"));
    } else if (depth < 3) {
        assign_num(S, B, depth - 1);  // through the reference: level 3's C
        push_reference(S, B);
    } else {
        set_int(push(S), depth - 1);
    }
    call_procedure(S, Name("NEST"), 1);
    if (depth > 3) {
        EXPECT_EQ(read_num(S, B), depth);
    } else if (depth == 3) {
        EXPECT_EQ(read_num(S, Name("C")), -1);
    }
}
}  // namespace

TEST(Memvars, NestedHidingComesBackInOrder) {
    test::Harness h;
    State& S = h.S;
    register_procedure("NEST", nest);
    assign_num(S, B, 99);
    set_int(push(S), 6);
    call_procedure(S, Name("NEST"), 1);
    EXPECT_EQ(read_num(S, B), 99);
    EXPECT_EQ(mv_find(S, Name("C")), -1);
    EXPECT_EQ(S.mv.used, 2);
    EXPECT_EQ(S.stack.sp, 0);
}

// Names looked up but never made variables take symbols, which are taken
// back when they run out: variables made before and after are still found,
// each under its own name, and so are the fields of the current table.
TEST(Memvars, SymbolsRunOutAndAreTakenBack) {
    test::Harness h("I");
    State& S = h.S;
    assign_num(S, A, 1);
    for (int i = 0; i < 3 * kSymbols; ++i) {
        const Name n(std::string_view("N" + std::to_string(i)));
        EXPECT_FALSE(field_named(S, n));
        if (i % 997 == 0) assign_num(S, n, i);
    }
    EXPECT_EQ(read_num(S, A), 1);
    for (int i = 0; i < 3 * kSymbols; ++i) {
        const Name n(std::string_view("N" + std::to_string(i)));
        const int e = mv_find(S, n);
        if (i % 997 == 0) {
            ASSERT_GE(e, 0) << i;
            EXPECT_EQ(S.mv.e[e].val.num, i);
        } else {
            EXPECT_EQ(e, -1) << i;
        }
    }
}

// Lookups kept for a set of names follow the variables made and released
// after they were kept, and are worked out anew when symbols are taken back
// or the current work area's fields change.
TEST(Memvars, KeptLookupsHoldUntilSymbolsOrFieldsChange) {
    test::Harness h("I");
    State& S = h.S;
    const Name qty("QTY");
    const Name* names[] = {&A, &qty};
    KeptNames k;
    const int key = 0;  // what the lookups are of
    EXPECT_FALSE(kept_fresh(S, k, &key));
    keep_names(S, k, &key, names, 2);
    EXPECT_TRUE(kept_fresh(S, k, &key));
    EXPECT_FALSE(kept_fresh(S, k, &names));  // another set of names
    EXPECT_EQ(k.field, 0u);
    EXPECT_EQ(kept_visible(S, k, 0), -1);
    assign_num(S, A, 1);  // made after: found through the kept symbol
    EXPECT_EQ(kept_visible(S, k, 0), mv_find(S, A));
    // Symbols taken back: no longer fresh; anew, the variable is still found.
    for (int i = 0; i < 3 * kSymbols && kept_fresh(S, k, &key); ++i)
        field_named(S, Name(std::string_view("N" + std::to_string(i))));
    EXPECT_FALSE(kept_fresh(S, k, &key));
    keep_names(S, k, &key, names, 2);
    EXPECT_EQ(kept_visible(S, k, 0), mv_find(S, A));
    // A table with a field QTY: no longer fresh; anew, QTY is a field.
    test::open_table(S, h.write_file("t.dbf", test::make_dbf({{"QTY", 'N', 3}}, {{"1"}})));
    EXPECT_FALSE(kept_fresh(S, k, &key));
    keep_names(S, k, &key, names, 2);
    EXPECT_EQ(k.field, 2u);
}

namespace {
// The two ways a procedure names its parameters: name by name, and as a
// constant list whose symbols are kept. Each case runs with both.
using Binder = void (*)(State&, const Name*, int);
Binder g_bind = bind_parameters;
const Name R("R"), T("T");
const Name kPQ[] = {P, Q};
const Name kRQ[] = {R, Q};
const Name kPQT[] = {P, Q, T};

// P and Q of the caller's two arguments (a reference and a memo text):
// the memo is stored as character text; P changes the caller's variable.
void proc_list_assigns(State& S) {
    g_bind(S, kPQ, 2);
    read_name(S, Q);
    EXPECT_EQ(peek(S).kind, Kind::C);
    EXPECT_EQ(peek(S).text, std::string(40, 'm'));
    drop(S);
    assign_num(S, P, 100);
}
// R made before the parameters: it keeps its entry and stands for A.
void proc_list_rebinds(State& S) {
    assign_num(S, R, 1);
    g_bind(S, kRQ, 2);
    EXPECT_EQ(read_num(S, R), 10);
    assign_num(S, R, 11);
    EXPECT_EQ(read_num(S, Q), 20);
}
// Three parameters for the arguments given; in a full table, those that
// find no room are reported and the others bound.
void proc_list_three(State& S) {
    g_bind(S, kPQT, 3);
    assign_num(S, P, read_num(S, P) + 1);
}
}  // namespace

TEST(Memvars, ParameterListsBindAsNameByName) {
    for (Binder bind : {Binder(bind_parameters), Binder(bind_parameter_list<State>)}) {
        SCOPED_TRACE(bind == Binder(bind_parameters) ? "name by name" : "kept list");
        g_bind = bind;
        test::Harness h(std::string(10, 'I'));
        State& S = h.S;
        register_procedure("LASSIGNS", proc_list_assigns);
        register_procedure("LREBINDS", proc_list_rebinds);
        register_procedure("LTHREE", proc_list_three);
        assign_num(S, A, 10);
        assign_num(S, P, 5);
        assign_num(S, Q, 6);
        // A reference and a memo, then a surplus argument (dropped).
        for (int round = 0; round < 2; ++round) {
            push_reference(S, A);
            Value& memo = push(S);
            set_c(memo, std::string(40, 'm'));
            memo.kind = Kind::M;
            set_int(push(S), 3);
            call_procedure(S, Name("LASSIGNS"), 3);
            EXPECT_EQ(read_num(S, A), 100);
            EXPECT_EQ(read_num(S, P), 5);
            EXPECT_EQ(read_num(S, Q), 6);
            assign_num(S, A, 10);
            // Between the rounds the symbols of names without a variable
            // are taken back (R and T among them) and given to other
            // names: the list finds its names again.
            const std::uint64_t epoch = S.mv.sym_epoch;
            for (int i = 0; i < 2 * kSymbols; ++i)
                field_named(S, Name(std::string_view("N" + std::to_string(round * kSymbols + i))));
            EXPECT_NE(S.mv.sym_epoch, epoch);
            push_reference(S, A);
            set_int(push(S), 20);
            call_procedure(S, Name("LREBINDS"), 2);
            EXPECT_EQ(read_num(S, A), 11);
            EXPECT_EQ(mv_find(S, R), -1);
            assign_num(S, A, 10);
            // One argument for three: Q and T hold U (read: Undefined).
            set_int(push(S), 1);
            call_procedure(S, Name("LTHREE"), 1);
            EXPECT_EQ(read_num(S, P), 5);
            EXPECT_EQ(mv_find(S, T), -1);
        }
        EXPECT_EQ(S.mv.used, 4);  // the reserved entry, A, P and Q
        EXPECT_EQ(S.stack.sp, 0);
        // Room for the activation and two of the three: T is reported.
        mv_init(S, 7);
        assign_num(S, A, 1);
        assign_num(S, P, 2);
        assign_num(S, Q, 3);
        push_reference(S, A);
        call_procedure(S, Name("LTHREE"), 1);
        EXPECT_EQ(read_num(S, A), 2);  // P stood for A
        EXPECT_EQ(read_num(S, P), 2);
        EXPECT_EQ(S.mv.used, 4);
        const std::string out = h.screen_stream();
        EXPECT_NE(out.find("proc:LTHREE line:0  System error memvar fault\n"), std::string::npos)
            << out;
    }
}

// Procedure names whose hashes share a slot of the table of procedures:
// each is found under its own name, and a third name of that slot that is
// not registered is not found.
TEST(Memvars, ProceduresOfOneSlotAreFoundByName) {
    std::vector<Name> same;
    for (int i = 0; same.size() < 3; ++i) {
        const Name n(std::string_view("SLOT" + std::to_string(i)));
        if (same.empty() ||
            (n.hash & (kProcedureSlots - 1)) == (same[0].hash & (kProcedureSlots - 1)))
            same.push_back(n);
    }
    const Procedure one = [](State& S) { S.mv.line = 1; };
    const Procedure two = [](State& S) { S.mv.line = 2; };
    ASSERT_TRUE(register_procedure(std::string(same[0].view()).c_str(), one));
    ASSERT_TRUE(register_procedure(std::string(same[1].view()).c_str(), two));
    ASSERT_NE(find_procedure(same[0]), nullptr);
    ASSERT_NE(find_procedure(same[1]), nullptr);
    EXPECT_EQ(find_procedure(same[0])->proc, one);
    EXPECT_EQ(find_procedure(same[1])->proc, two);
    EXPECT_EQ(find_procedure(same[2]), nullptr);
}

// A procedure that releases the whole table (the end of the run) returns
// to a table that stays empty and whole.
TEST(Memvars, ReturnAfterTheTableIsReleased) {
    test::Harness h("I");
    State& S = h.S;
    register_procedure("RELEASES", [](State& T) {
        assign_num(T, B, 2);
        mv_release_all(T);
    });
    assign_num(S, A, 1);
    set_int(push(S), 1);
    call_procedure(S, Name("RELEASES"), 1);
    EXPECT_EQ(S.mv.used, 1);
    EXPECT_EQ(S.stack.sp, 0);
    EXPECT_EQ(mv_find(S, A), -1);
    EXPECT_EQ(mv_find(S, B), -1);
    assign_num(S, A, 3);
    EXPECT_EQ(read_num(S, A), 3);
}

// A call enters at line 0 under the procedure's name; after the return the
// caller's name and line are current again, at every level.
TEST(Memvars, ReturnRestoresTheCallersNameAndLine) {
    test::Harness h;
    State& S = h.S;
    static std::string seen;
    register_procedure("INNER", [](State& T) {
        seen += std::string(current_procedure(T)) + "@" + std::to_string(T.mv.line) + " ";
        set_line(T, 9);
    });
    register_procedure("OUTER", [](State& T) {
        seen += std::string(current_procedure(T)) + "@" + std::to_string(T.mv.line) + " ";
        set_line(T, 5);
        call_procedure(T, Name("INNER"), 0);
        seen += std::string(current_procedure(T)) + "@" + std::to_string(T.mv.line) + " ";
    });
    set_line(S, 42);
    call_procedure(S, Name("OUTER"), 0);
    EXPECT_EQ(seen, "OUTER@0 INNER@0 OUTER@5 ");
    EXPECT_EQ(current_procedure(S), "");
    EXPECT_EQ(S.mv.line, 42);
    // An unknown procedure changes neither.
    h.keys("I");
    call_procedure(S, Name("NOSUCH"), 0);
    EXPECT_EQ(S.mv.line, 42);
    EXPECT_EQ(S.mv.used, 1);
}

TEST(Memvars, ConditionTest) {
    test::Harness h("I");
    set_l(push(h.S), false);
    EXPECT_FALSE(test_condition(h.S));
    set_c(push(h.S), "X");
    EXPECT_TRUE(test_condition(h.S));  // reported, then counts as true
    EXPECT_NE(h.screen_stream().find("  Type conflict in condition\n"), std::string::npos);
}

TEST(Memvars, StackBoundIsReportedNotOverrun) {
    test::Harness h("I");
    EXPECT_TRUE(stack_reserve(h.S, kMaxPending));
    for (int i = 0; i < kMaxPending; ++i) set_int(push(h.S), i);
    EXPECT_FALSE(stack_reserve(h.S, 1));
    EXPECT_EQ(h.S.stack.sp, kMaxPending);
    EXPECT_NE(h.screen_stream().find("System error stack fault"), std::string::npos);
}

// pop_into hands over the whole Value without copying its text, and the
// Value taken stays independent of the slot it came from.
TEST(Values, PopIntoHandsOverTheValue) {
    test::Harness h("I");
    for (std::size_t size : {std::size_t(0), std::size_t(15), std::size_t(16), std::size_t(17),
                             std::size_t(4097), kMaxText}) {
        Value out;
        set_c(out, "old text of the variable");
        Value& slot = push(h.S);
        set_c(slot, std::string(size, 'x'));
        slot.kind = Kind::M;
        slot.width = 7;
        pop_into(h.S, out);
        EXPECT_EQ(h.S.stack.sp, 0);
        EXPECT_EQ(out.kind, Kind::M);
        EXPECT_EQ(out.width, 7);
        EXPECT_EQ(out.text, std::string(size, 'x')) << size;
        // The slot is written again: out keeps what it was given.
        set_c(push(h.S), "new");
        drop(h.S);
        EXPECT_EQ(out.text, std::string(size, 'x')) << size;
    }
}
