// A whole run: the letter, the typed condition, the data table and its memo
// file from the input, through the complete dialogue, letter loading and
// merge, every report answered I. The work is bounded by the input: at
// most 24 letter text lines, a data table cut to 16 records (a larger
// record count is what the table layer then meets), an input of a few
// kilobytes, and 256 answers: a run that waits for more (a condition that
// is not logical loops until the user quits; a letter whose macros report
// does so again at every record) meets the end of its keyboard input and
// ends as the answer Q ends it, here through host_exit_hook back to this
// function (fuzz::run_main). Promises
// checked at the end: the letter file, the data table and the memo file
// are unchanged, and the work table is complete and holds one record per
// letter line.
//
// Input: one byte (the width of the work table's TEXT field less 1), then
// four sections separated by two 0x1F bytes: the letter file L.LTR, the
// condition as typed, the data table D.DBF and its memo file D.DBT. The
// answer to the first question is always L.
#include <string>

#include "app/korval.h"
#include "fuzz/support/fuzz.h"
#include "runtime/values/memvar.h"

using namespace korval;

namespace {

// The answers a run gets. Runs that end by themselves met fewer than 128
// reports in a corpus of 600 inputs; six in ten went on to the end of the
// answers, repeating the same reports record after record or looping, and
// took 98 % of the time when they had 4,096.
constexpr int kAnswers = 256;

int g_main_calls = 0;

// The main procedure, counted: a condition or macro may call it again, and
// then the letter it loads is another one.
void counted_main(State& S) {
    ++g_main_calls;
    KORVAL(S);
}

// What the typist types for the condition: printable bytes and Backspace
// only, so that the line input ends where the harness says.
std::string typed_condition(std::string_view t) {
    std::string out;
    for (unsigned char c : t.substr(0, 1024))
        if (c >= 0x20 || c == 0x08) out.push_back(char(c));
    return out;
}

// Letter lines by the import's rules (see the import target).
std::size_t line_count(std::string_view t) {
    std::size_t n = 0;
    bool any = false;
    const std::string_view text = t.substr(0, t.find('\x1A'));
    const unsigned char eol = text.find('\r') == std::string_view::npos ? 0x0A : 0x0D;
    for (unsigned char c : text) {
        if (c == eol) {
            ++n;
            any = false;
        } else if (c != 0x0A && c != 0x00) {
            any = true;
        }
    }
    return n + (any ? 1 : 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 8192) return 0;
    static bool registered = false;
    if (!registered) {
        registered = true;
        register_merge_procedures();
        register_procedure("KORVAL", counted_main);
    }
    int width = 1 + data[0];
    std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);
    fuzz::Pieces p = fuzz::split(in, "\x1F\x1F", 4);
    std::string letter = fuzz::bounded_letter(p.part[0]);
    std::string table = fuzz::bounded_table(p.part[2]);
    std::string memo(p.part[3]);
    const fuzz::FieldDesc text[] = {{"TEXT", 'C', width, 0}};
    std::string old_record = " " + std::string(std::size_t(width), 'o');

    auto state = fuzz::fresh_state("L\r" + typed_condition(p.part[1]) + "\r", kAnswers);
    fuzz::write_file("KORVAL.DBF", fuzz::table_file(text, 1, old_record, 1));
    fuzz::write_file("L.LTR", letter);
    fuzz::write_file("D.DBF", table);
    fuzz::write_file("D.DBT", memo);
    fuzz::remove_file("I.LTR");

    State& S = *state;
    g_main_calls = 0;
    int status = fuzz::run_main(S);
    // Only the end of keyboard input ends a run early (Q and A are never
    // typed); it closes every table in order as Q does.
    fuzz::check(status == -1 || status == 3, "a run ends normally or at the end of input");
    fuzz::finish(S);

    fuzz::check(fuzz::read_file("L.LTR") == letter, "the letter file is unchanged");
    fuzz::check(fuzz::read_file("D.DBF") == table, "the data table is unchanged");
    fuzz::check(fuzz::read_file("D.DBT") == memo, "the memo file is unchanged");
    std::uint32_t count =
        fuzz::check_complete_table(fuzz::read_file("KORVAL.DBF"), "the work table is complete");
    if (g_main_calls == 1)
        fuzz::check(count == line_count(letter), "the work table holds the letter");
    return 0;
}
