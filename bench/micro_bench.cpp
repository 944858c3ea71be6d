// Micro-benchmarks of the pieces that a merge run spends its time in:
// translating and running a macro, MREPLACE on a line with two macros,
// WORDWRAP on a long running text, reading a record and a field, and
// writing an output line to the screen grid. Each runs on a State prepared
// as at start-up, in a temporary directory holding the benchmark's customer
// table; the screen stream and the printer go to /dev/null.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/korval.h"
#include "bench/dataset.h"
#include "runtime/state.h"
#include "runtime/system/startup.h"
#include "runtime/values/value.h"

namespace korval {
namespace {

// One prepared State with CUST.DBF open at its first record, shared by all
// benchmarks of the process.
struct Bench {
    State* S = nullptr;
    std::string dir;
};

Bench& fixture() {
    static Bench b = [] {
        Bench r;
        char tmpl[] = "/tmp/korval-bench-XXXXXX";
        if (!mkdtemp(tmpl) || !bench::write_run_files(tmpl, 1000) || chdir(tmpl) != 0) {
            std::perror("korval_bench: cannot prepare the customer table");
            std::exit(1);
        }
        r.dir = tmpl;
        r.S = new State();
        State& S = *r.S;
        S.host.in_fd = open("/dev/null", O_RDONLY);
        S.host.out_fd = open("/dev/null", O_WRONLY);
        std::string why;
        printer_open(S.host.printer, "/dev/null", why);
        register_merge_procedures();
        sys_prepare(S, kHostFreeMemory);
        Value name;
        set_c(name, "CUST");
        tab_open(S, name);
        return r;
    }();
    return b;
}

void let_text(State& S, const char* name, std::string_view text) {
    set_c(push(S), text);
    assign(S, Name(name));
}

void let_number(State& S, const char* name, double x) {
    set_int(push(S), x);
    assign(S, Name(name));
}

// Keeps the state's screen stream and printer queue from growing without
// end: what they hold goes to /dev/null.
void flush_outputs(State& S) {
    display_sync(S.host);
    printer_flush(S.host.printer);
}

const char* const kMacros[] = {"FIRST ", "TRIM(CITY)+','+STATE ", "STR(AMOUNT,10,2) ",
                               "DTOC(DUE)+'.' "};

// A macro text substituted, translated and run, as MREPLACE has it done for
// every macro word of every printed line.
void BM_MacroEvaluate(benchmark::State& st) {
    State& S = *fixture().S;
    const char* text = kMacros[st.range(0)];
    for (auto _ : st) {
        set_c(push(S), text);
        mac_evaluate(S);
        benchmark::DoNotOptimize(peek(S).text.data());
        drop(S);
    }
    st.SetLabel(text);
}
BENCHMARK(BM_MacroEvaluate)->DenseRange(0, 3);

// MREPLACE on a letter line with two macros.
void BM_Mreplace(benchmark::State& st) {
    State& S = *fixture().S;
    let_text(S, "LINE_1", " your account at &TRIM(CITY)+','+STATE has &STR(AMOUNT,10,2) due");
    let_text(S, "TEMP_LINE", "");
    for (auto _ : st) {
        push_reference(S, Name("LINE_1"));
        push_reference(S, Name("TEMP_LINE"));
        call_procedure(S, Name("MREPLACE"), 2);
    }
    mv_release_all(S);
}
BENCHMARK(BM_Mreplace);

// WORDWRAP on a running text of about eight printed lines between the
// margins 8 and 72; the lines go to the grid, the stream and the printer.
void BM_Wordwrap(benchmark::State& st) {
    State& S = *fixture().S;
    std::string text;
    while (text.size() < 540)
        text += "thank you for another year of shopping with us, and for every visit ";
    let_number(S, "LEFTMARGIN", 8);
    let_number(S, "RIGHMARGIN", 72);
    let_text(S, "REMAINS", "");
    con_echo_on(S);
    for (auto _ : st) {
        set_c(push(S), text);
        push_reference(S, Name("LEFTMARGIN"));
        push_reference(S, Name("RIGHMARGIN"));
        push_reference(S, Name("REMAINS"));
        call_procedure(S, Name("WORDWRAP"), 4);
        flush_outputs(S);
    }
    S.con.echo = false;
    mv_release_all(S);
}
BENCHMARK(BM_Wordwrap);

// Moving to the next record (through the read window) and reading one
// field of it.
void BM_RecordAndField(benchmark::State& st) {
    State& S = *fixture().S;
    int area = tab_select(S);
    int city = tab_find_field(S, area, Name("CITY"));
    Value one;
    set_int(one, 1);
    for (auto _ : st) {
        tab_skip(S, one);
        if (tab_eof(S)) tab_go_top(S);
        tab_push_field(S, area, city);
        benchmark::DoNotOptimize(peek(S).text.data());
        drop(S);
    }
}
BENCHMARK(BM_RecordAndField);

// One output line, as every printed line is written: a new line, then the
// text, onto the grid and into the screen stream.
void BM_OutputLine(benchmark::State& st) {
    State& S = *fixture().S;
    const std::string line =
        "        falls due on 12/20/86. If you have already sent your payment,";
    std::size_t n = 0;
    for (auto _ : st) {
        con_newline(S);
        con_write_text(S, line);
        if (++n % 1024 == 0) flush_outputs(S);
    }
    flush_outputs(S);
}
BENCHMARK(BM_OutputLine);

// The grid alone: carriage return, line feed (a scroll at the bottom row)
// and a 72-character line.
void BM_GridLine(benchmark::State& st) {
    Screen& grid = fixture().S->host.screen;
    const std::string line =
        "\r\n        falls due on 12/20/86. If you have already sent your payment,";
    for (auto _ : st) screen_write(grid, line.data(), line.size());
    st.SetBytesProcessed(std::int64_t(st.iterations()) * std::int64_t(line.size()));
}
BENCHMARK(BM_GridLine);

}  // namespace
}  // namespace korval

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    if (!korval::fixture().dir.empty()) std::filesystem::remove_all(korval::fixture().dir, ec);
    return 0;
}
