// Shared pieces of the fuzz targets: a private working directory, a fresh
// interpreter state whose keyboard answers every report with I, and checks
// that stop the fuzzer on a broken promise.
//
// The keyboard answers a number of waits after the typed bytes (4,096 unless
// the target says otherwise); the answers are never Q or A. A run that waits
// more often is in a loop that only the user can end (a condition that is
// not logical counts as true at every pass, even at the end of the table),
// or goes on with reports the same way record after record: its input ends,
// and the run ends as the answer Q would end it. The in-process targets
// treat that as a finding (libFuzzer reports the exit); the whole-run
// targets catch the end of a run through host_exit_hook (fuzz build only,
// see run_main) and go on with their checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/state.h"

namespace korval::fuzz {

// Makes a private directory under /dev/shm (or /tmp) the current one, once
// per process; it is removed when the process ends.
void enter_work_dir();

// Ends the life of a State made by fresh_state (see there).
struct StateRelease {
    void operator()(State* S) const;
};
using StatePtr = std::unique_ptr<State, StateRelease>;

// Waits answered after the typed bytes unless a target asks otherwise: far
// more than a bounded in-process operation meets.
constexpr int kAnswers = 4096;

// A fresh State ready to run statements: memory-variable table sized as at
// start-up, screen stream and printer into /dev/null, and a keyboard that
// first types `typed` and then answers "I", Enter, "I", Enter ... `answers`
// times (I goes on at a QUIT prompt, and Enter ends a line input, so every
// wait is answered) and then ends. `typed` is cut to 4,096 bytes.
//
// One State lives at a time, built in storage of the process that is used
// again for the next one, and the translation cache of the last State goes
// to the next one emptied: both are large (more than a megabyte together),
// and allocating them anew for every input cost more than half the time of
// most targets. Nothing else carries over from one State to the next; the
// storage of a released State is poisoned, so a use after its release is
// an address-sanitizer report.
StatePtr fresh_state(std::string_view typed = {}, int answers = kAnswers);

// What a run gave besides its files: the printer bytes, the screen stream
// and the screen dump (the 25 rows as --screen-dump writes them).
struct Output {
    std::string printed, stream, dump;
};

// Sends the printer bytes of S and its screen stream each to a file of
// their own, emptied, instead of /dev/null. The files are memory files that
// no name of a run reaches.
void capture(State& S);

// After finish(S), what a State given to capture wrote.
Output captured(const State& S);

// Ends a State's run the way a normal end does, without leaving the
// process: variables released, every table closed in order, the printer
// closed. The State is not used again.
void finish(State& S);

// Runs the main procedure KORVAL (registered by the target) on S as
// start-up does, with the empty tail as its argument, until it returns or
// the run ends the way the program would end the process (host_exit: the
// answer Q or A, the end of keyboard input). Answers the exit status the
// run ended with, or -1 when KORVAL returned. Either way every frame of the
// run has been left in order, so what they held is released.
int run_main(State& S);

// The bounds of a whole run: a letter file cut after its 27th line end
// (three heading lines and 24 text lines), a table file cut after 16
// records of the length its header states (a larger record count is what
// the table layer then meets).
std::string bounded_letter(std::string_view letter);
std::string bounded_table(std::string_view table);

// Files in the working directory (entered first if need be).
void write_file(const std::string& name, std::string_view bytes);
std::string read_file(const std::string& name);
void remove_file(const std::string& name);

// A broken promise: prints what broke and stops the fuzzer with a crash.
[[noreturn]] void fail(const char* what);
inline void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

// Pieces of an input split at a separator; the last piece takes the rest.
// Missing pieces are empty.
struct Pieces {
    std::string_view part[8];
};
Pieces split(std::string_view data, std::string_view sep, int n);

// The bytes of a table file with the given field descriptors and records
// (each record a whole record: deletion mark and field bytes), count as
// given, version 0x03 or 0x83, end mark after the records.
struct FieldDesc {
    const char* name;
    char type;
    int length;
    int dec;
};
std::string table_file(const FieldDesc* fields, int nfields, const std::string& records,
                       std::uint32_t count, std::uint8_t version = 0x03);

// Checks that a table file on disk is complete: a header the table layer
// accepts, a record count the file holds exactly, and the end mark 0x1A
// right after the last record as the last byte. Answers the record count.
std::uint32_t check_complete_table(const std::string& bytes, const char* what);

}  // namespace korval::fuzz
