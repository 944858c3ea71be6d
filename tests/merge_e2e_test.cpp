// Whole runs of the merge in stream mode over fixture files: the printer
// bytes, the report lines, the exit status and the work table afterwards.
#include <gtest/gtest.h>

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
        return run_korval(d.path, {}, "SALES\r" + condition + "\r" + answers);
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

TEST(Merge, MarginsWithoutRoomAreReportedOnce) {
    MergeRun r(letter("10\r\n5", {"Hello world", " again"}), kNameQty, {{"A", "1"}, {"B", "2"}});
    RunResult res = r.go(".T.", "I");
    EXPECT_EQ(report_lines(res.out),
              std::vector<std::string>{"proc:KORVAL line:42  System error margins"});
    const std::string one = "\r\n          Hello world\r\n           again\f";
    EXPECT_EQ(res.printed, one + one);
    EXPECT_EQ(res.status, 4);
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
    RunResult res = run_korval(r.d.path, {"--printer", "/dev/full"}, "SALES\r.T.\rI");
    EXPECT_EQ(report_lines(res.out),
              std::vector<std::string>{"proc:exec line:0  DOS error 29, PRN"});
    EXPECT_EQ(res.status, 4);
    RunResult quit = run_korval(r.d.path, {"--printer", "/dev/full"}, "SALES\r.T.\rA");
    EXPECT_EQ(quit.status, 1);
}
