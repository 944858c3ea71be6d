// korval's entry point on the host: the command line, the screen and
// keyboard modes, the printer destination, then the run.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "app/korval.h"
#include "runtime/state.h"
#include "runtime/system/startup.h"

using namespace korval;

namespace {

const char kUsage[] =
    "usage: korval [--printer DEST] [--paper SIZE] [--screen-dump FILE] [--plain] [--help]\n"
    "              [--version] [--] [TAIL...]\n"
    "  --printer DEST       where printed letters go: a file (default KORVAL.PRN),\n"
    "                       - for standard output, or |COMMAND for a print command;\n"
    "                       a file ending in .pdf gets the printed pages as a PDF\n"
    "  --paper SIZE         page size of PDF output: letter (default) or a4\n"
    "  --screen-dump FILE   write the 25 screen rows to FILE when the run ends\n"
    "  --plain              carry out every statement step by step, without the\n"
    "                       native shortcuts (slower; prints the same bytes)\n"
    "  --help               show this text\n"
    "  --version            show the version\n";

int usage_error(const std::string& msg) {
    std::fprintf(stderr, "korval: %s (try --help)\n", msg.c_str());
    return 2;
}

// Reads a --paper value (either letter case); false for an unknown size.
bool parse_paper(std::string v, Paper& paper) {
    for (char& c : v) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (v == "letter")
        paper = Paper::Letter;
    else if (v == "a4")
        paper = Paper::A4;
    else
        return false;
    return true;
}

// The state lives for the whole process; the run ends through exit().
State& the_state() {
    static State* s = new State();
    return *s;
}

}  // namespace

int main(int argc, char** argv) {
    std::string printer = "KORVAL.PRN", dump;
    bool plain = false;
    Paper paper = Paper::Letter;
    int i = 1;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--version") {
            std::printf("korval %s\n", KORVAL_VERSION);
            return 0;
        }
        if (a == "--plain") {
            plain = true;
            continue;
        }
        if (a == "--printer" || a == "--screen-dump") {
            if (i + 1 >= argc) return usage_error("option " + a + " needs a value");
            (a == "--printer" ? printer : dump) = argv[++i];
            continue;
        }
        if (a == "--paper" || a.rfind("--paper=", 0) == 0) {
            std::string v;
            if (a == "--paper") {
                if (i + 1 >= argc) return usage_error("option --paper needs a value");
                v = argv[++i];
            } else {
                v = a.substr(8);
            }
            if (!parse_paper(v, paper))
                return usage_error("unknown paper " + v + " (letter or a4)");
            continue;
        }
        if (a.rfind("--printer=", 0) == 0) {
            printer = a.substr(10);
            continue;
        }
        if (a.rfind("--screen-dump=", 0) == 0) {
            dump = a.substr(14);
            continue;
        }
        if (a.rfind("--", 0) == 0) return usage_error("unknown option " + a);
        break;
    }
    std::string tail;
    for (; i < argc; ++i) {
        if (!tail.empty()) tail += ' ';
        tail += argv[i];
    }

    // The screen is drawn on standard output when it is a terminal that the
    // printer does not use; the keyboard is read raw when standard input is
    // a terminal. A terminal too small for the 80 x 25 screen is refused
    // before anything is touched.
    bool screen_tty = printer != "-" && isatty(1);
    if (screen_tty) {
        int rows = 0, cols = 0;
        if (term_window_size(1, rows, cols) && (rows < kRows || cols < kCols)) {
            std::fprintf(stderr,
                         "korval: the terminal has %d columns and %d rows; korval needs at "
                         "least 80 columns and 25 rows\n",
                         cols, rows);
            return 1;
        }
    }

    std::signal(SIGPIPE, SIG_IGN);
    signals_start();  // before the printer command starts, so that its end can be waited for
    State& S = the_state();
    std::string why;
    if (!printer_open(S.host.printer, printer, why, paper)) return usage_error(why);
    S.host.dump_path = dump;
    S.fast_paths = !plain;
    S.host.out_fd = S.host.printer.is_stdout ? 2 : 1;
    S.host.terminal_screen = screen_tty;
    S.host.terminal_keys = isatty(0);
    term_start(S.host);

    register_merge_procedures();
    sys_prepare(S, kHostFreeMemory);
    sys_run(S, "KORVAL", tail);
}
