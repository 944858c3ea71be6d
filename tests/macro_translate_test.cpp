// The expression translator: tokens, precedence, literals, the function
// table, failures and the fixed capacities, checked on the step lists it
// builds (written postfix by describe()).
#include <gtest/gtest.h>

#include <string>

#include "runtime/macro/program.h"
#include "tests/support/harness.h"
#include "tests/support/reports.h"

using namespace korval;

namespace {

struct Translation {
    bool ok;
    std::string steps;    // describe() of the step list, "" when it failed
    std::string reports;  // class and subject of each report
    Program prog;
};

Translation translated(std::string_view text, bool argument = false) {
    test::Harness h(std::string(8, 'I'));
    Translation t;
    t.ok = translate(h.S, text, t.prog, argument);
    t.steps = t.ok ? describe(t.prog) : "";
    t.reports = test::reports_of(h.screen_stream());
    return t;
}

struct Case {
    const char* text;
    const char* steps;
};

void expect_steps(const Case* cases, std::size_t n, bool argument = false) {
    for (std::size_t i = 0; i < n; ++i) {
        Translation t = translated(cases[i].text, argument);
        EXPECT_TRUE(t.ok) << cases[i].text << ": " << t.reports;
        EXPECT_EQ(t.steps, cases[i].steps) << cases[i].text;
        EXPECT_EQ(t.reports, "") << cases[i].text;
    }
}

std::string joined(int n, const std::string& item, const char* op) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? op : "") + item;
    return s;
}

}  // namespace

TEST(Translator, PrecedenceAndLeftAssociativity) {
    const Case cases[] = {
        {"1+2*3", "1 2 3 * + ."},
        {"(1+2)*3", "1 2 + 3 * ."},
        {"2^3^2", "2 3 ^ 2 ^ ."},
        {"2**3**2", "2 3 ^ 2 ^ ."},
        {"-2^2", "2 neg 2 ^ ."},
        {"2*-3+1", "2 3 neg * 1 + ."},
        {"1 - -1", "1 1 neg - ."},
        {"+5", "5 ."},
        {".NOT. 1 = 2", "1 2 = .NOT. ."},
        {".NOT. A .AND. B", "A .NOT. B .AND. ."},
        {"!A .or. b", "A .NOT. B .OR. ."},
        {"1 = 1 = .T.", "1 1 = .T. = ."},
        {"A .OR. B .AND. C", "A B C .AND. .OR. ."},
        {"A .AND. .NOT. B = C", "A B C = .NOT. .AND. ."},
        {"7 % 3 / 2 * 1", "7 3 % 2 / 1 * ."},
        {"a $ b # c", "A B $ C <> ."},
        {"1<=2<>3>=4!=5==6<7>8=9", "1 2 <= 3 <> 4 >= 5 <> 6 == 7 < 8 > 9 = ."},
        {"1 - 2 + 3", "1 2 - 3 + ."},
        {"-A->B", "&A &B -> neg ."},
        {"A->B->C", "&A &B -> &C -> ."},
        {"3 -> B", "3 &B -> ."},
        {"(1)->B + 1", "1 &B -> 1 + ."},
        {"X[1]", "&X 1 [] ."},
        {"X [ 1 + 2 ] * 3", "&X 1 2 + [] 3 * ."},
        {"'ab'[1]", "\"ab\" 1 [] ."},
    };
    expect_steps(cases, std::size(cases));
}

TEST(Translator, NamesAndTheEndOfTheExpression) {
    const Case cases[] = {
        {"LEFTMARGINS", "LEFTMARGIN ."},
        {"leftmargin", "LEFTMARGIN ."},
        {"_x1", "_X1 ."},
        {" NAME ", "NAME ."},
        {"NAME, ", "NAME ."},
        {"NAME.", "NAME ."},
        {"NAME rest", "NAME ."},
        {"NAME ! rest", "NAME ."},
        {"NAME & more", "NAME ."},
        {"NAME ] more", "NAME ."},
        {"NAME\r+1", "NAME ."},  // carriage return is no blank
        {"\tA\n+\n1", "A 1 + ."},
        {"1E3", "1 ."},
        {"5.", "5 ."},
        {"5.x", "5 ."},
        {"1 .5", "1 ."},
        {".5 + .5", "0.5 0.5 + ."},
        {"12.50", "12.50 ."},
        {"A (B)", "@B DO:A/1 ."},
        {"F(1, 2 , 3)", "1 2 3 DO:F/3 ."},
        {"F(G(1), (2))", "1 DO:G/1 2 DO:F/2 ."},
        // A procedure's argument that is one name and nothing else is a
        // reference; a function's is a Value.
        {"F(X, (Y), Y+1, -Y, A->B, Y[1], G(Z), TRIM(W), ' X ')",
         "@X Y Y 1 + Y neg &A &B -> &Y 1 [] @Z DO:G/1 W TRIM/1 \" X \" DO:F/9 ."},
        {"F( X , y )", "@X @Y DO:F/2 ."},
    };
    expect_steps(cases, std::size(cases));
}

TEST(Translator, Literals) {
    const Case cases[] = {
        {"[abc]", "\"abc\" ."},
        {"`abc'", "\"abc\" ."},
        {"\"it's\"", "\"it's\" ."},
        {"'say \"hi\"'", "\"say \"hi\"\" ."},
        {"[a'b\"c]", "\"a'b\"c\" ."},
        {"''", "\"\" ."},
        {"'&X'", "\"&X\" ."},
        {".t.", ".T. ."},
        {".Y.", ".T. ."},
        {".y.", ".T. ."},
        {".n.", ".F. ."},
        {".F.", ".F. ."},
        {".T. .and. .f.", ".T. .F. .AND. ."},
    };
    expect_steps(cases, std::size(cases));

    // Widths and decimals of numeric literals.
    struct Num {
        const char* text;
        double value;
        int width, dec;
    } nums[] = {
        {"7", 7, 10, 0},
        {"12.50", 12.5, 13, 2},
        {".5", 0.5, 12, 1},
        {"12345678901", 12345678901.0, 12, 0},
        {"123456789", 123456789, 10, 0},
        {"1234567890", 1234567890, 11, 0},
        {"123456789.5", 123456789.5, 12, 1},
        {"12345678901.25", 12345678901.25, 14, 2},
        {"0.1", 0.1, 12, 1},
    };
    for (const Num& n : nums) {
        Translation t = translated(n.text);
        ASSERT_TRUE(t.ok) << n.text;
        const Step& s = t.prog.step[0];
        EXPECT_EQ(s.kind, StepKind::Num) << n.text;
        EXPECT_EQ(s.num, n.value) << n.text;
        EXPECT_EQ(s.width, n.width) << n.text;
        EXPECT_EQ(s.dec, n.dec) << n.text;
    }
}

TEST(Translator, FunctionTableAndAbbreviations) {
    const Case cases[] = {
        {"SUBS('ABC',2)", "\"ABC\" 2 SUBSTR/2 ."},
        {"substr('ABC',2,1)", "\"ABC\" 2 1 SUBSTR/3 ."},
        {"SUB('ABC',2)", "\"ABC\" 2 DO:SUB/2 ."},
        {"DTO(X)", "@X DO:DTO/1 ."},
        {"DTOC(X)", "X DTOC/1 ."},
        {"REPL('a',3)", "\"a\" 3 REPLICATE/2 ."},
        {"LAST()", "LASTKEY/0 ."},
        {"LASTR()", "LASTREC/0 ."},
        {"PROC()", "PROCLINE/0 ."},
        {"PROCN()", "PROCNAME/0 ."},
        {"eof()", "EOF/0 ."},
        {"EOFX()", "DO:EOFX/0 ."},
        {"iif(.t., 1, 2)", ".T. 1 2 IIF/3 ."},
        {"if(.t., 1, 2)", ".T. 1 2 IF/3 ."},
        {"RECC()", "RECCOUNT/0 ."},
        {"TRAN(1,'9')", "1 \"9\" TRANSFORM/2 ."},
        {"TRANSFORMS(1)", "1 DO:TRANSFORMS/1 ."},  // 10 characters, no prefix of TRANSFORM
        {"SUBSTRING(X)", "@X DO:SUBSTRING/1 ."},
        {"STR(1)", "1 STR/1 ."},
        {"STR(1,2,3)", "1 2 3 STR/3 ."},
        {"INKEY()", "INKEY/0 ."},
        {"INKEY(1)", "1 INKEY/1 ."},
        {"date ( )", "DATE/0 ."},
        {"F()", "DO:F/0 ."},
        {"-LEN(X)", "X LEN/1 neg ."},
    };
    expect_steps(cases, std::size(cases));
    // Every entry is found under its own name and under each beginning of 4
    // or more characters that no earlier entry shares.
    for (int i = 0; i < kFunctionCount; ++i) {
        std::string_view name = kFunctions[i].name;
        EXPECT_EQ(find_function(name), &kFunctions[i]) << name;
    }
    EXPECT_EQ(find_function("SUB"), nullptr);
    EXPECT_EQ(find_function("DTO"), nullptr);
    EXPECT_EQ(find_function("DTOX"), nullptr);
    EXPECT_EQ(find_function("CMON")->fn, Fn::CMONTH);
    EXPECT_EQ(find_function("DELE")->fn, Fn::DELETED);
}

TEST(Translator, FailuresAreExpressionErrors) {
    const char* texts[] = {
        " ",
        "\t \n",
        "= 1",
        "*2",
        "&X",
        "A +",
        "A .AND.",
        "1 (2)",
        "(A)(B)",
        ")",
        "(1))",
        "(1",
        "F(1",
        "F(A,",
        "F(A,)",
        "F(,A)",
        "()",
        "(())",
        "1 + ()",
        "X[1",
        "X[1)",
        "TRIM('A','B')",
        "TRIM()",
        "SUBSTR('A')",
        "STR(1,2,3,4)",
        "DATE(1)",
        "A->",
        "A->1",
        "A-> (B)",
        "A->B(1)",
        "-",
        ".NOT.",
        ".X.",
        "F(X])",
        "1 + ]",
        "'a' ('b')",
    };
    for (const char* text : texts) {
        Translation t = translated(text);
        EXPECT_FALSE(t.ok) << text;
        EXPECT_EQ(t.reports, "Macro error expression") << text;
    }
}

TEST(Translator, MissingQuoteRunsToTheEnd) {
    struct Quote {
        const char* text;
        const char* steps;
    } cases[] = {
        {"'abc", "\"abc\" ."},
        {"\"abc", "\"abc\" ."},
        {"[abc", "\"abc\" ."},
        {"`abc", "\"abc\" ."},
        {"'ab' + 'cd", "\"ab\" \"cd\" + ."},
        {"`ab\"", "\"ab\"\" ."},
        {"F('x", ""},
    };
    for (const Quote& c : cases) {
        Translation t = translated(c.text);
        EXPECT_EQ(t.steps, c.steps) << c.text;
        EXPECT_EQ(t.reports, *c.steps ? "Macro error missing quote"
                                      : "Macro error missing quote|Macro error expression")
            << c.text;
    }
}

TEST(Translator, LoneNameUnderArgumentPassesByReference) {
    const Case cases[] = {
        {"X", "@X ."},           {" LINE_ 20", "@LINE_ ."},
        {"LINE_7", "@LINE_7 ."}, {"X, rest", "@X ."},
        {"(X)", "X ."},          {"+X", "X ."},
        {"X+1", "X 1 + ."},      {"-X", "X neg ."},
        {"X[1]", "&X 1 [] ."},   {"A->X", "&A &X -> ."},
        {"F(X)", "@X DO:F/1 ."},
    };
    expect_steps(cases, std::size(cases), true);
    EXPECT_EQ(translated("X").steps, "X .");  // by value outside mac_argument
}

TEST(Translator, StepSlotsAtTheBoundary) {
    // 31 literals joined by '+': 61 steps and the end step.
    Translation ok = translated(joined(31, "1", "+"));
    EXPECT_TRUE(ok.ok);
    EXPECT_EQ(ok.prog.slots, 62);
    EXPECT_EQ(ok.reports, "");
    // 32 literals: the end step would be the 64th.
    Translation over = translated(joined(32, "1", "+"));
    EXPECT_FALSE(over.ok);
    EXPECT_EQ(over.reports, "Macro error fault");
    // 31 literals, one of them the argument of a call: 63 steps.
    Translation full = translated(joined(30, "1", "+") + "+LEN(1)");
    EXPECT_TRUE(full.ok);
    EXPECT_EQ(full.prog.slots, 63);

    // What each kind of step is charged.
    struct Slots {
        const char* text;
        int slots;
    } slots[] = {
        {"1", 2},       {"X", 2},     {"-X", 3},        {"TRIM(X)", 3}, {"DATE()", 2},
        {"F(1)", 5},    {"F()", 4},   {"A->B", 5},      {"3->B", 5},    {"X[1]", 5},
        {"(((1)))", 2}, {"'abc'", 2}, {"A .AND. B", 4},
    };
    for (const Slots& s : slots) EXPECT_EQ(translated(s.text).prog.slots, s.slots) << s.text;
    // A procedure call takes three slots: here the end step would be the 64th.
    EXPECT_EQ(translated(joined(30, "1", "+") + "+F()").reports, "Macro error fault");
    EXPECT_TRUE(translated(joined(29, "1", "+") + "+F()").ok);
}

TEST(Translator, LiteralPoolAtTheBoundary) {
    std::string a255(255, 'a'), b238(238, 'b'), b239(239, 'b'), b240(240, 'b');
    // 255 characters take 17 units; 238 take the 15 that are left.
    Translation fits = translated("'" + a255 + "'+'" + b238 + "'");
    ASSERT_TRUE(fits.ok);
    EXPECT_EQ(fits.prog.units, 32);
    EXPECT_EQ(fits.prog.step[1].lit_len, 238);
    EXPECT_EQ(fits.reports, "");
    // 240 characters would take 16 units: cut to the 15 left, 239 characters.
    Translation cut = translated("'" + a255 + "'+'" + b240 + "'");
    ASSERT_TRUE(cut.ok);
    EXPECT_EQ(cut.prog.step[1].lit_len, 239);
    EXPECT_EQ(cut.steps, "\"" + a255 + "\" \"" + b239 + "\" + .");
    EXPECT_EQ(cut.reports, "");
    // A pool with no unit left: any further literal is a fault.
    EXPECT_EQ(translated("'" + a255 + "'+'" + b238 + "'+1").reports, "Macro error fault");
    EXPECT_EQ(translated("'" + a255 + "'+'" + b238 + "'+''").reports, "Macro error fault");
    // Logical literals take no unit.
    EXPECT_TRUE(translated("'" + a255 + "'+'" + b238 + "' = .T.").ok);
    // 31 numbers take 31 units; a 14-character text then fits the last one,
    // a 16-character text (2 units) is cut to 15 characters.
    Translation in_call =
        translated("F(" + joined(31, "1", ",") + ",'" + std::string(14, 'c') + "')");
    ASSERT_TRUE(in_call.ok);
    EXPECT_EQ(in_call.prog.units, 32);
    EXPECT_EQ(in_call.prog.step[31].lit_len, 14);
    Translation cut15 =
        translated("F(" + joined(31, "1", ",") + ",'" + std::string(16, 'c') + "')");
    ASSERT_TRUE(cut15.ok);
    EXPECT_EQ(cut15.prog.units, 32);
    EXPECT_EQ(cut15.prog.step[31].lit_len, 15);
}

TEST(Translator, LiteralTextLimit) {
    EXPECT_TRUE(translated("'" + std::string(255, 'x') + "'").ok);
    EXPECT_EQ(translated("'" + std::string(256, 'x') + "'").reports, "Macro error fault");
    EXPECT_EQ(translated("'" + std::string(256, 'x')).reports,
              "Macro error missing quote|Macro error fault");
    EXPECT_TRUE(translated(std::string(255, '1')).ok);
    EXPECT_EQ(translated(std::string(256, '1')).reports, "Macro error fault");
    EXPECT_EQ(translated("1." + std::string(254, '5')).reports, "Macro error fault");
    // Names have no such limit.
    EXPECT_EQ(translated(std::string(300, 'N')).steps, "NNNNNNNNNN .");
}

TEST(Translator, OperatorStackAtTheBoundary) {
    auto nested = [](int n, const std::string& inner) {
        return std::string(std::size_t(n), '(') + inner + std::string(std::size_t(n), ')');
    };
    EXPECT_TRUE(translated(nested(17, "1")).ok);
    EXPECT_EQ(translated(nested(18, "1")).reports, "Macro error fault");
    EXPECT_TRUE(translated(std::string(17, '-') + "1").ok);
    EXPECT_EQ(translated(std::string(18, '-') + "1").reports, "Macro error fault");
    // An open call may take the 15th entry, not the 16th.
    EXPECT_TRUE(translated(nested(14, "LEN(1)")).ok);
    EXPECT_EQ(translated(nested(15, "LEN(1)")).reports, "Macro error fault");
    // Operators waiting for their right operand count too.
    EXPECT_TRUE(translated(nested(16, "1+1")).ok);
    EXPECT_EQ(translated(nested(17, "1+1")).reports, "Macro error fault");
}

TEST(Translator, MaxDepthOfTheValueStack) {
    struct Depth {
        const char* text;
        int depth;
    } cases[] = {
        {"1", 1}, {"1+2*3", 3}, {"1*2+3", 2}, {"F(1,2,3)", 3}, {"A->B", 2}, {"(1+(2+(3+4)))", 4},
    };
    for (const Depth& d : cases) EXPECT_EQ(translated(d.text).prog.max_depth, d.depth) << d.text;
}

namespace korval {
namespace {

// The function table answers for each function by its number, and says of
// PROCNAME, PROCLINE and TYPE alone that they see the procedure running them;
// procedure calls and aliases see it as steps.
TEST(FunctionTable, EntriesByNumberAndWhoSeesTheCaller) {
    for (int i = 0; i < kFunctionCount; ++i) {
        const FunctionInfo& f = function_info(Fn(i));
        EXPECT_EQ(int(f.fn), i) << f.name;
        const std::string_view n = f.name;
        EXPECT_EQ(f.sees_caller, n == "PROCNAME" || n == "PROCLINE" || n == "TYPE") << n;
    }
    struct Case {
        const char* text;
        bool sees;
    };
    const Case cases[] = {
        {"TRIM(A) + STR(B, 3)", false},
        {"TYPE('X')", true},
        {"PROCLINE()", true},
        {"X->NAME", true},
        {"MYPROC(1)", true},
        {"IIF(A, DTOC(D), 'x')", false},
    };
    for (const Case& c : cases) {
        Translation t = translated(c.text);
        ASSERT_TRUE(t.ok) << c.text;
        bool sees = false;
        for (int i = 0; i < t.prog.count; ++i) sees = sees || step_sees_caller(t.prog.step[i]);
        EXPECT_EQ(sees, c.sees) << c.text;
    }
}

}  // namespace
}  // namespace korval

namespace korval {
namespace {

// Which names a step list reads as memory variables (or passes by
// reference): each name it reads, in any case, and no other (a longer name
// that begins with one is another).
TEST(Translator, TheNamesAStepListReads) {
    test::Harness h(std::string(8, 'I'));
    const Name own[] = {"CPOINTER", "BEG_MACRO", "LL", "END_MACRO", "MACRO", "TSTRING"};
    const struct {
        const char* text;
        bool argument, reads;
    } cases[] = {
        {"FIRST", false, false},
        {"TRIM(LAST)+','", false, false},
        {"cpointer + 1", false, true},
        {"STR(LL, 3)", false, true},
        {"TSTRING", true, true},
        {"'MACRO'", false, false},
        {"macro_x", false, false},
        {"end_macro", false, true},
        {"LEN(A) + LEN(B) + LEN(C) + LL", false, true},
        {"FIRST + LAST + CITY + STATE", false, false},
    };
    for (const auto& c : cases) {
        Program p;
        ASSERT_TRUE(translate(h.S, c.text, p, c.argument)) << c.text;
        EXPECT_EQ(steps_read_any(h.S, p, own, int(std::size(own))), c.reads) << c.text;
    }
}

}  // namespace
}  // namespace korval
