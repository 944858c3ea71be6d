// The four macro operations: substitution, evaluation, argument passing and
// assignment targets, with the reports they make.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/macro/macro.h"
#include "runtime/macro/program.h"
#include "runtime/state.h"
#include "runtime/values/memvar.h"
#include "runtime/values/stack.h"
#include "runtime/values/value.h"
#include "tests/support/harness.h"
#include "tests/support/reports.h"
#include "tests/support/values.h"

using namespace korval;
using test::show;

namespace {

struct Result {
    std::string value;    // show() of the Value left
    std::string reports;  // the reports made meanwhile
};

// A korval that answers every report with I, with helpers to set memory
// variables and run one macro operation on a text.
struct Macros {
    test::Harness h{std::string(400, 'I')};
    State& S = h.S;
    std::size_t seen = 0;

    std::string new_reports() {
        std::string s = h.screen_stream();
        std::string r = test::reports_of(s.substr(seen));
        seen = s.size();
        return r;
    }
    void let(const char* name, const Value& v) {
        push_copy(S, v);
        assign(S, Name(name));
    }
    void let(const char* name, const char* text) { let(name, test::text(text)); }
    Value var(const char* name) {
        int i = mv_find(S, Name(name));
        return i < 0 ? Value{} : S.mv.e[i].val;
    }
    // Runs `op` on the Value `v`; the operation must leave exactly one Value.
    Result run(const Value& v, void (*op)(State&)) {
        int sp = S.stack.sp;
        push_copy(S, v);
        op(S);
        EXPECT_EQ(S.stack.sp, sp + 1);
        Result r{show(peek(S)), new_reports()};
        drop(S);
        return r;
    }
    Result eval(std::string_view text) { return run(test::text(text), mac_evaluate); }
    Result subst(std::string_view text) { return run(test::text(text), mac_substitute); }
};

struct Case {
    const char* text;
    const char* value;
    const char* reports;
};

void expect_cases(Macros& m, const Case* cases, std::size_t n, void (*op)(State&)) {
    for (std::size_t i = 0; i < n; ++i) {
        Result r = m.run(test::text(cases[i].text), op);
        EXPECT_EQ(r.value, cases[i].value) << "text: " << cases[i].text;
        EXPECT_EQ(r.reports, cases[i].reports) << "text: " << cases[i].text;
    }
}

// A procedure that evaluates expressions of its own while the caller's
// expression runs: RESULT = &Q, with Q holding 'P * 2' for its parameter P.
void DOUBLE_IT(State& S) {
    const Name p[] = {"P"};
    bind_parameters(S, p, 1);
    set_c(push(S), "&Q");
    mac_evaluate(S);
    assign(S, Name("RESULT"));
}

// A procedure that assigns to its first parameter.
void SET_FIRST(State& S) {
    const Name p[] = {"P"};
    bind_parameters(S, p, 1);
    set_c(push(S), "changed");
    assign(S, Name("P"));
}

// A procedure that takes the symbols back and gives names without a
// variable new symbols, which may be those other names had.
void SHAKE(State& S) {
    mv_collect_symbols(S.mv);
    for (int i = 0; i < 40; ++i) mv_intern(S.mv, Name(std::string_view("V" + std::to_string(i))));
}

}  // namespace

TEST(MacroSubstitute, Examples) {
    Macros m;
    m.let("LINE_NO", "7");
    m.let("N", test::num(5));
    m.let("X", "AB");
    m.let("X2", "&Y");
    m.let("Y", "Z");
    m.let("LEFTMARGIN", "5");
    m.let("AMP", "&");
    m.let("EMPTYVAR", "");
    m.let("MEMOLIKE", test::memo("memo"));
    const Case cases[] = {
        {"LINE_&LINE_NO", "C'LINE_7'", ""},
        {"&LINE_NO.5", "C'75'", ""},
        {"&LINE_NO 5", "C'7 5'", ""},
        {"&&LINE_NO", "C'&7'", ""},
        {"&NOX", "C'&NOX'", ""},
        {"&NOX.", "C'&NOX.'", ""},
        {"&", "C'&'", ""},
        {"a & b", "C'a & b'", ""},
        {"abc &", "C'abc &'", ""},
        {"&1", "C'&1'", ""},
        {"&N", "C'&N'", ""},
        {"&X.", "C'AB'", ""},
        {"&X..", "C'AB.'", ""},
        {"&X", "C'AB'", ""},
        {"&x&x", "C'ABAB'", ""},
        {"&X2", "C'Z'", ""},
        {"'&X'", "C''AB''", ""},
        {"&LINE_NOX", "C'&LINE_NOX'", ""},
        {"&LEFTMARGINS", "C'5'", ""},
        {"&leftmargin.x", "C'5x'", ""},
        {"&AMP.X", "C'&X'", ""},  // the replacement is not scanned with what follows
        {"[&EMPTYVAR]", "C'[]'", ""},
        {"&MEMOLIKE", "C'memo'", ""},
        {"", "C''", ""},
        {"no macro", "C'no macro'", ""},
    };
    expect_cases(m, cases, std::size(cases), mac_substitute);
}

// Whether a text holds an &, at every length around the words it is looked
// at by and with the & at every place, among the bytes next to it (%, ')
// and the bytes that differ from it in one bit only, at every alignment.
TEST(MacroSubstitute, AmpersandsAreFoundAtEveryPlace) {
    const std::string others = std::string("%'\x06\xA6\x27\x24\x2E\x36\x66 aZ") + '\0';
    for (std::size_t n = 0; n <= 40; ++n) {
        for (std::size_t at = 0; at < 8; ++at) {
            std::string buf(at + n + 8, '&');  // & around the text, never in it
            for (std::size_t i = 0; i < n; ++i) buf[at + i] = others[(i * 7 + n) % others.size()];
            const std::string_view t(buf.data() + at, n);
            EXPECT_FALSE(korval::holds_amp(t)) << n << " at " << at;
            for (std::size_t amp = 0; amp < n; ++amp) {
                const char was = buf[at + amp];
                buf[at + amp] = '&';
                EXPECT_TRUE(korval::holds_amp(t)) << n << " at " << at << ", & at " << amp;
                buf[at + amp] = was;
            }
        }
    }
}

TEST(MacroSubstitute, SelfReferenceIsCutOff) {
    Macros m;
    m.let("SELF", "&SELF");
    m.let("PING", "&PONG");
    m.let("PONG", "<&PING>");
    m.let("TWICE", "&TWICE&TWICE");
    m.let("ONCE", "&TWICE-");
    // Where a name comes back inside its own text the & stays, and nothing
    // after it is replaced.
    const Case cases[] = {
        {"&SELF", "C'&SELF'", "Macro error fault"},
        {"x&PING.y", "C'x<&PING>y'", "Macro error fault"},
        {"&TWICE", "C'&TWICE&TWICE'", "Macro error fault"},
        {"&ONCE &SELF", "C'&TWICE&TWICE- &SELF'", "Macro error fault"},
    };
    expect_cases(m, cases, std::size(cases), mac_substitute);
}

// A chain of variables, each naming the next, is followed to its end however
// long it is; a name used twice side by side is no chain.
TEST(MacroSubstitute, LongChainsAreFollowedToTheirEnd) {
    Macros m;
    const int n = 2000;
    for (int i = 1; i < n; ++i)
        m.let(("V" + std::to_string(i)).c_str(), ("&V" + std::to_string(i + 1) + ".").c_str());
    m.let(("V" + std::to_string(n)).c_str(), "end");
    m.let("PAIR", "&V1950&V1950");
    const Case cases[] = {
        {"<&V1.>", "C'<end>'", ""},
        {"&V1967", "C'end'", ""},
        {"&PAIR", "C'endend'", ""},
    };
    expect_cases(m, cases, std::size(cases), mac_substitute);
}

TEST(MacroSubstitute, ResultsBeyondTheLongestTextAreCut) {
    Macros m;
    // A result longer than the longest character Value is cut there,
    // reported once.
    std::string sixteen_d, sixteen_c, sixteen_b;
    for (int i = 0; i < 16; ++i) sixteen_d += "&D", sixteen_c += "&C", sixteen_b += "&B";
    m.let("D", std::string(16, 'x').c_str());
    m.let("C", sixteen_d.c_str());
    m.let("B", sixteen_c.c_str());
    m.let("A", sixteen_b.c_str());
    set_c(push(m.S), "&A");
    mac_substitute(m.S);
    EXPECT_EQ(peek(m.S).text, std::string(kMaxText, 'x'));
    drop(m.S);
    EXPECT_EQ(m.new_reports(), "Macro error fault");
}

TEST(MacroSubstitute, FieldsAreNeverSubstituted) {
    Macros m;
    // A work area with one record and the character field NAME.
    WorkArea& a = m.S.tab.area[1];
    a.open = true;
    a.fields = {Field{Name("NAME"), 'C', 6, 0, 1}};
    tab_index_fields(a);
    a.record = " Field ";
    a.recno = a.count = 1;
    a.eof = a.bof = false;
    a.present = true;
    m.let("NAME", "memvar");
    EXPECT_EQ(m.subst("&NAME").value, "C'memvar'");
    EXPECT_EQ(m.eval("NAME").value, "C'Field '");
    EXPECT_EQ(m.eval("&NAME").reports, "Undefined MEMVAR");
    EXPECT_EQ(m.eval("A->NAME").value, "C'Field '");
    EXPECT_EQ(m.eval("1->NAME + '!'").value, "C'Field !'");
    EXPECT_EQ(m.eval("0->NAME").value, "C'Field '");
    EXPECT_EQ(m.eval("M->NAME").value, "C'memvar'");
    Result b = m.eval("B->NAME");  // work area 2 is empty
    EXPECT_EQ(b.value, "U");
    EXPECT_EQ(b.reports, "Undefined NAME");
    // The lone name under mac_argument is the memory variable, by reference.
    set_c(push(m.S), "NAME");
    mac_argument(m.S);
    EXPECT_EQ(m.S.stack.ref[0], mv_find(m.S, Name("NAME")));
    drop(m.S);
    // And a target: the field, which the assignment replaces.
    set_c(push(m.S), "A->NAME");
    Target t = mac_target(m.S);
    EXPECT_EQ(t.kind, Target::Field);
    EXPECT_EQ(t.area, 1);
    EXPECT_EQ(t.field, 0);
    set_c(push(m.S), "new");
    assign_target(m.S, t);
    EXPECT_EQ(m.new_reports(), "");
    EXPECT_EQ(m.S.stack.sp, 0);
    EXPECT_EQ(a.record, " new   ");
}

TEST(MacroEvaluate, Examples) {
    Macros m;
    m.let("NAME", "Smith");
    m.let("FIVE", test::num(5));
    m.let("LEFTMARGIN", test::num(10));
    m.let("COND", "1 = 1");
    m.let("LINE_NO", "3");
    const Case cases[] = {
        {"2^3^2", "N(64 w13 d2)", ""},
        {"-2^2", "N(4 w13 d2)", ""},
        {"1+2*3", "N(7 w10 d0)", ""},
        {"(1+2)*3", "N(9 w10 d0)", ""},
        {".NOT. 1 = 2", "L.T.", ""},
        {"1 = 1 = .T.", "L.T.", ""},
        {"SUBS('ABC',2)", "C'BC'", ""},
        {"[abc]", "C'abc'", ""},
        {"`abc'", "C'abc'", ""},
        {".t.", "L.T.", ""},
        {".Y.", "L.T.", ""},
        {".n.", "L.F.", ""},
        {"1E3", "N(1 w10 d0)", ""},
        {"5.", "N(5 w10 d0)", ""},
        {".5 + .5", "N(1 w12 d1)", ""},
        {"7", "N(7 w10 d0)", ""},
        {"12.50", "N(12.5 w13 d2)", ""},
        {"NAME", "C'Smith'", ""},
        {"NAME ", "C'Smith'", ""},
        {" NAME", "C'Smith'", ""},
        {"NAME, ", "C'Smith'", ""},
        {"NAME.", "C'Smith'", ""},
        {"NAME rest", "C'Smith'", ""},
        {"LEFTMARGINS", "N(10 w10 d0)", ""},
        {"leftmargin", "N(10 w10 d0)", ""},
        {"&COND", "L.T.", ""},
        {"&LINE_NO", "N(3 w10 d0)", ""},
        {"FIVE * 2 + LEN(NAME)", "N(15 w10 d0)", ""},
        {"M->FIVE + 1", "N(6 w10 d0)", ""},
        {"-M->FIVE", "N(-5 w10 d0)", ""},
        {"IIF(FIVE > 4, 'big', 'small')", "C'big'", ""},
        {"'abc' $ 'xabcx' .AND. .NOT. .F.", "L.T.", ""},
        {"UPPER(NAME) == 'SMITH'", "L.T.", ""},
        {"TRIM('A  ') + 'B'", "C'AB'", ""},
        {"", "U", ""},
    };
    expect_cases(m, cases, std::size(cases), mac_evaluate);
}

TEST(MacroEvaluate, Failures) {
    Macros m;
    m.let("X", test::num(1));
    m.let("AMP", "&");
    const Case cases[] = {
        {" ", "U", "Macro error expression"},
        {"= 1", "U", "Macro error expression"},
        {"*2", "U", "Macro error expression"},
        {"A +", "U", "Macro error expression"},
        {"&AMP", "U", "Macro error expression"},  // an & left by substitution
        {"X &AMP", "N(1 w10 d0)", ""},
        {"1 (2)", "U", "Macro error expression"},
        {"TRIM('A','B')", "U", "Macro error expression"},
        {"F(A,)", "U", "Macro error expression"},
        {"'abc", "C'abc'", "Macro error missing quote"},
        {"'ab' + 'cd", "C'abcd'", "Macro error missing quote"},
        {"SUB('ABC',2)", "U", "Undefined SUB"},
        {"NOSUCH", "U", "Undefined NOSUCH"},
        {"NOSUCH + 1", "U", "Undefined NOSUCH|Type conflict in +"},
        {"1 + NOSUCH", "N(1 w10 d0)", "Undefined NOSUCH|Type conflict in +"},
        {"'A' + 1", "C'A'", "Type conflict in +"},
        {"LEN(5)", "N(5 w10 d0)", "Type conflict in LEN"},
        {"M->NOSUCH", "U", "Undefined NOSUCH"},
        {"A->X", "U", "Undefined X"},   // work area 1 is empty
        {"ZZ->X", "U", "Undefined X"},  // a name never bound: the current work area
        {"X->X", "U", "Undefined X"},
        {"0->X", "U", "Undefined X"},
        {"256->X", "U", "Type conflict in alias|Undefined X"},
        {"(-1)->X", "U", "Type conflict in alias|Undefined X"},
        {"-1->X", "U", "Undefined X|Type conflict in negate"},  // -(1->X)
        {"'A'->X", "U", "Type conflict in alias|Undefined X"},
        {"(.T.)->X", "U", "Type conflict in alias|Undefined X"},
        {"X[1]", "U", "Type conflict in subscript"},
        {"X[NOSUCH]", "U", "Undefined NOSUCH|Type conflict in subscript"},
        {"'ab'[1] + 'c'", "U", "Type conflict in subscript|Type conflict in +"},
        {"NOPROC(1)", "U", "Undefined NOPROC"},
        {"1 / 0", "N(1 w10 d0)", "System error divide by zero"},
    };
    expect_cases(m, cases, std::size(cases), mac_evaluate);

    // A Value that is not text stays as it is, under all three.
    for (auto op : {mac_substitute, mac_evaluate, mac_argument}) {
        Result r = m.run(test::num(5), op);
        EXPECT_EQ(r.value, "N(5 w10 d0)");
        EXPECT_EQ(r.reports, "Macro error type");
    }
}

TEST(MacroEvaluate, CapacitiesReportFaultAndGiveU) {
    Macros m;
    auto joined = [](int n) {
        std::string s = "1";
        for (int i = 1; i < n; ++i) s += "+1";
        return s;
    };
    EXPECT_EQ(m.eval(joined(31)).value, "N(31 w10 d0)");
    Result over = m.eval(joined(32));
    EXPECT_EQ(over.value, "U");
    EXPECT_EQ(over.reports, "Macro error fault");
    // A literal cut to fit the pool.
    std::string a(255, 'a'), b(240, 'b');
    Result cut = m.eval("LEN('" + a + "' + '" + b + "')");
    EXPECT_EQ(cut.value, "N(494 w10 d0)");
    EXPECT_EQ(cut.reports, "");
}

TEST(MacroEvaluate, NoRoomOnTheValueStack) {
    Macros m;
    // 61 pending Values and the text: after the text is taken, 3 more do not fit.
    for (int i = 0; i < 61; ++i) set_u(push(m.S));
    set_c(push(m.S), "1+2*3");
    mac_evaluate(m.S);
    EXPECT_EQ(m.S.stack.sp, 62);
    EXPECT_EQ(show(peek(m.S)), "U");
    EXPECT_EQ(m.new_reports(), "System error stack fault");
    // With one pending Value less they do.
    drop(m.S, 2);
    set_c(push(m.S), "1+2*3");
    mac_evaluate(m.S);
    EXPECT_EQ(show(peek(m.S)), "N(7 w10 d0)");
    EXPECT_EQ(m.new_reports(), "");
}

TEST(MacroEvaluate, ProceduresMayEvaluateTheirOwnExpressions) {
    register_procedure("DOUBLE_IT", DOUBLE_IT);
    Macros m;
    m.let("Q", "P * 2");
    m.let("RESULT", test::num(0));
    m.let("E", "EMPTY(DOUBLE_IT(21)) .AND. 'abc' + 'def' = 'abcdef'");
    Result r = m.eval("&E");
    EXPECT_EQ(r.value, "L.T.");  // the call stands as U
    EXPECT_EQ(r.reports, "");
    EXPECT_EQ(show(m.var("RESULT")), "N(42 w10 d0)");
    // The argument 21 is a Value: P is the procedure's own.
    EXPECT_EQ(show(m.var("P")), "U");
    // A lone name is passed by reference, and only a memory variable can be.
    EXPECT_EQ(m.eval("DOUBLE_IT(FIVE)").reports, "Undefined FIVE|Undefined P|Type conflict in *");
}

// A procedure called from an expression gets an argument that is a lone
// memory-variable name as a reference: what it assigns to its parameter is
// the caller's variable afterwards. Any other argument is a Value.
TEST(MacroEvaluate, ProcedureArgumentsThatAreLoneNamesAreReferences) {
    register_procedure("SET_FIRST", SET_FIRST);
    const struct {
        const char* text;
        const char* after;
    } cases[] = {
        {"SET_FIRST(X)", "C'changed'"},        {"SET_FIRST( x )", "C'changed'"},
        {"SET_FIRST(X, 1)", "C'changed'"},     {"SET_FIRST((X))", "C'old'"},
        {"SET_FIRST(X + '')", "C'old'"},       {"SET_FIRST(TRIM(X))", "C'old'"},
        {"EMPTY(SET_FIRST(X))", "C'changed'"}, {"SET_FIRST(M->X)", "C'old'"},
    };
    for (const auto& c : cases) {
        Macros m;
        m.let("X", "old");
        Result r = m.eval(c.text);
        EXPECT_EQ(show(m.var("X")), c.after) << c.text;
        EXPECT_EQ(r.reports, "") << c.text;
    }
}

TEST(MacroArgument, LoneNamePassesByReference) {
    register_procedure("SET_FIRST", SET_FIRST);
    struct Arg {
        const char* text;
        bool by_reference;
        const char* after;  // X after SET_FIRST ran with the argument
        const char* reports;
    } cases[] = {
        {"X", true, "C'changed'", ""},
        {" x ", true, "C'changed'", ""},
        {"X, rest", true, "C'changed'", ""},
        {"LINE_&N", true, "C'changed'", ""},  // LINE_7 is X's other name below
        {"(X)", false, "C'old'", ""},
        {"X + ''", false, "C'old'", ""},
        {"NOSUCH", false, "C'old'", "Undefined NOSUCH"},
        {"", false, "C'old'", ""},
    };
    for (const Arg& c : cases) {
        Macros m;
        m.let("X", "old");
        m.let("N", "7");
        m.let("LINE_7", "old");
        set_c(push(m.S), c.text);
        mac_argument(m.S);
        ASSERT_EQ(m.S.stack.sp, 1) << c.text;
        bool by_ref = m.S.stack.ref[0] >= 0;
        EXPECT_EQ(by_ref, c.by_reference) << c.text;
        call_procedure(m.S, Name("SET_FIRST"), 1);
        EXPECT_EQ(m.S.stack.sp, 0) << c.text;
        const char* changed = std::string(c.text) == "LINE_&N" ? "LINE_7" : "X";
        EXPECT_EQ(show(m.var(changed)), c.after) << c.text;
        EXPECT_EQ(m.new_reports(), c.reports) << c.text;
    }
}

TEST(MacroTarget, Forms) {
    struct Form {
        const char* text;
        Target::Kind kind;
        const char* name;
        const char* reports;
    } cases[] = {
        {"LINE_7", Target::Memvar, "LINE_7", ""},
        {"LINE_ 20", Target::Memvar, "LINE_", ""},
        {"LINE_&N", Target::Memvar, "LINE_7", ""},
        {"LINE_&N.0", Target::Memvar, "LINE_70", ""},
        {"leftmargins", Target::Memvar, "LEFTMARGIN", ""},
        {"  X = 5", Target::Memvar, "X", ""},
        {"M->X", Target::Memvar, "X", ""},
        {" m -> x junk", Target::Memvar, "X", ""},
        {"A->X", Target::None, "", "Undefined X"},
        {"X[1]", Target::None, "", "Type conflict in subscript"},
        {"X[NOSUCH] rest", Target::None, "", "Undefined NOSUCH|Type conflict in subscript"},
        {"X[", Target::None, "", "Macro error expression|Type conflict in subscript"},
        {"1X", Target::None, "", "Macro error expression"},
        {"", Target::None, "", "Macro error expression"},
        {"A->", Target::None, "", "Macro error expression"},
        {"A->1", Target::None, "", "Macro error expression"},
    };
    for (const Form& c : cases) {
        Macros m;
        m.let("N", "7");
        set_c(push(m.S), c.text);
        Target t = mac_target(m.S);
        EXPECT_EQ(m.S.stack.sp, 0) << c.text;
        EXPECT_EQ(t.kind, c.kind) << c.text;
        EXPECT_EQ(t.name.view(), c.name) << c.text;
        EXPECT_EQ(m.new_reports(), c.reports) << c.text;
    }
    Macros m;
    push_copy(m.S, test::num(5));
    EXPECT_EQ(mac_target(m.S).kind, Target::None);
    EXPECT_EQ(m.new_reports(), "Macro error type");
    EXPECT_EQ(m.S.stack.sp, 0);
}

TEST(MacroTarget, StoreAndLoadAgree) {
    register_procedure("SET_FIRST", SET_FIRST);
    Macros m;
    m.let("N", "20");
    // 'LINE_ &N' names LINE_ as a target and as an argument alike.
    set_c(push(m.S), "LINE_ &N");
    Target t = mac_target(m.S);
    set_c(push(m.S), "stored");
    assign_target(m.S, t);
    EXPECT_EQ(show(m.var("LINE_")), "C'stored'");
    EXPECT_EQ(show(m.var("LINE_20")), "U");
    set_c(push(m.S), "LINE_ &N");
    mac_argument(m.S);
    call_procedure(m.S, Name("SET_FIRST"), 1);
    EXPECT_EQ(show(m.var("LINE_")), "C'changed'");
    // A target that names nothing drops the Value.
    set_c(push(m.S), "x");
    assign_target(m.S, Target{});
    EXPECT_EQ(m.S.stack.sp, 0);
    EXPECT_EQ(m.new_reports(), "");
}

// The direct forms of the common steps (literals, TRIM, LTRIM, STR, DTOC and
// the join of two texts) against the generic functions and operators: each
// expression is run with the shortcuts and the translation cache and without
// them, and must leave the same Value with the same reports.
TEST(MacroEvaluate, DirectStepsGiveWhatTheGenericOnesGive) {
    const char* const texts[] = {
        "TRIM(PADDED)+'|'",
        "LTRIM(PADDED)+'|'",
        "TRIM(BLANKS)+'|'",
        "LTRIM(BLANKS)+'|'",
        "TRIM('')",
        "TRIM(REPLICATE(' ',17)+'a  ')",
        "TRIM(5)",
        "LTRIM(DAY1)",
        "STR(AMOUNT,10,2)",
        "STR(AMOUNT)",
        "STR(AMOUNT,3)",
        "STR(AMOUNT,3,2)",
        "STR(-0.004,5,2)",
        "STR(1E20,25)",
        "STR(1E20,5)",
        "STR(123456789012345678)",
        "STR(AMOUNT,-4,-2)+'|'",
        "STR(AMOUNT,12,11)",
        "STR(AMOUNT,40000)",
        "STR(AMOUNT,4,'2')",
        "STR('1')",
        "STR(1/3,20,15)",
        "STR(0)",
        "STR(-0)",
        "STR(-5)",
        "STR(999999999)",
        "STR(10)",
        "STR(99)",
        "STR(100)",
        "STR(-100)",
        "STR(1009)",
        "STR(12345)",
        "STR(100000001)",
        "STR(-98765432)",
        "STR(-999999999)",
        "STR(-999999999,3)",
        "STR(12,2)",
        "STR(123,2)",
        "STR(-12,3)",
        "STR(-12,2)",
        "STR(7,32)",
        "STR(7,33)",
        "STR(7,0)+'|'",
        "LTRIM(STR(-42))",
        "LEN(LTRIM(STR(AMOUNT+1)))",
        "LTRIM(' x')",
        "LTRIM(REPLICATE(' ',8)+'x')",
        "LTRIM(REPLICATE(' ',16)+'x')",
        "LTRIM(REPLICATE(' ',23)+'x ')+'|'",
        "LTRIM(REPLICATE(' ',40)+REPLICATE('z',40))",
        "DTOC(DAY1)",
        "DTOC(NODAY)+'|'",
        "DTOC(PADDED)",
        "DTOC(AMOUNT)",
        "PADDED+BLANKS+'x'",
        "PADDED+AMOUNT",
        "DAY1+AMOUNT",
        "AMOUNT+AMOUNT",
        "LEN(REPLICATE('x',65534)+'y')",
        "LEN(REPLICATE('x',65535)+'y')",
        "LEN(REPLICATE('x',65535)+'')",
        "LEN(LTRIM(REPLICATE(' ',65535)))",
        "LTRIM('   ab')+'|'",
        "LTRIM(' '+REPLICATE('x',15))+'|'",
        "LTRIM('  '+REPLICATE('y',20))+'|'",
        "VAL('7')",
        "VAL('007')",
        "VAL('123456789')",
        "VAL('1234567890')",
        "VAL('12a')",
        "VAL(' 12 ')",
        "VAL('')",
        "VAL('1.50')",
        "VAL('-3')",
        "IIF(.T.,PADDED,AMOUNT)",
        "IIF(.F.,PADDED,AMOUNT)",
        "IIF(AMOUNT>1,'a'+BLANKS,DAY1)+'|'",
        "IF(.F.,1,DAY1)",
        "IIF(AMOUNT,1,2)",
        "IIF(PADDED,1,2)",
        "AMOUNT*1.05",
        "AMOUNT*AMOUNT*AMOUNT*AMOUNT*AMOUNT*AMOUNT",
        "3*7+2",
        "1E300*1E300",
        "AMOUNT*PADDED",
        "DAY1*2",
        "DAY1+30",
        "30+DAY1",
        "DAY1-15",
        "DAY1+1E6",
        "DAY1-1E6",
        "NODAY+3",
        "NODAY-3",
        "DAY1+AMOUNT+0.5",
        "DTOC(DAY1+30)",
        "DAY1-DAY1",
        "'0123456789abcdef'+'|'",
        "'0123456789abcdefg'+'|'",
        "REPLICATE('x',200)+'ab'+'0123456789abcdef'",
        "'a'+REPLICATE('y',40)+''",
        ".NOT. AMOUNT > 1 .AND. .NOT. .F.",
        ".NOT. AMOUNT",
        ".NOT. -AMOUNT",
        "TRANSFORM(AMOUNT,'99,999.99')",
        "TRANSFORM(-AMOUNT,'99,999.99')",
        "TRANSFORM(AMOUNT,'9,999')",
        "TRANSFORM(-5,'9,999')",
        "TRANSFORM(-1234,'9,999')",
        "TRANSFORM(0.25,'.99')",
        "TRANSFORM(AMOUNT,'.99')",
        "TRANSFORM(AMOUNT,'#,###.#')",
        "TRANSFORM(AMOUNT,'$9.99.9X')",
        "TRANSFORM(AMOUNT,'99999999999999.9')",
        "TRANSFORM(AMOUNT,'999999999999999.9')",
        "TRANSFORM(AMOUNT,'.'+REPLICATE('9',70))",
        "TRANSFORM(1E300*1E300,'999.9')",
        "TRANSFORM(AMOUNT,'to: ')",
        "TRANSFORM(AMOUNT,TRIM('9,999.9 '))",
        "TRANSFORM(AMOUNT,'99,999,999,999,999.99')",
        "TRANSFORM(AMOUNT,'@B 9999.9')",
        "TRANSFORM(AMOUNT,'')",
        "TRANSFORM(AMOUNT,'@Z 999')",
        "TRANSFORM(PADDED,'!!!!')",
        "TRANSFORM(DAY1,'99')",
        "TRANSFORM(AMOUNT,7)",
        // Every operator and function a step runs directly, with operands
        // it takes and with operands left to the generic operation, beside
        // ones it has no direct form for.
        "AMOUNT-1",
        "PADDED-BLANKS",
        "DAY1-PADDED",
        "AMOUNT=1234.565",
        "AMOUNT<>1",
        "AMOUNT#1",
        "AMOUNT<1",
        "AMOUNT>1",
        "AMOUNT<=1234.565",
        "AMOUNT>=1234.566",
        "PADDED<=BLANKS",
        "PADDED>=BLANKS",
        "PADDED<>BLANKS",
        "PADDED=' so'",
        "DAY1<=DAY1",
        "DAY1>=NODAY",
        "AMOUNT<=PADDED",
        ".F. .OR. AMOUNT>1",
        ".F. .OR. .F.",
        "AMOUNT .OR. .T.",
        ".T. .AND. AMOUNT",
        "-AMOUNT",
        "AMOUNT/4",
        "AMOUNT%7",
        "UPPER(PADDED)",
        "TRIM(PADDED)+'|'",
        "TRIM(AMOUNT)",
        "LEN(PADDED)",
        "LEN(AMOUNT)",
        "VAL(AMOUNT)",
        "SPACE(3)+'|'",
        "SPACE(-1)+'|'",
        "SPACE(PADDED)",
        "AT('me',PADDED)",
        "AT('',PADDED)",
        "AT(AMOUNT,PADDED)",
        "SUBSTR(PADDED,3)",
        "SUBSTR(PADDED,3,4)",
        "SUBSTR(PADDED,-2,4)",
        "SUBSTR(PADDED,AMOUNT)",
        "SUBSTR(AMOUNT,1,2)",
        "STR(PADDED,4)",
        "STR(AMOUNT,'4',2)",
        // Literals filling the pool to its last unit.
        "'0123456789abcdeA'+'0123456789abcdeB'+'0123456789abcdeC'+'0123456789abcdeD'+'"
        "0123456789abcdeE'+'0123456789abcdeF'+'0123456789abcdeG'+'0123456789abcdeH'+'"
        "0123456789abcdeI'+'0123456789abcdeJ'+'0123456789abcdeK'+'0123456789abcdeL'+'"
        "0123456789abcdeM'+'0123456789abcdeN'+'0123456789abcdeO'+'a'+'b'",
    };
    std::vector<Result> with, without;
    for (bool fast : {true, false}) {
        Macros m;
        m.S.fast_paths = fast;
        m.let("PADDED", "  some text   ");
        m.let("BLANKS", "      ");
        m.let("AMOUNT", test::num(1234.565, 10, 3));
        Value day;
        set_d(day, day_number(1987, 1, 15));
        m.let("DAY1", day);
        Value none;
        set_d(none, kEmptyDate);
        m.let("NODAY", none);
        for (const char* t : texts) {
            // Twice: the second run takes the kept translation.
            Result first = m.eval(t), again = m.eval(t);
            EXPECT_EQ(first.value, again.value) << t;
            EXPECT_EQ(first.reports, again.reports) << t;
            (fast ? with : without).push_back(first);
        }
    }
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        EXPECT_EQ(with[i].value, without[i].value) << texts[i];
        EXPECT_EQ(with[i].reports, without[i].reports) << texts[i];
    }
    // (The last one is translated and run, not refused.)
    EXPECT_EQ(with.back().value,
              "C'"
              "0123456789abcdeA0123456789abcdeB0123456789abcdeC0123456789abcdeD0123456789abcdeE0123"
              "456789abcdeF0123456789abcdeG0123456789abcdeH0123456789abcdeI0123456789abcdeJ01234567"
              "89abcdeK0123456789abcdeL0123456789abcdeM0123456789abcdeN0123456789abcdeOab'");
    EXPECT_EQ(with.back().reports, "");
}

// The names a macro's steps read after a call that took the symbols back
// are read as themselves, each time the kept steps run, with the shortcuts
// on and off.
TEST(MacroEvaluate, NamesReadAfterSymbolsAreTakenBackAreTheirOwn) {
    register_procedure("SHAKE", SHAKE);
    for (bool fast : {true, false}) {
        Macros m;
        m.S.fast_paths = fast;
        m.let("LATE", "late");
        for (int i = 0; i < 3; ++i) {
            Result r = m.eval("IIF(EMPTY(SHAKE()),LATE+'|',NOSUCH)");
            EXPECT_EQ(r.value, "C'late|'") << fast << i;
            EXPECT_EQ(r.reports, "Undefined NOSUCH") << fast << i;
            r = m.eval("NOSUCH");
            EXPECT_EQ(r.reports, "Undefined NOSUCH") << fast << i;
        }
    }
}

// A macro text written into a procedure ("&A") gives what its variable's
// text gives, with the shortcuts on and off, as that text changes from one
// evaluation to the next: numbers run directly, the same text again, a
// name, an expression, texts that only look like numbers.
TEST(MacroEvaluate, AMacroTextInAProcedureFollowsItsVariable) {
    static constexpr MacroText kText{"&A"};
    const char* values[] = {"7",   "007", "7", "123456789", "1234567890", "0",  "12a",
                            "1.5", "B",   "B", "B+1",       "7",          " 7", "-7"};
    std::vector<Result> with, without;
    for (bool fast : {true, false}) {
        Macros m;
        m.S.fast_paths = fast;
        m.let("B", test::num(41, 10, 0));
        for (const char* a : values) {
            m.let("A", a);
            const int sp = m.S.stack.sp;
            mac_evaluate_text(m.S, kText, false);
            ASSERT_EQ(m.S.stack.sp, sp + 1) << a;
            (fast ? with : without).push_back(Result{show(peek(m.S)), m.new_reports()});
            drop(m.S);
        }
    }
    for (std::size_t i = 0; i < std::size(values); ++i) {
        EXPECT_EQ(with[i].value, without[i].value) << values[i];
        EXPECT_EQ(with[i].reports, without[i].reports) << values[i];
    }
    EXPECT_EQ(with[0].value, "N(7 w10 d0)");
    EXPECT_EQ(with[4].value, "N(1234567890 w11 d0)");
    EXPECT_EQ(with[10].value, "N(42 w10 d0)");
}

// A macro text written into a procedure that comes out as one name ("&A",
// "LINE_&A", "&A.X") reads that name, or passes it by reference as an
// argument, exactly as the translation of the text does: with the
// shortcuts on and off, for values that make a name (lower case, past the
// significant characters, nothing but the prefix), and for those that do
// not (a blank, a leading digit, an & of its own, an expression).
TEST(MacroEvaluate, AMacroTextThatComesOutAsOneNameReadsThatName) {
    static constexpr MacroText kLone{"&A"}, kPrefix{"LINE_&A"}, kSuffix{"&A.X"};
    static constexpr MacroText kLong{"LONGPREFIX_&A"};
    const MacroText* texts[] = {&kLone, &kPrefix, &kSuffix, &kLong};
    const char* values[] = {"B",  "b",  "7",     "",       "Bx",          "B X",
                            "1B", "&C", "B + 1", "NOSUCH", "LONGNAMEOFB", "LONGNAMEOFBQ"};
    for (bool argument : {false, true}) {
        std::vector<Result> with, without;
        std::vector<int> refs[2];
        for (bool fast : {true, false}) {
            Macros m;
            m.S.fast_paths = fast;
            m.let("B", test::num(41, 10, 0));
            m.let("BX", "bx");
            m.let("C", "B");
            m.let("LINE_7", "line 7");
            m.let("LINE_", "line");
            m.let("LONGNAMEOF", "long");
            m.let("LONGPREFIX", "prefix");
            for (const MacroText* t : texts)
                for (const char* a : values) {
                    m.let("A", a);
                    const int sp = m.S.stack.sp;
                    mac_evaluate_text(m.S, *t, argument);
                    ASSERT_EQ(m.S.stack.sp, sp + 1) << t->text << " " << a;
                    // (A reference is shown as the variable it refers to.)
                    const int ref = m.S.stack.ref[sp];
                    refs[fast].push_back(ref);
                    const std::string shown =
                        ref >= 0 ? "->" + show(m.S.mv.e[ref].val) : show(peek(m.S));
                    (fast ? with : without).push_back(Result{shown, m.new_reports()});
                    drop(m.S);
                }
        }
        ASSERT_EQ(with.size(), without.size());
        for (std::size_t i = 0; i < with.size(); ++i) {
            const std::string what = std::string(texts[i / std::size(values)]->text) + " with " +
                                     values[i % std::size(values)] +
                                     (argument ? " as an argument" : "");
            EXPECT_EQ(with[i].value, without[i].value) << what;
            EXPECT_EQ(with[i].reports, without[i].reports) << what;
            EXPECT_EQ(refs[1][i], refs[0][i]) << what;
        }
        // "&A" of B reads B (a reference to it as an argument); "LINE_&A"
        // of 7 is LINE_7; "&A.X" of B is BX; a long name is cut.
        const std::string to = argument ? "->" : "";
        EXPECT_EQ(with[0].value, to + "N(41 w10 d0)");
        EXPECT_EQ(refs[1][0] >= 0, argument);
        EXPECT_EQ(with[std::size(values) + 2].value, to + "C'line 7'");
        EXPECT_EQ(with[std::size(values) + 3].value, to + "C'line'");
        EXPECT_EQ(with[2 * std::size(values)].value, to + "C'bx'");
        EXPECT_EQ(with[3 * std::size(values)].value, to + "C'prefix'");
        EXPECT_EQ(with[9].reports, "Undefined NOSUCH");
        EXPECT_EQ(with[9].value, "U");
        EXPECT_EQ(with[10].value, to + "C'long'");
    }
}

// The kept steps of a text that is one name are there when asked for, even
// where no evaluation translated the text before (one that runs such a text
// directly keeps none); any other text has none until it is translated.
TEST(MacroEvaluate, ATextThatIsOneNameAlwaysHasKeptSteps) {
    Macros m;
    m.let("FIRST", "Ann");
    CachedTranslation* kept = mac_kept(m.S, "first");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->prog.count, 2);
    EXPECT_EQ(mac_kept(m.S, "FIRST+1"), nullptr);
    EXPECT_EQ(mac_kept(m.S, "1FIRST"), nullptr);
    EXPECT_EQ(mac_kept(m.S, "FIRST "), nullptr);
    set_c(push(m.S), "dummy");
    mac_run_kept(m.S, kept);
    EXPECT_EQ(show(peek(m.S)), "C'Ann'");
    EXPECT_EQ(m.new_reports(), "");
}
