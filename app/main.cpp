// korval's entry point on the host: the command line, the screen and
// keyboard modes, the printer destination, then the run.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "app/korval.h"
#include "host/cli.h"
#include "host/files.h"
#include "runtime/state.h"
#include "runtime/system/startup.h"

using namespace korval;

namespace {

int usage_error(const std::string& msg) {
    std::fprintf(stderr, "korval: %s (try --help)\n", msg.c_str());
    return 2;
}

// The state lives for the whole process; the run ends through exit().
State& the_state() {
    static State* s = new State();
    return *s;
}

}  // namespace

int main(int argc, char** argv) {
    host_open_std_descriptors();
    Options o;
    std::string why;
    switch (cli_parse(argc, argv, o, why)) {
        case CliAction::UsageError:
            return usage_error(why);
        case CliAction::Help:
            std::fputs(cli_usage(), stdout);
            return 0;
        case CliAction::Version:
            std::printf("korval %s\n", KORVAL_VERSION);
            return 0;
        case CliAction::Init:
            return cli_init(o.init_width);
        case CliAction::Run:
            break;
    }

    // The dry run shows nothing and prints nothing: the screen stream and
    // the printer go nowhere, and the keyboard is read as a stream.
    const int null_fd = o.check ? open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;
    if (o.check && null_fd < 0) {
        std::perror("korval: /dev/null");
        return 1;
    }

    // The screen is drawn on standard output when it is a terminal that the
    // printer does not use; the keyboard is read raw when standard input is
    // a terminal. A terminal too small for the 80 x 25 screen is refused
    // before anything is touched.
    bool screen_tty = !o.check && o.printer != "-" && isatty(1);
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
    S.host.charset = o.charset;
    if (!printer_open(S.host.printer, o.check ? "/dev/null" : o.printer, why, o.paper, o.charset))
        return usage_error(why);
    S.host.dump_path = o.dump;
    S.host.check = o.check;
    S.fast_paths = !o.plain;
    S.host.out_fd = o.check ? null_fd : S.host.printer.is_stdout ? 2 : 1;
    S.host.terminal_screen = screen_tty;
    S.host.terminal_keys = !o.check && isatty(0);
    term_start(S.host);

    register_merge_procedures();
    sys_prepare(S, kHostFreeMemory);
    sys_run(S, "KORVAL", o.tail);
}
