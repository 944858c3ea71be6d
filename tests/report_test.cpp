// The report line, the QUIT prompt and its answers.
#include "runtime/system/report.h"

#include <gtest/gtest.h>

#include "tests/support/harness.h"

using namespace korval;

TEST(Report, LineTextPerClass) {
    test::Harness h;
    State& S = h.S;
    S.mv.line = 48;
    struct Case {
        ErrClass cls;
        const char* subject;
        // Type puts "in" between its wording and the subject; the other classes here put only a
        // space.
        const char* want;
    } cases[] = {
        {ErrClass::System, "divide by zero", "proc:exec line:48  System error divide by zero"},
        {ErrClass::Database, "header", "proc:exec line:48  Database error header"},
        {ErrClass::Index, "x", "proc:exec line:48  Index error x"},
        {ErrClass::Type, "condition", "proc:exec line:48  Type conflict in condition"},
        {ErrClass::Undefined, "NAME", "proc:exec line:48  Undefined NAME"},
        {ErrClass::Macro, "expression", "proc:exec line:48  Macro error expression"},
    };
    for (const Case& c : cases) EXPECT_EQ(report_text(S, c.cls, c.subject), c.want);
    // A negative line number must come out with its sign, not clamped or dropped.
    S.mv.line = -3;
    EXPECT_EQ(report_text(S, ErrClass::Dos, "2, KORVAL.DBF"),
              "proc:exec line:-3  DOS error 2, KORVAL.DBF");
}

// Both reports read from this one key string, so order matters: the first consumes everything up
// to i, leaving Escape d for the second. The literal is split before d because d is a hex digit
// and would otherwise join the \x1b escape.
TEST(Report, IAndAltDGoOnOtherKeysAreIgnored) {
    // Enter, Escape, x and F1 are ignored; lower-case i answers.
    test::Harness h(
        "\r\x1bx\x1bOPi"
        "\x1b"
        "d");
    State& S = h.S;
    // Away from the origin, so that a cursor left at the prompt would show in the row and column
    // checks below.
    screen_goto(S.host.screen, 5, 7);
    report(S, ErrClass::Undefined, "X");
    report_dos(S, 2, "CUSTOMER.DBF");  // answered by Alt+D
    // Each prompt appears once, so an ignored key neither echoes nor asks again.
    EXPECT_EQ(h.screen_stream(),
              "\nproc:exec line:0  Undefined X\n\nQUIT? (Q/A/I) \n"
              "\nproc:exec line:0  DOS error 2, CUSTOMER.DBF\n\nQUIT? (Q/A/I) \n");
    // After I the row is blank and the cursor is back.
    EXPECT_EQ(h.dump().substr(0, 1), "\n");
    EXPECT_EQ(S.host.screen.row, 5);
    EXPECT_EQ(S.host.screen.col, 7);
}

TEST(Report, LongLineContinuesOnRowOneAndStaysAfterI) {
    test::Harness h("I");
    // 28 + 80 = 108 characters: row 0 takes 80 of them, 52 being N, and the last 28 wrap.
    report(h.S, ErrClass::Undefined, std::string(80, 'N'));
    std::string d = h.dump();
    std::string row1 = d.substr(d.find('\n') + 1);
    row1 = row1.substr(0, row1.find('\n'));
    EXPECT_EQ(row1, std::string(28, 'N'));  // 28 characters stand before the subject
    EXPECT_EQ(d[0], '\n');
}
