// The shortcuts against the plain statements: each input is a whole run,
// made twice from the same files and keys, once with the shortcuts (the
// merge procedures' native paths and the translation cache, as korval runs
// by default) and once without them (as --plain runs). The promise: both
// runs print the same printer bytes, write the same screen stream (report
// lines included), leave the same screen and the same work table, and end
// with the same status.
//
// Input: one byte (the width of the work table's TEXT field less 1), then
// four sections separated by two 0x1F bytes: the letter file L.LTR, the
// keys typed after the answer L to the first question, the data table
// D.DBF and its memo file D.DBT. The keys are taken as they come (at most
// 1,024 of them): the condition and its Enter, then whatever the waits of
// the run take (an answer Q, A or I to a report, a key for INKEY, the
// questions of a nested call of the main procedure); after them every
// wait is answered I, 256 times, and then the keyboard input ends.
#include <string>

#include "app/korval.h"
#include "fuzz/support/fuzz.h"
#include "runtime/values/memvar.h"

using namespace korval;

namespace {

// The answers after the typed keys, as in the whole-run target.
constexpr int kAnswers = 256;
constexpr std::size_t kMaxKeys = 1024;

// What one run gave.
struct Outcome {
    int status;
    fuzz::Output out;
    std::string work;  // the work table
};

struct Files {
    std::string work, letter, table, memo;
};

Outcome run(const Files& f, std::string_view keys, bool fast) {
    auto state = fuzz::fresh_state("L\r" + std::string(keys), kAnswers);
    State& S = *state;
    S.fast_paths = fast;
    fuzz::capture(S);
    fuzz::write_file("KORVAL.DBF", f.work);
    fuzz::write_file("L.LTR", f.letter);
    fuzz::write_file("D.DBF", f.table);
    fuzz::write_file("D.DBT", f.memo);
    Outcome o;
    o.status = fuzz::run_main(S);
    fuzz::finish(S);
    o.out = fuzz::captured(S);
    o.work = fuzz::read_file("KORVAL.DBF");
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 8192) return 0;
    static bool registered = false;
    if (!registered) {
        registered = true;
        register_merge_procedures();
    }
    int width = 1 + data[0];
    std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);
    fuzz::Pieces p = fuzz::split(in, "\x1F\x1F", 4);
    const fuzz::FieldDesc text[] = {{"TEXT", 'C', width, 0}};
    Files f{fuzz::table_file(text, 1, " " + std::string(std::size_t(width), 'o'), 1),
            fuzz::bounded_letter(p.part[0]), fuzz::bounded_table(p.part[2]),
            std::string(p.part[3])};
    std::string_view keys = p.part[1].substr(0, kMaxKeys);

    Outcome fast = run(f, keys, true);
    Outcome plain = run(f, keys, false);
    fuzz::check(fast.status == plain.status, "the same status with and without the shortcuts");
    fuzz::check(fast.out.printed == plain.out.printed,
                "the same printer bytes with and without the shortcuts");
    fuzz::check(fast.out.stream == plain.out.stream,
                "the same screen stream with and without the shortcuts");
    fuzz::check(fast.out.dump == plain.out.dump, "the same screen with and without the shortcuts");
    fuzz::check(fast.work == plain.work, "the same work table with and without the shortcuts");
    return 0;
}
