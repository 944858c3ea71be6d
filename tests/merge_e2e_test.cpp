// Whole runs of the merge in stream mode over fixture files: the printer
// bytes, the report lines, the exit status and the work table afterwards.
// Each run is made both ways, normally and with --plain, which must agree
// in every byte.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "tests/support/dbf.h"
#include "tests/support/reports.h"
#include "tests/support/run.h"

using namespace korval::test;

namespace {

// A run directory with the work table, a data table CUSTOMER.DBF and the
// letter SALES.LTR.
struct MergeRun {
    TempDir d;
    MergeRun(const std::string& letter, const std::vector<FieldSpec>& fields,
             const std::vector<std::vector<std::string>>& rows) {
        d.write("KORVAL.DBF", make_work_table(80));
        d.write("CUSTOMER.DBF", make_dbf(fields, rows));
        d.write("SALES.LTR", letter);
    }
    RunResult go(const std::string& condition, const std::string& answers = "") {
        return run_korval_both_ways(d.path, {}, "SALES\r" + condition + "\r" + answers);
    }
};

const std::vector<FieldSpec> kNameQty = {{"NAME", 'C', 10}, {"QTY", 'N', 5}};

std::string letter(const std::string& margins, const std::vector<std::string>& lines) {
    std::string s = "CUSTOMER\r\n" + margins + "\r\n";
    for (const auto& l : lines) s += l + "\r\n";
    return s;
}

}  // namespace

TEST(Merge, WorkedExamplesOfReplacementAndWrap) {
    MergeRun r(letter("5\r\n23",
                      {"Dear &NAME, thank you", " The quick brown fox jumps over the lazy dog"}),
               kNameQty, {{"John", "1"}, {"Mary", "2"}});
    RunResult res = r.go(".T.");
    EXPECT_EQ(res.status, 0) << res.out;
    // The text carried from the first line ("you") runs on into the second.
    const std::string john =
        "\r\n     Dear John thank\r\n     you The quick\r\n     brown fox jumps"
        "\r\n     over the lazy dog\f";
    const std::string mary =
        "\r\n     Dear Mary thank\r\n     you The quick\r\n     brown fox jumps"
        "\r\n     over the lazy dog\f";
    EXPECT_EQ(res.printed, john + mary);
    EXPECT_TRUE(report_lines(res.out).empty()) << res.out;
    // The screen shows the same lines without the form feeds.
    std::string screen = res.out.substr(res.out.find(".T.\r") + 4);
    EXPECT_EQ(screen,
              (john + mary).erase(john.size() - 1, 1).erase(john.size() + mary.size() - 2, 1));
}

TEST(Merge, WordWrapWorkedExample) {
    MergeRun r(letter("5\r\n23", {"The quick brown fox jumps over the lazy dog"}), kNameQty,
               {{"A", "1"}});
    EXPECT_EQ(r.go(".T.").printed,
              "\r\n     The quick brown\r\n     fox jumps over\r\n     the lazy dog\f");
}

TEST(Merge, ConditionSelectsALeadingRun) {
    MergeRun r(letter("0\r\n60", {"Hi &NAME"}), kNameQty, {{"A", "1"}, {"B", "2"}, {"C", "3"}});
    EXPECT_EQ(r.go("NAME <> \"B\"").printed, "\r\nHi A\f");
    EXPECT_EQ(r.go(".F.").printed, "");
    EXPECT_EQ(r.go("").printed, "\r\nHi A\f\r\nHi B\f\r\nHi C\f");  // empty keeps .T.
}

TEST(Merge, ConditionIsEvaluatedAtTheEndOfTheTableToo) {
    MergeRun r(letter("0\r\n60", {"Hi &NAME"}), kNameQty, {{"A", "5"}, {"B", "10"}});
    RunResult res = r.go("100 / QTY > 1", "I");
    EXPECT_EQ(res.status, 4);
    EXPECT_EQ(res.printed, "\r\nHi A\f\r\nHi B\f");
    EXPECT_EQ(report_lines(res.out),
              std::vector<std::string>{"proc:KORVAL line:48  System error divide by zero"});
}

TEST(Merge, ConditionThatIsNotLogical) {
    MergeRun r(letter("0\r\n60", {"Hi &NAME"}), kNameQty, {{"A", "5"}});
    RunResult res = r.go("NAME", "IIII");
    // Reported at every test; after I the letter prints for the record, and
    // at the end of the table for the blank record too.
    EXPECT_EQ(res.printed, "\r\nHi A\f\r\nHi\f");
    EXPECT_EQ(report_lines(res.out),
              (std::vector<std::string>{"proc:KORVAL line:48  Type conflict in .AND.",
                                        "proc:KORVAL line:48  Type conflict in condition",
                                        "proc:KORVAL line:48  Type conflict in .AND.",
                                        "proc:KORVAL line:48  Type conflict in condition",
                                        "proc:KORVAL line:48  Type conflict in .AND."}));
    EXPECT_EQ(res.status, 3);  // the fifth report finds no answer
}

TEST(Merge, ShortLettersPrintFormFeedsOnly) {
    for (const char* l : {"CUSTOMER\r\n", "CUSTOMER\r\n5\r\n", "CUSTOMER\r\n5\r\n60\r\n"}) {
        MergeRun r(l, kNameQty, {{"A", "1"}, {"B", "2"}});
        RunResult res = r.go(".T.");
        EXPECT_EQ(res.printed, "\f\f") << l;
        EXPECT_EQ(res.status, 0);
    }
}

TEST(Merge, EmptyLetterFailsToOpenTheDataTable) {
    MergeRun r("", kNameQty, {{"A", "1"}});
    RunResult res = r.go(".T.", "I");
    EXPECT_EQ(res.status, 4);
    EXPECT_EQ(res.printed, "");
    std::vector<std::string> rep = report_lines(res.out);
    ASSERT_EQ(rep.size(), 1u) << res.out;
    EXPECT_EQ(rep[0].rfind("proc:KORVAL line:45  DOS error ", 0), 0u) << rep[0];
}

TEST(Merge, LettersOfMoreThanNineLinesKeepTheirOrder) {
    std::vector<std::string> lines = {"a1"};
    for (int i = 2; i <= 11; ++i) lines.push_back(" a" + std::to_string(i));
    MergeRun r(letter("0\r\n60", lines), kNameQty, {{"A", "1"}});
    EXPECT_EQ(r.go(".T.").printed, "\r\na1 a2 a3 a4 a5 a6 a7 a8 a9 a10 a11\f");
}

TEST(Merge, LineJoiningAndMacroPlacement) {
    struct Case {
        std::vector<std::string> lines;
        std::string printed;
    } cases[] = {
        {{"Dear Sir,", "thank you"}, "\r\nDear Sir,thank you\f"},
        {{"Dear Sir,", " thank you"}, "\r\nDear Sir, thank you\f"},
        {{"Hello", "", " world"}, "\r\nHello world\f"},
        {{"&NAME is here"}, "\r\nJohn is here\f"},
        {{"Dear &NAME"}, "\r\nDear John\f"},
        {{"Dear &NAME."}, "\r\nDear John\f"},
        {{"&NAME's car"}, "\r\nJohn car\f"},
        {{"Price &"}, "\r\nPrice &\f"},
        {{"&NAME &NAME"}, "\r\nJohn John\f"},
        {{"Qty: &STR(QTY,3) pieces"}, "\r\nQty:   7 pieces\f"},
        {{"&TRIM(NAME)+'!'"}, "\r\nJohn!\f"},
    };
    for (const Case& c : cases) {
        MergeRun r(letter("0\r\n40", c.lines), kNameQty, {{"John", "7"}});
        RunResult res = r.go(".T.");
        EXPECT_EQ(res.printed, c.printed) << c.lines[0];
        EXPECT_TRUE(report_lines(res.out).empty()) << res.out;
    }
}

// STR of a number field gives the same text whether the field's bytes are
// already that text (plain digits of the field's own width and decimals)
// or the number must be written out: odd forms of the bytes, other widths
// and decimals, a minus before zero, more digits than a double holds.
TEST(Merge, StrOfNumberFieldsInEveryForm) {
    const std::vector<FieldSpec> fields = {{"AMT", 'N', 9, 2}, {"Q", 'N', 4}, {"BIG", 'N', 18, 2}};
    // (Two lines: a letter line is as wide as the work table.)
    const std::vector<std::string> lines = {
        "<&STR(AMT)+'|' &STR(AMT,9,2)+'|' &STR(AMT,9,1)+'|' &STR(Q)+'|' &STR(Q,4)+'|'",
        " &LTRIM(STR(BIG))+'>'"};
    struct Case {
        std::vector<std::string> row;
        std::string printed;
    } cases[] = {
        {{"4425.11", "33", "1234567890123.45"},
         "<  4425.11|   4425.11|    4425.1|   33|   33| 1234567890123.45>"},
        {{"-12.50", "-7", "-0.01"}, "<   -12.50|    -12.50|     -12.5|   -7|   -7| -0.01>"},
        {{"-0.00", "-0", "0.00"}, "<     0.00|      0.00|       0.0|    0|    0| 0.00>"},
        {{"0.05", "0", "123456789012345.67"},
         "<     0.05|      0.05|       0.1|    0|    0| 123456789012345.67>"},
        {{"007.50", "012", "  12.5 "}, "<     7.50|      7.50|       7.5|   12|   12| 12.50>"},
        {{".50", "1.", "x"}, "<     0.50|      0.50|       0.5|    1|    1| 0.00>"},
        {{"12.5", "+3", ""}, "<    12.50|     12.50|      12.5|    3|    3| 0.00>"},
        {{"", "", "-1234567890123.45"},
         "<     0.00|      0.00|       0.0|    0|    0| -1234567890123.45>"},
        {{"123456.78", "9999", "5"}, "<123456.78| 123456.78|  123456.8| 9999| 9999| 5.00>"},
        {{"-.50", "-", "-"}, "<    -0.50|     -0.50|      -0.5|    0|    0| 0.00>"},
        {{"1 2.00", "0-1", "1.2.3"}, "<     1.00|      1.00|       1.0|    0|    0| 1.20>"},
    };
    // All in one table: the macros' steps are kept from the first record
    // on, so each later one is read as the sweep reads it (the first row
    // comes twice).
    std::vector<std::vector<std::string>> rows = {cases[0].row};
    std::string printed = "\r\n" + cases[0].printed + "\f";
    for (const Case& c : cases) {
        rows.push_back(c.row);
        printed += "\r\n" + c.printed + "\f";
    }
    MergeRun r(letter("0\r\n70", lines), fields, rows);
    RunResult res = r.go(".T.");
    EXPECT_EQ(res.printed, printed);
    EXPECT_TRUE(report_lines(res.out).empty()) << res.out;
}

// A field read as a part of a macro's value may bring an & in, in any
// record: the text it brings is replaced further, as the statements do.
TEST(Merge, AFieldThatBringsAnAmpersandInIsReplacedFurther) {
    MergeRun r(letter("0\r\n40", {"A &TRIM(X)+'.' B"}), {{"X", 'C', 8}, {"Y", 'C', 5}},
               {{"one", "aa"}, {"two", "bb"}, {"&Y", "cc"}, {"3&Y", "dd"}, {"four", "ee"}});
    RunResult res = r.go(".T.");
    EXPECT_EQ(res.printed,
              "\r\nA one. B\f\r\nA two. B\f\r\nA cc B\f\r\nA 3dd B\f"
              "\r\nA four. B\f");
    EXPECT_TRUE(report_lines(res.out).empty()) << res.out;
}

TEST(Merge, AWordLongerThanTheLineIsSplitAtTheWidth) {
    MergeRun r(letter("2\r\n12", {"abcdefghijklmnop qr", " stu"}), kNameQty, {{"John", "7"}});
    EXPECT_EQ(r.go(".T.").printed, "\r\n  abcdefghij\r\n  klmnop qr\r\n  stu\f");
    MergeRun exact(letter("0\r\n5", {"abcde fghij klmnopqrstu"}), kNameQty, {{"John", "7"}});
    EXPECT_EQ(exact.go(".T.").printed, "\r\nabcde\r\nfghij\r\nklmno\r\npqrst\r\nu\f");
}

TEST(Merge, MacroFailuresAreReportedFromMreplace) {
    struct Case {
        std::string line;
        std::string printed;
        std::vector<std::string> reports;
    } cases[] = {
        {"Total &QTY",
         "\r\nTotal\f",
         {"proc:MREPLACE line:49  Type conflict in TRIM",
          "proc:MREPLACE line:49  Type conflict in +"}},
        {"Smith & Sons",
         "\r\nSmith  Sons\f",
         {"proc:MREPLACE line:46  Macro error expression",
          "proc:MREPLACE line:46  Type conflict in TRIM",
          "proc:MREPLACE line:46  Type conflict in +"}},
        {"Hi &NOSUCH there",
         "\r\nHi  there\f",
         {"proc:MREPLACE line:46  Undefined NOSUCH", "proc:MREPLACE line:46  Type conflict in TRIM",
          "proc:MREPLACE line:46  Type conflict in +"}},
    };
    for (const Case& c : cases) {
        MergeRun r(letter("0\r\n60", {c.line}), kNameQty, {{"John", "7"}});
        RunResult res = r.go(".T.", "IIIIII");
        EXPECT_EQ(res.printed, c.printed) << c.line;
        EXPECT_EQ(report_lines(res.out), c.reports) << c.line;
        EXPECT_EQ(res.status, c.reports.empty() ? 0 : 4);
    }
}

TEST(Merge, FieldNamedLikeAVariableOfTheProcedures) {
    // Every read of REMAINS gives the field; assignments still go to the
    // memory variable.
    MergeRun r(letter("0\r\n20", {"Hello there"}), {{"REMAINS", 'C', 5}}, {{"XX"}});
    RunResult res = r.go(".T.");
    EXPECT_EQ(res.printed, "\r\nXX   \f");
    EXPECT_EQ(res.status, 0);
}

// The cases where the statements could be taken to run for ever, and those
// where they only seem to: the guards act only where the statements cannot
// end (margins without room, a word without a blank to break at, a loop that
// has come back to an earlier state), silently where the program only
// places text, and otherwise the statements run as written with their own
// reports, in their order.
TEST(Merge, StatementsRunAsWrittenUntilTheyCannotEnd) {
    struct Case {
        std::string what, margins;
        std::vector<std::string> lines;
        std::vector<FieldSpec> fields;
        std::vector<std::vector<std::string>> rows;
        std::string answers, printed;
        std::vector<std::string> reports;
        int status = 0;
        std::string table = "CUSTOMER";
    };
    const std::vector<FieldSpec> name = {{"NAME", 'C', 10}};
    const std::string no_room = "\r\n          Hello world\r\n           again\f";
    // A chain of 36 texts inside each other: line 1 substitutes them all;
    // each other line reaches the last text pass by pass.
    std::vector<std::string> chain = {"&&LINE_2"};
    for (int k = 3; k <= 36; ++k) chain.push_back("&LINE_" + std::to_string(k));
    chain.push_back("\"x\"");
    std::string run_on = "x";
    for (int k = 2; k <= 36; ++k) run_on += "\"x\"";
    std::string done = "done";
    for (int k = 0; k < 16; ++k) done += " x";
    const Case cases[] = {
        // Margins without room: each running text is printed whole after the
        // left margin, nothing is carried, nothing is reported.
        {"margins without room",
         "10\r\n5",
         {"Hello world", " again"},
         kNameQty,
         {{"A", "1"}, {"B", "2"}},
         "",
         no_room + no_room,
         {}},
        {"no room, a leading blank and empty lines",
         "4\r\n4",
         {" lead", "", "x"},
         name,
         {{"A"}},
         "",
         "\r\n     lead\r\n    x\f",
         {}},
        {"no room below zero, empty lines",
         "9\r\n2",
         {"", "a b", ""},
         name,
         {{"A"}},
         "",
         "\r\n         a b\f",
         {}},
        // No statement reads the margins with no letter text.
        {"no text, margins without room", "10\r\n5", {}, name, {{"A"}}, "", "\f", {}},
        // A field RM C: statement 14 reports its two type conflicts and the
        // loop test is false.
        {"field RM C",
         "0\r\n20",
         {"Hello world"},
         {{"NAME", 'C', 10}, {"RM", 'C', 4}},
         {{"John", "12"}},
         "II",
         "\r\nHello world\f",
         {"proc:WORDWRAP line:14  Type conflict in -",
          "proc:WORDWRAP line:14  Type conflict in >"}},
        // A field PLACE C: the search reports at every pass and runs 17; it
        // is the user's to end (here the answers run out).
        {"field PLACE C",
         "0\r\n5",
         {"Hello world"},
         {{"NAME", 'C', 10}, {"PLACE", 'C', 3}},
         {{"John", "3"}},
         "IIII",
         "",
         {"proc:WORDWRAP line:16  Type conflict in SUBSTR",
          "proc:WORDWRAP line:17  Type conflict in -",
          "proc:WORDWRAP line:16  Type conflict in SUBSTR",
          "proc:WORDWRAP line:17  Type conflict in -",
          "proc:WORDWRAP line:16  Type conflict in SUBSTR"},
         3},
        // A field PLACE N: the search comes back to where it was at once.
        {"field PLACE N",
         "0\r\n5",
         {"Hello world again"},
         {{"NAME", 'C', 10}, {"PLACE", 'N', 3}},
         {{"John", "3"}},
         "II",
         "\r\nHe\r\nlo\r\nwo\r\nld\r\nagain\f",
         {"proc:WORDWRAP line:16  System error runaway loop",
          "proc:WORDWRAP line:16  System error runaway loop"}},
        // A field PLACE N of 0 and a leading blank: the search stops at once,
        // 19 prints the margin alone and 20 carries the whole text again,
        // for ever; the second time round is stopped.
        {"field PLACE N of 0",
         "2\r\n8",
         {" world and more"},
         {{"NAME", 'C', 10}, {"PLACE", 'N', 3}},
         {{"John", "0"}},
         "I",
         "\r\n  \r\n  \r\n   world and more\f",
         {"proc:WORDWRAP line:14  System error runaway loop"}},
        // A memo field REMAINS (empty) and a field LENGTH stand for the
        // running text and its length: the search finds no blank and goes
        // below position 1, where it can no longer end; nothing is carried.
        {"memo field REMAINS",
         "0\r\n5",
         {"Hello world"},
         {{"NAME", 'C', 10}, {"LENGTH", 'N', 3}, {"REMAINS", 'M', 10}},
         {{"John", "9", "0"}},
         "",
         "\f",
         {}},
        // WORDWRAP called from a macro without margins: each name is
        // reported once, where statement 14 reads it.
        {"WORDWRAP from a macro without margins",
         "0\r\n40",
         {"A &WORDWRAP(TRIM(NAME)) B"},
         name,
         {{"John"}},
         "IIIIII",
         "\r\nA  B\f",
         {"proc:WORDWRAP line:14  Undefined RM", "proc:WORDWRAP line:14  Undefined LM",
          "proc:WORDWRAP line:14  Type conflict in -", "proc:WORDWRAP line:14  Type conflict in >",
          "proc:MREPLACE line:46  Type conflict in TRIM",
          "proc:MREPLACE line:46  Type conflict in +"}},
        // A lone name is passed to a procedure by reference: LETTER holds
        // what WORDWRAP left in its REMAINS.
        {"procedure argument by reference",
         "0\r\n40",
         {"&WORDWRAP(\"aaa\"+CHR(32)+\"bbb\"+CHR(32)+\"ccc\",0,5,LETTER)", " [&LETTER]"},
         name,
         {{"John"}},
         "II",
         "\r\naaa\r\nbbb\r\n [ccc\f",
         {"proc:MREPLACE line:49  Type conflict in TRIM",
          "proc:MREPLACE line:49  Type conflict in +"}},
        // A field LL N3 of 40: the scan of 37 to 40 climbs to 40 and ends.
        {"field LL N",
         "0\r\n60",
         {"Dear &NAME, thank you"},
         {{"NAME", 'C', 10}, {"LL", 'N', 3}},
         {{"John", "40"}},
         "",
         "\r\nDear John thank you\f",
         {}},
        // A field CPOINTER N: the scan comes back to where it was at once,
        // pass after pass, each pass with reports of its own.
        {"field CPOINTER N",
         "0\r\n40",
         {"Dear &NAME, thanks"},
         {{"NAME", 'C', 10}, {"CPOINTER", 'N', 3}},
         {{"John", "2"}},
         "IIII",
         "",
         {"proc:MREPLACE line:37  System error runaway loop",
          "proc:MREPLACE line:46  Type conflict in TRIM",
          "proc:MREPLACE line:46  Type conflict in +",
          "proc:MREPLACE line:37  System error runaway loop",
          "proc:MREPLACE line:46  Type conflict in TRIM"},
         3},
        // A value that brings its macro back, growing, until the macro gives
        // something else: 18 passes replace, the 19th finds no & left.
        {"macro that comes back growing",
         "0\r\n70",
         {"&F"},
         {{"F", 'C', 60}},
         {{"&IIF(LL<70,TRIM(F)+CHR(32)+\"x\",\"done\")"}},
         "",
         "\r\n" + done + "\f",
         {}},
        // A value that brings its macro back unchanged cannot end.
        {"macro that comes back unchanged",
         "0\r\n60",
         {"A &X B"},
         {{"X", 'C', 5}},
         {{"&X"}},
         "I",
         "\r\nA &X B\f",
         {"proc:MREPLACE line:30  Macro error cycle"}},
        // 36 texts one inside the other are all substituted; the run-on
        // text has no blank and is split at the width.
        {"long substitution chain",
         "0\r\n60",
         chain,
         name,
         {{"A"}},
         "",
         "\r\n" + run_on.substr(0, 60) + "\r\n" + run_on.substr(60) + "\f",
         {}},
        // A data table named M takes over the alias M, as any table's name.
        {"data table M",
         "0\r\n40",
         {"Hi &M->NAME &TRIM(M->NAME)+'!'"},
         name,
         {{"John"}},
         "",
         "\r\nHi John John!\f",
         {},
         0,
         "M"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        d.write("KORVAL.DBF", make_work_table(80));
        d.write(c.table + ".DBF", make_dbf(c.fields, c.rows));
        std::string l = c.table + "\r\n" + c.margins + "\r\n";
        for (const auto& line : c.lines) l += line + "\r\n";
        d.write("SALES.LTR", l);
        RunResult res = run_korval_both_ways(d.path, {}, "SALES\r.T.\r" + c.answers);
        EXPECT_EQ(res.printed, c.printed);
        EXPECT_EQ(report_lines(res.out), c.reports) << res.out;
        // A run that ends as for 0 after reports ends with 4.
        EXPECT_EQ(res.status, c.status == 0 && !c.reports.empty() ? 4 : c.status);
    }
}

TEST(Merge, MacroThatBringsItselfBackIsStopped) {
    MergeRun r(letter("0\r\n60", {"A &X B"}), {{"X", 'C', 5}}, {{"&X"}});
    RunResult res = r.go(".T.", "I");
    EXPECT_EQ(report_lines(res.out),
              std::vector<std::string>{"proc:MREPLACE line:30  Macro error cycle"});
    EXPECT_EQ(res.printed, "\r\nA &X B\f");
}

TEST(Merge, WorkTableHoldsTheLetterAfterTheRun) {
    MergeRun r(letter("5\r\n23", {"Dear &NAME,"}), kNameQty, {{"John", "1"}});
    RunResult res = r.go(".T.");
    ASSERT_EQ(res.status, 0);
    std::string t = r.d.read("KORVAL.DBF");
    std::string pad = [](std::string s) { return s + std::string(80 - s.size(), ' '); }("");
    auto rec = [](std::string s) { return " " + s + std::string(80 - s.size(), ' '); };
    std::string want_records = rec("CUSTOMER") + rec("5") + rec("23") + rec("Dear &NAME,");
    ASSERT_EQ(t.size(), 65u + 4 * 81 + 1);
    EXPECT_EQ(t.substr(65, 4 * 81), want_records);
    EXPECT_EQ(t.back(), '\x1a');
    EXPECT_EQ(static_cast<unsigned char>(t[4]), 4);  // record count
    EXPECT_EQ(t[0], '\x03');
    (void)pad;
}

TEST(Merge, APrinterThatCannotTakeTheBytesIsReported) {
    MergeRun r(letter("0\r\n60", {"Hi &NAME"}), kNameQty, {{"A", "1"}});
    RunResult res = run_korval_both_ways(r.d.path, {"--printer", "/dev/full"}, "SALES\r.T.\rI");
    EXPECT_EQ(report_lines(res.out),
              std::vector<std::string>{"proc:exec line:0  DOS error 29, PRN"});
    EXPECT_EQ(res.status, 4);
    RunResult quit = run_korval_both_ways(r.d.path, {"--printer", "/dev/full"}, "SALES\r.T.\rA");
    EXPECT_EQ(quit.status, 1);
}

namespace {
std::size_t count_of(const std::string& s, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t p = 0; (p = s.find(what, p)) != std::string::npos; p += what.size()) ++n;
    return n;
}

// Lowers this process's stack size limit for the runs it starts (a child
// takes the limit with it), as `ulimit -s` would, until the end of the scope.
struct StackLimit {
    rlimit saved{};
    explicit StackLimit(rlim_t kb) {
        getrlimit(RLIMIT_STACK, &saved);
        rlimit lower{kb * 1024, saved.rlim_max};
        setrlimit(RLIMIT_STACK, &lower);
    }
    ~StackLimit() { setrlimit(RLIMIT_STACK, &saved); }
};
}  // namespace

// The main procedure called again from the condition typed at the second
// question, or from a macro of the letter: every level asks the questions
// anew (and gets the same answers), so the calls nest until the stack has no
// room. At every stack size the run meets a stack fault report (or, on a
// stack with room for more levels than the memory-variable table, that
// table's), never a crash; the QUIT prompt then reads on in the answers and
// takes the A of KORVAL().
TEST(Merge, ProcedureCallsNestedWithoutEndMeetAStackFault) {
    struct Way {
        const char* what;
        std::string line, condition;
    } ways[] = {{"condition", "Hi &NAME", "KORVAL()"}, {"macro", "Hi &KORVAL()", "NAME <> 'A'"}};
    for (const Way& w : ways) {
        TempDir d;
        d.write("KORVAL.DBF", make_work_table(80));
        d.write("CUSTOMER.DBF", make_dbf(kNameQty, {{"John", "1"}, {"Mary", "2"}}));
        d.write("LTR.LTR", letter("0\r\n40", {w.line}));
        std::string answers;
        for (int i = 0; i < 3000; ++i) answers += "LTR\r" + w.condition + "\r";
        for (rlim_t kb : {256, 320, 384, 512, 768, 1024, 2048, 8192}) {
            SCOPED_TRACE(std::string(w.what) + ", stack " + std::to_string(kb) + " KB");
            RunResult res;
            {
                StackLimit limit(kb);
                res = run_korval(d.path, {}, answers, 120);
            }
            EXPECT_EQ(res.status, 1);
            std::vector<std::string> rep = report_lines(res.out);
            ASSERT_EQ(rep.size(), 1u) << res.err;
            // Where the levels run out differs with the stack's size: in
            // KORVAL's statements or, from the macro, in MREPLACE's.
            const std::string where = rep[0].substr(0, rep[0].find(" line:"));
            EXPECT_TRUE(where == "proc:KORVAL" || where == "proc:MREPLACE") << rep[0];
            // A stack large enough for more levels than the memory-variable
            // table holds meets the table's bound first.
            const std::string what = rep[0].substr(rep[0].find("  "));
            if (what != "  System error memvar fault" || kb < 2048) {
                EXPECT_EQ(what, "  System error stack fault");
            }
            // The run went some levels deep first.
            EXPECT_GT(count_of(res.out, "WHAT IS THE CONDITION"), 5u);
        }
    }
}
