// The command line and the edges of a run as a script sees them: the option
// table and its usage errors, the printer command's status, output that
// cannot be delivered, the dry run, --init, and UTF-8 around korval.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "host/cli.h"
#include "tests/support/dbf.h"
#include "tests/support/harness.h"
#include "tests/support/run.h"

using namespace korval;
using namespace korval::test;

namespace {

// ---- the option table, read in process --------------------------------

// What cli_parse made of the arguments: the action and every setting that
// differs from its default, or the usage error's text.
std::string parsed(std::vector<std::string> args) {
    args.insert(args.begin(), "korval");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Options o;
    std::string error;
    const CliAction a = cli_parse(int(args.size()), argv.data(), o, error);
    switch (a) {
        case CliAction::UsageError:
            return "error: " + error;
        case CliAction::Help:
            return "help";
        case CliAction::Version:
            return "version";
        case CliAction::Init:
            return "init " + std::to_string(o.init_width);
        case CliAction::Run:
            break;
    }
    std::string s = "run";
    if (o.printer != "KORVAL.PRN") s += " printer=" + o.printer;
    if (!o.dump.empty()) s += " dump=" + o.dump;
    if (o.paper == Paper::A4) s += " a4";
    if (o.charset == Charset::Utf8) s += " utf-8";
    if (o.check) s += " check";
    if (o.plain) s += " plain";
    if (!o.tail.empty()) s += " tail=" + o.tail;
    return s;
}

TEST(Cli, OptionTable) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, "run"},
        // Each option, with its value apart, after '=' and abbreviated.
        {{"--printer", "out.prn"}, "run printer=out.prn"},
        {{"--printer=out.prn"}, "run printer=out.prn"},
        {{"--pr", "-"}, "run printer=-"},
        {{"--print=|lp -d x"}, "run printer=|lp -d x"},
        {{"--paper", "A4"}, "run a4"},
        {{"--pa=letter"}, "run"},
        {{"--screen-dump", "s.txt"}, "run dump=s.txt"},
        {{"--s=s.txt"}, "run dump=s.txt"},
        {{"--charset", "utf-8"}, "run utf-8"},
        {{"--cha=UTF8"}, "run utf-8"},
        {{"--charset=cp437"}, "run"},
        {{"--check"}, "run check"},
        {{"--che"}, "run check"},
        {{"--plain"}, "run plain"},
        {{"--pl"}, "run plain"},
        {{"--init"}, "init 80"},
        {{"--init=40"}, "init 40"},
        {{"--in=254"}, "init 254"},
        {{"--init=1", "--check"}, "init 1"},
        {{"-h"}, "help"},
        {{"--help"}, "help"},
        {{"--he"}, "help"},
        {{"-V"}, "version"},
        {{"--vers"}, "version"},
        {{"-h", "--bogus"}, "help"},  // acted on when met
        // No reordering: the first argument that is no option begins the
        // tail, and so does everything after "--".
        {{"SALES", "-x", "--printer", "p"}, "run tail=SALES -x --printer p"},
        {{"--check", "--", "-x", "--printer"}, "run check tail=-x --printer"},
        {{"--", "-"}, "run tail=-"},
        {{"--printer", "--", "x"}, "run printer=-- tail=x"},
        // Usage errors.
        {{"-x"}, "error: unknown option -x"},
        {{"-printer", "out.pdf"}, "error: unknown option -printer"},
        {{"--bogus"}, "error: unknown option --bogus"},
        {{"--bogus=1"}, "error: unknown option --bogus"},
        {{"-"}, "error: unknown option -"},
        {{"SALES.LTR", "x"}, "run tail=SALES.LTR x"},
        {{"--p", "x"}, "error: ambiguous option --p (--printer, --paper, --plain)"},
        {{"--c"}, "error: ambiguous option --c (--charset, --check)"},
        {{"--printer"}, "error: option --printer needs a value"},
        {{"--pr="}, "error: option --printer needs a value"},
        {{"--screen-dump"}, "error: option --screen-dump needs a value"},
        {{"--paper", "b5"}, "error: unknown paper b5 (letter or a4)"},
        {{"--charset", "latin1"}, "error: unknown character set latin1 (cp437 or utf-8)"},
        {{"--help=1"}, "error: option --help takes no value"},
        {{"--check=yes"}, "error: option --check takes no value"},
        {{"--init=0"}, "error: bad width 0 for --init (a number from 1 to 254)"},
        {{"--init=255"}, "error: bad width 255 for --init (a number from 1 to 254)"},
        {{"--init=8x"}, "error: bad width 8x for --init (a number from 1 to 254)"},
        {{"--init="}, "error: bad width  for --init (a number from 1 to 254)"},
        {{"--init", "40"}, "error: --init takes no arguments (give a width as --init=WIDTH)"},
    };
    for (const auto& [args, want] : cases) {
        std::string shown;
        for (const auto& a : args) shown += " " + a;
        EXPECT_EQ(parsed(args), want) << "korval" << shown;
    }
}

// Output never goes into one of the run's own files: an existing table, memo
// or letter file (in any letter case) is refused; a new file of such a name
// is not one of them yet.
TEST(Cli, DestinationsNeverNameTheRunsOwnFiles) {
    TempDir d;
    d.write("CUSTOMER.DBF", "x");
    ASSERT_EQ(mkdir(d.file("data").c_str(), 0755), 0);
    d.write("data/NOTES.DBT", "x");
    d.write("sales.ltr", "x");
    char was[4096];
    ASSERT_NE(getcwd(was, sizeof was), nullptr);
    ASSERT_EQ(chdir(d.path.c_str()), 0);
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        // Output never goes into one of the run's own files.
        {{"--printer", "CUSTOMER.DBF"},
         "error: --printer CUSTOMER.DBF names a table, memo or letter file (.DBF, .DBT, .LTR); "
         "korval writes no output there"},
        {{"--printer=data/notes.dbt"},
         "error: --printer data/notes.dbt names a table, memo or letter file (.DBF, .DBT, "
         ".LTR); korval writes no output there"},
        {{"--screen-dump", "Sales.Ltr"},
         "error: --screen-dump Sales.Ltr names a table, memo or letter file (.DBF, .DBT, .LTR); "
         "korval writes no output there"},
        {{"--printer", "|cat > x.dbf"}, "run printer=|cat > x.dbf"},  // a command's own business
        {{"--printer", "letters.dbf.pdf"}, "run printer=letters.dbf.pdf"},
        {{"--printer", "NEW.DBF"}, "run printer=NEW.DBF"},
    };
    for (const auto& [args, want] : cases) {
        std::string shown;
        for (const auto& a : args) shown += " " + a;
        EXPECT_EQ(parsed(args), want) << "korval" << shown;
    }
    ASSERT_EQ(chdir(was), 0);
}

// ---- runs with a standard output of the test's choosing ------------------

struct Outcome {
    int status = -1;
    std::string out, err;
};

enum class Out { File, DevFull, ClosedPipe };

// Runs korval in `dir` with `input` on standard input and standard output
// as `out` says: a file (returned in Outcome::out), /dev/full, or a pipe
// whose reader has already gone. Gives up after 60 seconds.
Outcome spawn(const std::string& dir, const std::vector<std::string>& args,
              const std::string& input, Out out) {
    const std::string in = dir + "/.in", o = dir + "/.out", e = dir + "/.err";
    {
        int fd = open(in.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_EQ(write(fd, input.data(), input.size()), ssize_t(input.size()));
        close(fd);
    }
    int pipe_fds[2] = {-1, -1};
    if (out == Out::ClosedPipe) {
        EXPECT_EQ(pipe(pipe_fds), 0);
        close(pipe_fds[0]);
    }
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        signal(SIGPIPE, SIG_DFL);
        int i = open(in.c_str(), O_RDONLY);
        int w = out == Out::File      ? open(o.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                : out == Out::DevFull ? open("/dev/full", O_WRONLY)
                                      : pipe_fds[1];
        int r = open(e.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(i, 0);
        dup2(w, 1);
        dup2(r, 2);
        std::vector<std::string> a = {KORVAL_BIN};
        a.insert(a.end(), args.begin(), args.end());
        std::vector<char*> av;
        for (auto& s : a) av.push_back(s.data());
        av.push_back(nullptr);
        execv(av[0], av.data());
        _exit(127);
    }
    if (pipe_fds[1] >= 0) close(pipe_fds[1]);
    Outcome r;
    r.status = wait_status(pid, 60);
    r.out = slurp(o);
    r.err = slurp(e);
    unlink(in.c_str());
    unlink(o.c_str());
    unlink(e.c_str());
    return r;
}

// The names in a directory and the bytes of each file.
std::map<std::string, std::string> files_of(const TempDir& d) {
    std::map<std::string, std::string> m;
    DIR* dir = opendir(d.path.c_str());
    while (dirent* e = readdir(dir)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") m[n] = d.read(n);
    }
    closedir(dir);
    return m;
}

const std::vector<FieldSpec> kNameQty = {{"NAME", 'C', 10}, {"QTY", 'N', 3}};
const std::string kLetter = "CUSTOMER\r\n0\r\n60\r\nDear &NAME\r\n";

// A directory with the work table, CUSTOMER.DBF of two customers and
// SALES.LTR.
struct RunDir {
    TempDir d;
    RunDir() {
        d.write("KORVAL.DBF", make_work_table(80));
        d.write("CUSTOMER.DBF", make_dbf(kNameQty, {{"Ann", "1"}, {"Bob", "2"}}));
        d.write("SALES.LTR", kLetter);
    }
};

TEST(Cli, UsageErrorsTouchNothing) {
    const std::vector<std::vector<std::string>> cases = {
        {"-x"},
        {"-printer", "out.pdf"},
        {"--bogus"},
        {"--printer"},
        {"--paper=b5", "--printer", "out.pdf"},
        {"--printer", "CUSTOMER.DBF"},
        {"--printer", "customer.dbf"},
        {"--screen-dump", "SALES.LTR"},
        {"--printer", "no/such/dir/x.prn"},
        {"--init", "40"},
    };
    for (const auto& args : cases) {
        RunDir r;
        const auto before = files_of(r.d);
        Outcome o = spawn(r.d.path, args, "SALES\r.T.\r", Out::File);
        SCOPED_TRACE(args[0]);
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.out, "");
        ASSERT_FALSE(o.err.empty());
        EXPECT_EQ(o.err.rfind("korval: ", 0), 0u) << o.err;
        EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;  // one line
        EXPECT_EQ(files_of(r.d), before);
    }
    RunDir r;
    Outcome help = spawn(r.d.path, {"-h"}, "", Out::File);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: korval [OPTION...]", 0), 0u);
    for (const char* opt : {"--printer", "--paper", "--screen-dump", "--charset", "--check",
                            "--init", "--help", "--version", "--plain"})
        EXPECT_NE(help.out.find(opt), std::string::npos) << opt;
    Outcome version = spawn(r.d.path, {"-V"}, "", Out::File);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "korval " KORVAL_VERSION "\n");
}

TEST(Cli, PrinterCommandStatusIsTold) {
    struct Case {
        const char* command;
        int status;
        const char* told;  // the line on standard error, "" for none
    } cases[] = {
        {"|cat > spooled.txt", 0, ""},
        {"|nosuchcmd-korval", 4, "korval: printer command exited with status 127\n"},
        {"|false", 4, "korval: printer command exited with status 1\n"},
        {"|cat >/dev/null; exit 3", 4, "korval: printer command exited with status 3\n"},
        {"|cat >/dev/null; kill -KILL $$", 4, "korval: printer command was ended by signal 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        RunDir r;
        // A command that is gone before the last bytes reach it makes a
        // report too (DOS error 29, PRN), answered I.
        Outcome o = spawn(r.d.path, {"--printer", c.command}, "SALES\r.T.\rI", Out::File);
        EXPECT_EQ(o.status, c.status) << o.err;
        if (*c.told) {
            EXPECT_NE(o.err.find(c.told), std::string::npos) << o.err;
        } else {
            EXPECT_EQ(o.err, "");
            EXPECT_EQ(r.d.read("spooled.txt"), "\r\nDear Ann\f\r\nDear Bob\f");
        }
    }
}

TEST(Cli, OutputThatCannotBeDeliveredIsToldOnce) {
    const std::string letters = "\r\nDear Ann\f\r\nDear Bob\f";
    {
        // The screen stream into a full disk: told once, the letters printed.
        RunDir r;
        Outcome o = spawn(r.d.path, {}, "SALES\r.T.\r", Out::DevFull);
        EXPECT_EQ(o.status, 4);
        EXPECT_EQ(o.err, "korval: cannot write the screen stream: No space left on device\n");
        EXPECT_EQ(r.d.read("KORVAL.PRN"), letters);
    }
    {
        // A reader that has gone: the stream is dropped, the run is whole.
        RunDir r;
        Outcome o = spawn(r.d.path, {}, "SALES\r.T.\r", Out::ClosedPipe);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(r.d.read("KORVAL.PRN"), letters);
    }
    {
        RunDir r;
        Outcome o = spawn(r.d.path, {"--screen-dump", "/dev/full"}, "SALES\r.T.\r", Out::File);
        EXPECT_EQ(o.status, 4);
        EXPECT_EQ(o.err, "korval: cannot write screen dump /dev/full: No space left on device\n");
        Outcome dir = spawn(r.d.path, {"--screen-dump", r.d.path}, "SALES\r.T.\r", Out::File);
        EXPECT_EQ(dir.status, 4);
        EXPECT_NE(dir.err.find("korval: cannot write screen dump "), std::string::npos);
    }
    {
        // The printer into a full disk is a report at the end of the run.
        RunDir r;
        Outcome o = spawn(r.d.path, {"--printer", "/dev/full"}, "SALES\r.T.\rI", Out::File);
        EXPECT_EQ(o.status, 4);
        EXPECT_NE(o.out.find("\nproc:exec line:0  DOS error 29, PRN\n"), std::string::npos);
        EXPECT_EQ(o.err,
                  "korval: 1 error reports; the first: proc:exec line:0  DOS error 29, PRN\n");
    }
}

TEST(Cli, ExitStatusAfterReports) {
    struct Case {
        const char* input;
        int status;
        const char* err;
    } cases[] = {
        // A missing letter answered Q or I: a script can tell.
        {"NOSUCH\r.T.\rQ", 4,
         "korval: 1 error reports; the first: proc:KORVAL line:10  DOS error 2, NOSUCH.LTR\n"},
        {"NOSUCH\r.T.\rII", 4,
         "korval: 2 error reports; the first: proc:KORVAL line:10  DOS error 2, NOSUCH.LTR\n"},
        {"NOSUCH\r.T.\rA", 1, ""},
        // Input that ends at the second report's prompt.
        {"NOSUCH\r.T.\rI", 3,
         "korval: keyboard input ended\n"
         "korval: 2 error reports; the first: proc:KORVAL line:10  DOS error 2, NOSUCH.LTR\n"},
        {"SALES\r.T.\r", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        RunDir r;
        Outcome o = spawn(r.d.path, {}, c.input, Out::File);
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.err, c.err);
    }
    // Without a work table the closing line says what to do.
    RunDir r;
    std::remove(r.d.file("KORVAL.DBF").c_str());
    Outcome o = spawn(r.d.path, {}, "SALES\r.T.\rQ", Out::File);
    EXPECT_EQ(o.status, 4);
    EXPECT_EQ(o.err,
              "korval: 1 error reports; the first: proc:KORVAL line:7  DOS error 2, KORVAL.DBF; "
              "there is no work table KORVAL.DBF here: korval --init makes one\n");
}

// ---- the dry run -----------------------------------------------------------

TEST(Cli, CheckListsEveryProblemWithItsRecord) {
    // A letter with three different faults: a data table cut inside its
    // last record, a division by zero on record 2 and a macro that brings
    // itself back on record 3.
    TempDir d;
    d.write("KORVAL.DBF", make_work_table(40));
    const std::string table =
        make_dbf({{"NAME", 'C', 8}, {"QTY", 'N', 3}, {"X", 'C', 4}},
                 {{"Ann", "5"}, {"Bob", "0"}, {"Cy", "2", "&X"}, {"Di", "1"}});
    const std::string cut = table.substr(0, table.size() - 8);
    d.write("CHK.DBF", cut);
    const std::string letter = "CHK\r\n0\r\n60\r\nDear &NAME, &STR(10/QTY) &X\r\n";
    d.write("CHK.LTR", letter);
    const auto before = files_of(d);

    RunResult r = run_korval(d.path, {"--check"}, "CHK\r.T.\r");
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out,
              "no table: proc:KORVAL line:45  Database error header\n"
              "CHK.DBF record 2: proc:MREPLACE line:46  System error divide by zero\n"
              "CHK.DBF record 3: proc:MREPLACE line:30  Macro error cycle\n"
              "korval: 3 problems\n");
    EXPECT_EQ(r.err, "");
    // Nothing is written but the work table, which holds the letter.
    auto after = files_of(d);
    EXPECT_EQ(after.count("KORVAL.PRN"), 0u);
    EXPECT_EQ(after.count("screen.dump"), 0u);
    EXPECT_EQ(after["CHK.DBF"], cut);
    EXPECT_EQ(after["CHK.LTR"], letter);
    after.erase("KORVAL.DBF");
    auto without_work = before;
    without_work.erase("KORVAL.DBF");
    EXPECT_EQ(after, without_work);
    const std::string work = d.read("KORVAL.DBF");
    EXPECT_EQ(static_cast<unsigned char>(work[4]), 4);  // the letter's four lines
    EXPECT_NE(work.find("Dear &NAME, &STR(10/QTY) &X"), std::string::npos);

    // A letter without faults.
    d.write("CHK.DBF", table);
    d.write("CHK.LTR", "CHK\r\n0\r\n60\r\nDear &NAME\r\n");
    RunResult clean = run_korval(d.path, {"--check"}, "CHK\r.T.\r");
    EXPECT_EQ(clean.status, 0);
    EXPECT_EQ(clean.out, "korval: no problems\n");
}

TEST(Cli, CheckStopsAfterAHundredReports) {
    TempDir d;
    d.write("KORVAL.DBF", make_work_table(40));
    std::vector<std::vector<std::string>> rows;
    for (int i = 1; i <= 150; ++i) rows.push_back({"n" + std::to_string(i), "0"});
    d.write("CUSTOMER.DBF", make_dbf(kNameQty, rows));
    d.write("SALES.LTR", "CUSTOMER\r\n0\r\n60\r\n&STR(1/QTY)\r\n");
    RunResult r = run_korval(d.path, {"--check"}, "SALES\r.T.\r");
    EXPECT_EQ(r.status, 4);
    std::string want;
    for (int i = 1; i <= 100; ++i)
        want += "CUSTOMER.DBF record " + std::to_string(i) +
                ": proc:MREPLACE line:49  System error divide by zero\n";
    want += "korval: stopped after 100 reports\nkorval: 100 problems\n";
    EXPECT_EQ(r.out, want);
    // The run ended as Q ends it: the work table is complete.
    const std::string work = d.read("KORVAL.DBF");
    EXPECT_EQ(static_cast<unsigned char>(work[4]), 4);
    EXPECT_EQ(work.back(), '\x1a');
}

// ---- --init ------------------------------------------------------------------

TEST(Cli, InitWritesAnEmptyWorkTableAndNeverOverwritesOne) {
    for (int width : {80, 1, 254}) {
        SCOPED_TRACE(width);
        TempDir d;
        std::vector<std::string> args = {"--init"};
        if (width != 80) args = {"--init=" + std::to_string(width)};
        Outcome o = spawn(d.path, args, "", Out::File);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.out, "korval: wrote KORVAL.DBF, an empty work table (field TEXT, " +
                             std::to_string(width) + " wide)\n");
        std::string made = d.read("KORVAL.DBF"), want = make_work_table(width);
        ASSERT_EQ(made.size(), want.size());
        EXPECT_EQ(made.substr(4), want.substr(4));  // all but the version and the date
        EXPECT_EQ(made[0], '\x03');
        EXPECT_GE(made[2], 1);  // a month
        EXPECT_LE(made[2], 12);
        EXPECT_EQ(files_of(d).size(), 1u);
    }
    // The table it makes is a work table a run takes.
    RunDir r;
    std::remove(r.d.file("KORVAL.DBF").c_str());
    EXPECT_EQ(spawn(r.d.path, {"--init"}, "", Out::File).status, 0);
    Outcome run = spawn(r.d.path, {}, "SALES\r.T.\r", Out::File);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(r.d.read("KORVAL.PRN"), "\r\nDear Ann\f\r\nDear Bob\f");
    // One already there, in any letter case, stays as it is.
    for (const char* name : {"KORVAL.DBF", "korval.dbf"}) {
        TempDir d;
        d.write(name, "not a table");
        Outcome again = spawn(d.path, {"--init=20"}, "", Out::File);
        EXPECT_EQ(again.status, 1);
        EXPECT_EQ(again.out, "");
        EXPECT_EQ(again.err, std::string("korval: ") + name +
                                 " is already here; --init never overwrites it\n");
        EXPECT_EQ(d.read(name), "not a table");
        EXPECT_EQ(files_of(d).size(), 1u);
    }
}

// ---- UTF-8 around korval ------------------------------------------------------

// The PC character set's bytes as UTF-8 text, control bytes unchanged.
std::string utf8(const std::string& pc) {
    std::string out;
    cp437_text_utf8_append(pc.data(), pc.size(), out);
    return out;
}

TEST(Cli, Utf8KeysComeInAsPcCharactersAndTextGoesOutAsUtf8) {
    // The table holds PC characters: c cedilla is 0x87, a box line 0xB3.
    auto fresh = [] {
        auto r = std::make_unique<RunDir>();
        r->d.write("CUSTOMER.DBF",
                   make_dbf(kNameQty, {{"Fran\x87oise", "1"}, {"B\xB3x", "2"}, {"Cy", "3"}}));
        return r;
    };
    const std::string typed_pc = "SALES\rNAME = \"Fran\x87oise\"\r";
    auto base = fresh();
    RunResult pc = run_korval(base->d.path, {}, typed_pc);
    ASSERT_EQ(pc.status, 0);
    ASSERT_EQ(pc.printed, "\r\nDear Fran\x87oise\f");

    // Under utf-8 a typed c cedilla is one key, 0x87; a byte that is no
    // UTF-8 is taken as the PC character it is. The printer, the screen
    // stream and the dump get UTF-8, their control bytes unchanged.
    for (const std::string& typed :
         {std::string("SALES\rNAME = \"Fran\xC3\xA7oise\"\r"), typed_pc}) {
        auto r = fresh();
        RunResult u = run_korval(r->d.path, {"--charset", "utf-8"}, typed);
        EXPECT_EQ(u.status, 0);
        EXPECT_EQ(u.printed, "\r\nDear Fran\xC3\xA7oise\f");
        EXPECT_EQ(u.printed, utf8(pc.printed));
        EXPECT_EQ(u.out, utf8(pc.out));
        EXPECT_EQ(u.dump, utf8(pc.dump));
    }
    // Without the option the two bytes are two PC characters: no match.
    auto r = fresh();
    RunResult bytes = run_korval(r->d.path, {}, "SALES\rNAME = \"Fran\xC3\xA7oise\"\r");
    EXPECT_EQ(bytes.status, 0);
    EXPECT_EQ(bytes.printed, "");
    // A character the PC set lacks is '?'.
    auto q = fresh();
    RunResult lacks =
        run_korval(q->d.path, {"--charset=utf-8"}, "SALES\r\"\xF0\x9F\x98\x80\" = \"?\"\r");
    EXPECT_EQ(lacks.printed, utf8("\r\nDear Fran\x87oise\f\r\nDear B\xB3x\f\r\nDear Cy\f"));
    // A printer on standard output gets UTF-8 too.
    auto s = fresh();
    RunResult out = run_korval(s->d.path, {"--charset=utf-8", "--printer", "-"}, typed_pc);
    EXPECT_EQ(out.out, "\r\nDear Fran\xC3\xA7oise\f");
}

}  // namespace
