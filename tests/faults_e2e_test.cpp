// Injected faults, run end to end: a full disk while the work table is
// written, a printer command that goes away, damaged data tables and memo
// files, names that are directories or unreadable files, a read-only work
// table, and keyboard input that ends while korval waits. Each case checks
// the report, the exit status, that no file the run had no business
// changing changed, and that the work table is complete (or, after A,
// keeps its old header).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/dbf.h"
#include "tests/support/reports.h"
#include "tests/support/run.h"

using namespace korval::test;

namespace {

std::uint32_t le(const std::string& b, std::size_t at, int n) {
    std::uint32_t x = 0;
    for (int i = n - 1; i >= 0; --i) x = x << 8 | std::uint8_t(b[at + std::size_t(i)]);
    return x;
}

// The records of a complete table file, or a failure message.
::testing::AssertionResult complete_records(const std::string& b, std::vector<std::string>& out) {
    if (b.size() < 33) return ::testing::AssertionFailure() << "too short: " << b.size();
    std::uint32_t count = le(b, 4, 4), hl = le(b, 8, 2), rl = le(b, 10, 2);
    if (std::uint64_t(hl) + std::uint64_t(count) * rl + 1 != b.size() || b.back() != '\x1A')
        return ::testing::AssertionFailure()
               << "count " << count << " does not end the file of " << b.size() << " bytes";
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string r = b.substr(hl + i * rl + 1, rl - 1);
        while (!r.empty() && r.back() == ' ') r.pop_back();
        out.push_back(r);
    }
    return ::testing::AssertionSuccess();
}

const std::vector<FieldSpec> kName = {{"NAME", 'C', 10}};
const std::vector<std::vector<std::string>> kPeople = {{"Ann"}, {"Bob"}, {"Cy"}};

// A letter naming `table`, margins 0 and 60, and the given text lines.
std::string letter(const std::string& table, const std::vector<std::string>& lines) {
    std::string s = table + "\r\n0\r\n60\r\n";
    for (const auto& l : lines) s += l + "\r\n";
    return s;
}

// The letter lines as the work table holds them after a complete load.
std::vector<std::string> loaded(const std::string& letter_text) {
    std::vector<std::string> out;
    std::size_t p = 0, e;
    while ((e = letter_text.find("\r\n", p)) != std::string::npos) {
        out.push_back(letter_text.substr(p, e - p));
        p = e + 2;
    }
    return out;
}

enum class Work { Complete, OldHeader, Unchanged };

struct Fault {
    const char* what;
    std::function<void(TempDir&)> setup;  // files beyond the work table and CUST.DBF
    std::string input;
    std::vector<std::string> args;
    long size_limit;
    int status;
    // Every report line, in order; or {"  CLASS SUBJECT", "..."}: one report or
    // more, each with that class and subject at whatever line.
    std::vector<std::string> reports;
    std::string printed;  // "*" when not checked
    std::string err;      // standard error
    Work work;
    std::string work_letter;  // Complete: the letter the work table holds
};

const std::string kOld = make_dbf({{"TEXT", 'C', 200}}, {{"old"}});
const std::string kSales = letter("CUST", {"Hi &NAME"});

// 33 lines of 200 characters and more: 20 of them fit in 4,096 bytes.
std::string big_letter() {
    std::vector<std::string> lines;
    for (int i = 0; i < 30; ++i)
        lines.push_back("line " + std::to_string(i) + " " + std::string(190, 'x'));
    return letter("CUST", lines);
}

std::vector<std::string> first(std::vector<std::string> v, std::size_t n) {
    v.resize(n);
    return v;
}

void chmod_file(TempDir& d, const char* name, mode_t m) {
    ASSERT_EQ(chmod(d.file(name).c_str(), m), 0);
}

TEST(Faults, EachEndsWithItsReportItsStatusAndSoundFiles) {
    const std::string full29 = "proc:KORVAL line:10  DOS error 29, KORVAL.DBF";
    const std::vector<std::string> full29_at_any_line = {"  DOS error 29, KORVAL.DBF", "..."};
    std::vector<std::vector<std::string>> many;
    for (int i = 0; i < 3000; ++i) many.push_back({"n" + std::to_string(i)});
    std::string memo_table =
        make_dbf({{"NAME", 'C', 10}, {"NOTES", 'M', 10}}, {{"Ann", "1"}, {"Bob", "99"}}, {}, 0x83);
    std::string people = make_dbf(kName, kPeople);
    std::string two_claiming_ten = make_dbf(kName, {{"Ann"}, {"Bob"}});
    two_claiming_ten[4] = 10;

    const Fault cases[] = {
        {"full disk while the work table is written, answered I",
         [](TempDir& d) { d.write("BIG.LTR", big_letter()); },
         "BIG\r.F.\r" + std::string(40, 'I'),
         {"--printer", "/dev/null"},
         4096,
         4,
         full29_at_any_line,
         "*",
         "",
         Work::Complete,
         "BIG20"},
        {"full disk while the work table is written, answered Q",
         [](TempDir& d) { d.write("BIG.LTR", big_letter()); },
         "BIG\r.F.\rQ",
         {"--printer", "/dev/null"},
         4096,
         4,
         {full29},
         "*",
         "",
         Work::Complete,
         "BIG20"},
        {"full disk while the work table is written, answered A",
         [](TempDir& d) { d.write("BIG.LTR", big_letter()); },
         "BIG\r.F.\rA",
         {"--printer", "/dev/null"},
         4096,
         1,
         {full29},
         "*",
         "",
         Work::OldHeader,
         ""},
        {"printer command that exits early",
         [&](TempDir& d) {
             d.write("MANY.DBF", make_dbf(kName, many));
             d.write("MANY.LTR",
                     letter("MANY", {"Dear &NAME, a line long enough to be worth printing."}));
         },
         "MANY\r.T.\r" + std::string(40, 'I'),
         {"--printer", "|head -c 10 >/dev/null"},
         -1,
         4,
         {"  DOS error 29, PRN", "..."},
         "*",
         "",
         Work::Complete,
         letter("MANY", {"Dear &NAME, a line long enough to be worth printing."})},
        {"data table truncated mid-record",
         [&](TempDir& d) {
             d.write("CUT.DBF", people.substr(0, people.size() - 6));
             d.write("CUT.LTR", letter("CUT", {"Hi &NAME"}));
         },
         "CUT\r.T.\rI",
         {},
         -1,
         4,
         {"proc:KORVAL line:45  Database error header"},
         "\r\nHi Ann\f\r\nHi Bob\f",
         "",
         Work::Complete,
         letter("CUT", {"Hi &NAME"})},
        {"record count larger than the file holds",
         [&](TempDir& d) {
             d.write("TEN.DBF", two_claiming_ten);
             d.write("TEN.LTR", letter("TEN", {"Hi &NAME"}));
         },
         "TEN\r.T.\rI",
         {},
         -1,
         4,
         {"proc:KORVAL line:45  Database error header"},
         "\r\nHi Ann\f\r\nHi Bob\f",
         "",
         Work::Complete,
         letter("TEN", {"Hi &NAME"})},
        {"memo pointer past the end of the memo file",
         [&](TempDir& d) {
             d.write("MEMO.DBF", memo_table);
             d.write("MEMO.DBT", std::string(512, '\0') + "memo of Ann\x1A");
             d.write("MEMO.LTR", letter("MEMO", {"Hi &NAME &TRIM(NOTES)"}));
         },
         "MEMO\r.T.\rI",
         {},
         -1,
         4,
         {"proc:MREPLACE line:49  Database error memo"},
         "\r\nHi Ann memo of Ann\f\r\nHi Bob\f",
         "",
         Work::Complete,
         letter("MEMO", {"Hi &NAME &TRIM(NOTES)"})},
        {"table name that is a directory",
         [](TempDir& d) {
             ASSERT_EQ(mkdir(d.file("DIRT.DBF").c_str(), 0755), 0);
             d.write("DIRT.LTR", letter("DIRT", {"Hi &NAME"}));
         },
         "DIRT\r.T.\rI",
         {},
         -1,
         4,
         {"proc:KORVAL line:45  DOS error 5, DIRT.DBF"},
         "",
         "",
         Work::Complete,
         letter("DIRT", {"Hi &NAME"})},
        {"table file nobody may read or write",
         [&](TempDir& d) {
             d.write("LOCK.DBF", people);
             chmod_file(d, "LOCK.DBF", 0);
             d.write("LOCK.LTR", letter("LOCK", {"Hi &NAME"}));
         },
         "LOCK\r.T.\rI",
         {},
         -1,
         4,
         {"proc:KORVAL line:45  DOS error 5, LOCK.DBF"},
         "",
         "",
         Work::Complete,
         letter("LOCK", {"Hi &NAME"})},
        {"letter name that is a directory",
         [](TempDir& d) { ASSERT_EQ(mkdir(d.file("SUB.LTR").c_str(), 0755), 0); },
         "SUB\r.T.\rII",
         {},
         -1,
         4,
         {"proc:KORVAL line:10  DOS error 5, SUB.LTR", "proc:KORVAL line:45  DOS error 2, .DBF"},
         "",
         "",
         Work::Complete,
         ""},
        {"letter file nobody may read or write",
         [](TempDir& d) {
             d.write("SHUT.LTR", kSales);
             chmod_file(d, "SHUT.LTR", 0);
         },
         "SHUT\r.T.\rII",
         {},
         -1,
         4,
         {"proc:KORVAL line:10  DOS error 5, SHUT.LTR", "proc:KORVAL line:45  DOS error 2, .DBF"},
         "",
         "",
         Work::Complete,
         ""},
        {"read-only work table",
         [](TempDir& d) {
             d.write("SALES.LTR", kSales);
             chmod_file(d, "KORVAL.DBF", 0444);
         },
         // Exactly one answer for each report: no statement reads the
         // margins when there is no letter text (FORMSIZE is -3).
         "SALES\r.T.\r" + std::string(8, 'I'),
         {},
         -1,
         4,
         {"proc:KORVAL line:7  DOS error 5, KORVAL.DBF",
          "proc:KORVAL line:10  Database error no dbf", "proc:KORVAL line:27  Undefined TEXT",
          "proc:KORVAL line:29  Undefined TEXT", "proc:KORVAL line:29  Type conflict in VAL",
          "proc:KORVAL line:31  Undefined TEXT", "proc:KORVAL line:31  Type conflict in VAL",
          "proc:KORVAL line:45  DOS error 2, &DATAFIL.DBF"},
         "",
         "",
         Work::Unchanged,
         ""},
        {"input ends at a line input",
         [](TempDir& d) { d.write("SALES.LTR", kSales); },
         "SAL",
         {},
         -1,
         3,
         {},
         "",
         "korval: keyboard input ended\n",
         Work::Unchanged,
         ""},
        {"input ends at the QUIT prompt",
         [](TempDir& d) { d.write("SALES.LTR", letter("CUST", {"Hi &NOSUCH"})); },
         "SALES\r.T.\r",
         {},
         -1,
         3,
         {"proc:MREPLACE line:49  Undefined NOSUCH"},
         "",
         "korval: keyboard input ended\n",
         Work::Complete,
         letter("CUST", {"Hi &NOSUCH"})},
        {"input ends at INKEY with a time",
         [](TempDir& d) { d.write("SALES.LTR", letter("CUST", {"Hi &STR(INKEY(5))"})); },
         "SALES\r.T.\r",
         {},
         -1,
         3,
         {},
         "",
         "korval: keyboard input ended\n",
         Work::Complete,
         letter("CUST", {"Hi &STR(INKEY(5))"})},
    };
    for (const Fault& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        d.write("KORVAL.DBF", kOld);
        d.write("CUST.DBF", people);
        c.setup(d);
        // Every file but the work table and the printer file must come out as it went in.
        std::vector<std::pair<std::string, std::string>> before;
        for (const char* f : {"CUST.DBF", "BIG.LTR", "MANY.DBF", "MANY.LTR", "CUT.DBF", "TEN.DBF",
                              "MEMO.DBF", "MEMO.DBT", "LOCK.DBF", "SALES.LTR", "SHUT.LTR"})
            before.push_back({f, d.read(f)});
        struct stat st0;
        stat(d.file("KORVAL.DBF").c_str(), &st0);

        // A case whose outcome depends on when another process acts (its
        // reports or printed bytes are not checked exactly: a printer
        // command that ends early) cannot be compared with a second run.
        const bool exact = c.printed != "*" && (c.reports.empty() || c.reports.back() != "...");
        RunResult r = exact ? run_korval_both_ways(d.path, c.args, c.input, 60, c.size_limit)
                            : run_korval(d.path, c.args, c.input, 60, c.size_limit);
        EXPECT_EQ(r.status, c.status);
        std::vector<std::string> got = report_lines(r.out);
        if (c.reports.size() == 2 && c.reports[1] == "...") {
            EXPECT_FALSE(got.empty()) << r.out;
            for (const auto& g : got) EXPECT_EQ(g.substr(g.find("  ")), c.reports[0]);
        } else {
            EXPECT_EQ(got, c.reports) << r.out;
        }
        if (c.printed != "*") {
            EXPECT_EQ(r.printed, c.printed);
        }
        // A run that ends with status 3 or 4 after reports says how many
        // there were and which came first.
        std::string err = c.err;
        if ((c.status == 3 || c.status == 4) && !got.empty())
            err += "korval: " + std::to_string(got.size()) +
                   " error reports; the first: " + got[0] + "\n";
        EXPECT_EQ(r.err, err);
        for (const auto& [name, bytes] : before) EXPECT_EQ(d.read(name), bytes) << name;

        std::string work = d.read("KORVAL.DBF");
        if (c.work == Work::Unchanged) {
            EXPECT_EQ(work, kOld);
            struct stat st;
            stat(d.file("KORVAL.DBF").c_str(), &st);
            EXPECT_EQ(st.st_mode, st0.st_mode);
        } else if (c.work == Work::OldHeader) {
            EXPECT_EQ(work.substr(0, 32), kOld.substr(0, 32));
        } else {
            std::vector<std::string> recs;
            ASSERT_TRUE(complete_records(work, recs));
            std::vector<std::string> want =
                c.work_letter == "BIG20" ? first(loaded(big_letter()), 20) : loaded(c.work_letter);
            EXPECT_EQ(recs, want);
        }
    }
}

}  // namespace

namespace {

// Two runs started at the same moment in one directory, many times over:
// the work table is never mixed. Each run either prints its own letters
// and leaves its letter in the work table, or meets the other run's lock,
// reports DOS error 32 on KORVAL.DBF, prints nothing and changes nothing.
// (When both meet each other's lock, both refuse and the table keeps its
// old letter.)
TEST(Faults, TwoRunsInOneDirectoryNeverMixTheirWorkTables) {
    std::vector<std::string> lines[2];
    for (int i = 0; i < 60; ++i) {
        lines[0].push_back("Dear &NAME, from A: line " + std::to_string(i));
        lines[1].push_back("Dear &NAME, from B: line " + std::to_string(i));
    }
    const std::string text[2] = {letter("CUST", lines[0]), letter("CUST", lines[1])};
    const std::string name[2] = {"A", "B"};
    // What each run prints when it runs alone.
    std::string alone[2];
    for (int k = 0; k < 2; ++k) {
        TempDir d;
        d.write("KORVAL.DBF", kOld);
        d.write("CUST.DBF", make_dbf(kName, kPeople));
        d.write(name[k] + ".LTR", text[k]);
        ASSERT_EQ(run_korval(d.path, {}, name[k] + "\r.T.\r").status, 0);
        alone[k] = d.read("KORVAL.PRN");
        ASSERT_NE(alone[k].find("from " + name[k] + ": line 59"), std::string::npos);
    }
    int refused = 0;
    for (int pair = 0; pair < 40; ++pair) {
        SCOPED_TRACE("pair " + std::to_string(pair));
        TempDir d, io[2];
        d.write("KORVAL.DBF", kOld);
        d.write("CUST.DBF", make_dbf(kName, kPeople));
        for (int k = 0; k < 2; ++k) d.write(name[k] + ".LTR", text[k]);
        Started run[2];
        for (int k = 0; k < 2; ++k) {
            RunSetup setup;
            setup.io_dir = io[k].path;
            run[k] =
                start_korval(d.path, {"--printer", name[k] + ".PRN"}, name[k] + "\r.T.\r", setup);
        }
        RunResult r[2] = {wait_korval(run[0], 60), wait_korval(run[1], 60)};
        std::vector<std::string> recs;
        std::string work = d.read("KORVAL.DBF");
        bool won[2];
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(name[k]);
            won[k] = r[k].status == 0;
            if (won[k]) {
                EXPECT_EQ(report_lines(r[k].out), std::vector<std::string>{});
                EXPECT_EQ(d.read(name[k] + ".PRN"), alone[k]);
            } else {
                ++refused;
                // The refusal comes at the open or at the first change, and
                // the QUIT prompt then meets the end of the input.
                EXPECT_EQ(r[k].status, 3);
                std::vector<std::string> got = report_lines(r[k].out);
                ASSERT_EQ(got.size(), 1u) << r[k].out;
                EXPECT_EQ(got[0].substr(got[0].find("  ")), "  DOS error 32, KORVAL.DBF");
                EXPECT_EQ(d.read(name[k] + ".PRN"), "");
            }
        }
        if (!won[0] && !won[1]) {
            EXPECT_EQ(work, kOld);
            continue;
        }
        ASSERT_TRUE(complete_records(work, recs));
        // Both won only when one ran after the other: the later one's letter.
        std::vector<std::string> a = loaded(text[0]), b = loaded(text[1]);
        EXPECT_TRUE((won[0] && recs == a) || (won[1] && recs == b));
    }
    // The pairs did meet: a run without locks mixed the tables in most.
    RecordProperty("refused", refused);
}

// Standard input, output or error closed when korval starts: each is /dev/null
// then, and no table or printer file is ever written through one of them.
TEST(Faults, ClosedStandardDescriptors) {
    struct Case {
        std::vector<int> closed;
        int status;
    };
    const Case cases[] = {
        {{1}, 0},
        {{2}, 0},
        {{1, 2}, 0},
        // No keyboard: the first question meets the end of the input.
        {{0, 1, 2}, 3},
        {{0}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.closed));
        TempDir d;
        const std::string cust = make_dbf(kName, kPeople);
        d.write("KORVAL.DBF", kOld);
        d.write("CUST.DBF", cust);
        d.write("SALES.LTR", kSales);
        RunSetup setup;
        setup.closed = c.closed;
        RunResult r = wait_korval(start_korval(d.path, {}, "SALES\r.T.\r", setup));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(d.read("CUST.DBF"), cust);
        if (c.status == 0) {
            EXPECT_EQ(r.printed, "\r\nHi Ann\f\r\nHi Bob\f\r\nHi Cy\f");
            std::vector<std::string> recs;
            ASSERT_TRUE(complete_records(d.read("KORVAL.DBF"), recs));
            EXPECT_EQ(recs, loaded(kSales));
        } else {
            EXPECT_EQ(d.read("KORVAL.DBF"), kOld);
        }
    }
}

// Letters as today's editors write them: line feeds only print as CR LF
// does; a UTF-8 letter read as PC characters prints its bytes as they are
// and gets a hint once, at the end.
TEST(Faults, LettersFromModernEditors) {
    struct Case {
        const char* what;
        std::string letter;
        std::string printed;
        std::string err;
    };
    const std::string three = "\r\nHi Ann and bye\f\r\nHi Bob and bye\f\r\nHi Cy and bye\f";
    const Case cases[] = {
        {"CR LF", "CUST\r\n0\r\n60\r\nHi &NAME\r\n and bye\r\n", three, ""},
        {"LF only", "CUST\n0\n60\nHi &NAME\n and bye\n", three, ""},
        {"LF only, no LF at the end", "CUST\n0\n60\nHi &NAME\n and bye", three, ""},
        {"UTF-8", "CUST\n0\n60\nGr\xC3\xBC\xC3\x9F &NAME\n",
         "\r\nGr\xC3\xBC\xC3\x9F Ann\f\r\nGr\xC3\xBC\xC3\x9F Bob\f\r\nGr\xC3\xBC\xC3\x9F Cy\f",
         "korval: SALES.LTR looks like UTF-8 text; try --charset utf-8\n"},
        {"PC characters", "CUST\n0\n60\nGr\x81\xE1 &NAME\n",
         "\r\nGr\x81\xE1 Ann\f\r\nGr\x81\xE1 Bob\f\r\nGr\x81\xE1 Cy\f", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        d.write("KORVAL.DBF", kOld);
        d.write("CUST.DBF", make_dbf(kName, kPeople));
        d.write("SALES.LTR", c.letter);
        RunResult r = run_korval(d.path, {}, "SALES\r.T.\r");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.printed, c.printed);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(d.read("SALES.LTR"), c.letter);
    }
}

// The printer file is never read as a letter or a table, under any name.
TEST(Faults, ThePrinterFileIsNoLetter) {
    TempDir d;
    d.write("KORVAL.DBF", kOld);
    ASSERT_EQ(symlink("KORVAL.PRN", d.file("SALES.LTR").c_str()), 0);
    RunResult r = run_korval(d.path, {}, "SALES\r.T.\rII");
    std::vector<std::string> got = report_lines(r.out);
    ASSERT_FALSE(got.empty()) << r.out;
    EXPECT_EQ(got[0], "proc:KORVAL line:10  DOS error 5, SALES.LTR");
}

}  // namespace
