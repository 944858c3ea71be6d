#include "runtime/system/report.h"

#include <string>

#include "host/cli.h"
#include "host/files.h"
#include "host/keys.h"
#include "runtime/state.h"

namespace korval {

namespace {

const char* class_text(ErrClass c) {
    switch (c) {
        case ErrClass::System:
            return "  System error ";
        case ErrClass::Dos:
            return "  DOS error ";
        case ErrClass::Database:
            return "  Database error ";
        case ErrClass::Index:
            return "  Index error ";
        case ErrClass::Type:
            return "  Type conflict in ";
        case ErrClass::Undefined:
            return "  Undefined ";
        case ErrClass::Macro:
            return "  Macro error ";
    }
    return "  System error ";
}

// The report line on row 0 and in the stream, then the QUIT prompt. The dry
// run (--check) answers I itself once the host has listed the report, and
// ends the run as Q would when that was the last report it lists.
void show_report(State& S, const std::string& text) {
    ++S.reports;
    const WorkArea& a = S.tab.area[S.tab.current];
    const bool last =
        host_report_shown(S.host, text, a.open ? std::string_view(a.name) : "", tab_recno(S));
    Screen& sc = S.host.screen;
    int row = sc.row, col = sc.col;
    screen_goto(sc, 0, 0);
    screen_clear(sc, 0);
    screen_put_raw(sc, text.data(), text.size());
    display_own_line(S.host, text);
    if (!S.host.check) quit_prompt(S);
    screen_goto(sc, 0, 0);
    screen_clear(sc, 0);
    screen_goto(sc, row, col);
    if (last) sys_quit(S);
}

}  // namespace

std::string_view report_procedure(State& S) {
    std::string_view p = current_procedure(S);
    return p.empty() ? std::string_view("exec") : p;
}

std::string report_text(State& S, ErrClass cls, std::string_view subject) {
    std::string t = "proc:";
    t += report_procedure(S);
    t += " line:";
    t += std::to_string(S.mv.line);
    t += class_text(cls);
    t += subject;
    return t;
}

void report(State& S, ErrClass cls, std::string_view subject) {
    show_report(S, report_text(S, cls, subject));
}

void report_dos(State& S, int code, std::string_view subject) {
    // The closing line then says how to make the work table.
    if (code == kDosFileNotFound && subject == kWorkTableName) S.host.work_table_missing = true;
    std::string sub = std::to_string(code);
    if (!subject.empty()) {
        sub += ", ";
        sub += subject;
    }
    report(S, ErrClass::Dos, sub);
}

void quit_prompt(State& S) {
    // With nobody to answer, the report (already shown) is answered I, so
    // that the end under way goes on in order.
    if (S.con.input_gone || host_ending_signal()) return;
    static constexpr std::string_view kPrompt = "QUIT? (Q/A/I) ";
    Screen& sc = S.host.screen;
    int row = sc.row, col = sc.col;
    screen_goto(sc, 0, 60);
    screen_put_raw(sc, kPrompt.data(), kPrompt.size());
    display_own_line(S.host, kPrompt);
    for (;;) {
        con_clear_keys(S);
        int key = con_wait_key(S);
        if (key == kKeyAltD) break;
        if (key < 32 || key > 255) continue;
        char c = char(key >= 'a' && key <= 'z' ? key - 32 : key);
        if (c == 'I') break;
        if (c == 'A' || c == 'Q') {
            screen_goto(sc, 23, 0);
            if (c == 'A') sys_abort(S);
            sys_quit(S);
        }
    }
    screen_goto(sc, 0, 60);
    screen_clear(sc, 0, 60);
    screen_goto(sc, row, col);
}

namespace {
// The main procedure's variables are released with its activation before
// the shutdown; nothing is written to the screen or the printer.
void end_activations(State& S) {
    mv_release_all(S);
}

// The bytes still queued for the printer are written before the end; a
// printer that cannot take them is reported like any other printer fault.
void finish_printer(State& S) {
    if (!printer_flush(S.host.printer)) report_dos(S, 29, "PRN");
}

// A run that ended in order exits with `status`, unless the keyboard input
// ended (3) or an ending signal came (128 + N) while it ended, which is
// then said on standard error.
[[noreturn]] void exit_in_order(State& S, int status) {
    host_finish(S.host);
    if (int sig = host_ending_signal()) {
        host_say(S.host, std::string("ended by signal ") + signal_name(sig));
        status = 128 + sig;
    } else if (S.con.input_gone) {
        host_say(S.host, "keyboard input ended");
        status = 3;
    }
    host_exit(S.host, status);
}
}  // namespace

void sys_quit(State& S) {
    S.con.ending = true;
    end_activations(S);
    S.mv.line = 0;
    tab_close_all(S);
    finish_printer(S);
    exit_in_order(S, 0);
}

void sys_abort(State& S) {
    tab_abort_all(S);
    host_exit(S.host, 1);
}

void sys_input_ended(State& S) {
    S.con.ending = S.con.input_gone = true;
    end_activations(S);
    tab_close_all(S);
    finish_printer(S);
    exit_in_order(S, 3);
}

void sys_signal_end(State& S) {
    S.con.ending = true;
    end_activations(S);
    tab_close_all(S);
    // The printer's last bytes go with its close (host_finish): what it
    // cannot take before the end's deadline is told on standard error there.
    exit_in_order(S, 128 + host_ending_signal());
}

}  // namespace korval
