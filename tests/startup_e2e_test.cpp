// korval as a user starts it: the command line, the dialogue in stream mode,
// the screen dump, the printer file and the exit status.
#include <gtest/gtest.h>

#include "tests/support/run.h"

using namespace korval::test;

namespace {
// The first n rows of a screen dump.
std::string rows(const std::string& dump, int n) {
    std::size_t p = 0;
    for (int i = 0; i < n && p != std::string::npos; ++i) p = dump.find('\n', p) + 1;
    return dump.substr(0, p);
}
const char kDialogue[] =
    "\r\n KORVAL 1.10  written by TARBEL 3/6/86\r\n\r\nWHAT IS THE LETTER TO BE MERGED? ";
}  // namespace

TEST(Startup, InputEndingAtAQuestionEndsWithStatus3) {
    TempDir d;
    RunResult r = run_korval(d.path, {}, "SALES\r");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "korval: keyboard input ended\n");
    EXPECT_EQ(r.out, std::string(kDialogue) + "SALES\r\r\nWHAT IS THE CONDITION FOR PRINTING? ");
    EXPECT_EQ(rows(r.dump, 5),
              "\n KORVAL 1.10  written by TARBEL 3/6/86\n\nWHAT IS THE LETTER TO BE MERGED? SALES\n"
              "WHAT IS THE CONDITION FOR PRINTING?\n");
    EXPECT_EQ(r.dump.size(), rows(r.dump, 5).size() + 20);  // 25 lines in all
    EXPECT_EQ(r.printed, "");                               // the printer file exists and is empty
}

TEST(Startup, QuitPromptAnswers) {
    struct Case {
        const char* input;
        int status;
    } cases[] = {{"SA\x1b"
                  "cQ",
                  0},
                 {"SA\x1b"
                  "cq",
                  0},
                 {"SA\x1b"
                  "ca",
                  1},
                 {"SA\x1b"
                  "cA",
                  1}};
    for (const Case& c : cases) {
        TempDir d;
        RunResult r = run_korval(d.path, {}, c.input);
        EXPECT_EQ(r.status, c.status) << c.input;
        // The prompt stays at row 0 from column 60.
        EXPECT_EQ(rows(r.dump, 1), std::string(60, ' ') + "QUIT? (Q/A/I)\n") << c.input;
        EXPECT_EQ(r.out, std::string(kDialogue) + "SA\nQUIT? (Q/A/I) \n");
        EXPECT_EQ(r.err, "");
    }
}

TEST(Startup, PrinterOnStandardOutputMovesTheScreenToStandardError) {
    TempDir d;
    RunResult r = run_korval(d.path, {"--printer", "-"}, "");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string(kDialogue) + "korval: keyboard input ended\n");
}

TEST(Startup, CommandLine) {
    TempDir d;
    RunResult help = run_korval(d.path, {"--help"}, "");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: korval"), std::string::npos);
    RunResult ver = run_korval(d.path, {"--version"}, "");
    EXPECT_EQ(ver.status, 0);
    EXPECT_EQ(ver.out.rfind("korval ", 0), 0u);
    for (auto args : std::vector<std::vector<std::string>>{
             {"--bogus"}, {"--printer"}, {"--printer", d.path + "/no/such/dir/x.prn"}}) {
        TempDir e;
        RunResult r = run_korval(e.path, args, "");
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_NE(r.err.find("korval: "), std::string::npos);
        EXPECT_EQ(std::string(r.err).find('\n'), r.err.size() - 1);  // one line
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.printed, "");  // no printer file was made
    }
    // The tail after the options is the main procedure's and changes nothing.
    TempDir t;
    RunResult r = run_korval(t.path, {"--", "--printer", "x"}, "A\r");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out.substr(0, sizeof kDialogue - 1), kDialogue);
}

TEST(Startup, PrinterCommandGetsTheBytesAndIsWaitedFor) {
    TempDir d;
    RunResult r =
        run_korval(d.path, {"--printer", "|cat > spooled.txt; echo done > finished.txt"}, "");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(d.read("finished.txt"), "done\n");
    EXPECT_EQ(d.read("spooled.txt"), "");
}
