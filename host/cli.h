// The command line: the options korval takes, their usage errors, and the
// work table that --init writes.
#pragma once

#include <string>

#include "host/cp437.h"
#include "host/pdf.h"

namespace korval {

// The work table every run needs in the current directory.
inline constexpr char kWorkTableName[] = "KORVAL.DBF";
// The widths --init accepts for the work table's TEXT field.
constexpr int kInitWidthMin = 1, kInitWidthMax = 254, kInitWidthDefault = 80;

// What the command line asks for.
struct Options {
    std::string printer = "KORVAL.PRN";  // --printer DEST
    std::string dump;                    // --screen-dump FILE, or empty
    Paper paper = Paper::Letter;         // --paper
    Charset charset = Charset::Cp437;    // --charset
    bool check = false;                  // --check: the dry run
    bool plain = false;                  // --plain (a developer's option)
    int init_width = 0;                  // --init[=WIDTH]: the width; 0 without --init
    std::string tail;                    // the arguments after the options, joined by blanks
};

// What korval is to do after reading its command line.
enum class CliAction { Run, Help, Version, Init, UsageError };

// Reads argv[1..argc) with getopt_long: GNU long options (`--opt VALUE` or
// `--opt=VALUE`, unambiguous abbreviations), -h and -V, no reordering (the
// first argument that does not begin with `-`, or everything after `--`,
// is the tail). -h and -V act as soon as they are met. Any other argument
// that begins with `-`, a missing or bad value, an argument after --init,
// and a printer or screen-dump destination named like a table, memo or
// letter file give UsageError with a one-line reason in `error` (no
// newline). Touches no file.
CliAction cli_parse(int argc, char** argv, Options& o, std::string& error);

// The text --help prints.
const char* cli_usage();

// Whether `path` is named like one of the files a run reads or writes as
// tables, memos or letters: it ends in .DBF, .DBT or .LTR, in any case.
bool cli_own_file_name(const std::string& path);

// --init: writes an empty work table KORVAL.DBF (one character field TEXT
// of `width` bytes, no records, today's date) in the current directory and
// says so on standard output; returns 0. A work table already there (under
// any letter case) is left alone: a message on standard error, 1. A file
// that cannot be written: a message, no half-written file left, 1.
int cli_init(int width);

}  // namespace korval
