/*
 * Turns the command line into Options, a tail and one CliAction, and writes the empty work table
 * that --init asks for. cli_parse lets getopt_long walk the leading options over kLong; when an
 * argument is refused, the same table serves again to word the message. The words left over become
 * the tail, and only then are --init and the output destinations judged, so the order of the
 * options does not matter for those checks. getopt keeps its position in globals of the process,
 * so each parse starts with a reset and two parses must not run at once.
 */
#include "host/cli.h"

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/clock.h"
#include "host/files.h"

namespace korval {

namespace {

// The limits and the default width of --init are written out in this text, while cli_parse takes
// them from the kInitWidth constants: change both together.
const char kUsage[] =
    "usage: korval [OPTION...] [--] [TAIL...]\n"
    "Prints a form letter once for each record of its data table, for as long\n"
    "as the condition holds; asks for the letter and the condition.\n"
    "\n"
    "  --printer DEST       where printed letters go: a file (default KORVAL.PRN),\n"
    "                       - for standard output, or '|COMMAND' for a print\n"
    "                       command; a file ending in .pdf gets PDF pages\n"
    "  --paper SIZE         page size of PDF output: letter (default) or a4\n"
    "  --screen-dump FILE   write the 25 screen rows to FILE when the run ends\n"
    "  --charset SET        what the text around korval is in: cp437 (default,\n"
    "                       bytes as they are) or utf-8 (keys from standard\n"
    "                       input, letters, printer text, screen stream)\n"
    "  --check              dry run: list every problem of the letter and its\n"
    "                       table with its record; print nothing\n"
    "  --init[=WIDTH]       write an empty work table KORVAL.DBF here (its TEXT\n"
    "                       field WIDTH wide, 1 to 254, default 80) and exit\n"
    "  -h, --help           show this text and exit\n"
    "  -V, --version        show the version and exit\n"
    "  --plain              (for developers) carry out every statement step by\n"
    "                       step, without the shortcuts; same bytes\n"
    "\n"
    "Exit status: 0 done, 1 answer A or a start-up failure, 2 usage error,\n"
    "3 keyboard input ended, 4 done but with error reports or undelivered output.\n";

// Values from 1000 up lie above every character code, so a long option cannot be mistaken for 'h',
// 'V' or getopt's own '?' and ':'.
enum OptCode {
    kPrinter = 1000,
    kPaper,
    kScreenDump,
    kCharset,
    kCheck,
    kInit,
    kPlain,
};

// With a null flag, getopt_long returns the last member, so --help and -h reach the same case. The
// entry of nulls ends the table for getopt_long and for the loop in long_named.
const option kLong[] = {
    {"printer", required_argument, nullptr, kPrinter},
    {"paper", required_argument, nullptr, kPaper},
    {"screen-dump", required_argument, nullptr, kScreenDump},
    {"charset", required_argument, nullptr, kCharset},
    {"check", no_argument, nullptr, kCheck},
    {"init", optional_argument, nullptr, kInit},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"plain", no_argument, nullptr, kPlain},
    {nullptr, 0, nullptr, 0},
};

// Changes ASCII letters only, whatever the locale; other bytes, such as CP437 or UTF-8 text in a
// file name, stay as they are.
std::string lower(std::string s) {
    for (char& c : s) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return s;
}

// The long option a "--name[=value]" argument names: the one written in
// full, or the only one that begins with it. nullptr otherwise; `matches`
// tells how many began with it (0 unknown, 2 or more ambiguous).
const option* long_named(const std::string& arg, int& matches, std::string& candidates) {
    // The length leaves out the two dashes: in "--pap=a4" the '=' is at 5, so three characters,
    // "pap", are taken. The argument must begin with "--".
    std::string name =
        arg.substr(2, arg.find('=') == std::string::npos ? std::string::npos : arg.find('=') - 2);
    matches = 0;
    const option* found = nullptr;
    for (const option* o = kLong; o->name; ++o) {
        if (name == o->name) {
            matches = 1;
            return o;
        }
        // "p" begins printer, paper and plain, so matches becomes 3 and all three are listed; "pa"
        // leaves paper alone. An empty name, as in "--=x", would begin every option and is kept
        // out.
        if (!name.empty() && std::strncmp(o->name, name.c_str(), name.size()) == 0) {
            ++matches;
            found = o;
            candidates += candidates.empty() ? "--" : ", --";
            candidates += o->name;
        }
    }
    return matches == 1 ? found : nullptr;
}

// The reason getopt_long refused argument `arg` ('?' for an unknown or
// ambiguous option or a value where none is taken, ':' for a missing one).
std::string refusal(const std::string& arg, int code) {
    if (arg.rfind("--", 0) != 0) {
        if (code == ':') return "option " + arg + " needs a value";
        return "unknown option " + arg;
    }
    int matches = 0;
    std::string candidates;
    const option* o = long_named(arg, matches, candidates);
    if (!o) {
        std::string name = arg.substr(0, arg.find('='));
        if (matches > 1) return "ambiguous option " + name + " (" + candidates + ")";
        return "unknown option " + name;
    }
    // The option is known here, so the fault lies in its value: a final "--paper" comes with ':',
    // "--check=1" with '?'.
    if (code == ':') return std::string("option --") + o->name + " needs a value";
    return std::string("option --") + o->name + " takes no value";
}

// A destination korval writes at start-up or at the end must not be one of
// the files a run works on: an existing table, memo or letter file (found as
// the run would find it, in any letter case). A new file of such a name may
// be written; a run that later opens it as a table or letter is refused.
bool own_file_destination(const std::string& dest, const char* option_name, std::string& error) {
    if (!cli_own_file_name(dest)) return false;
    struct stat st;
    // The name is tried as given first, then as host_path finds it. If neither can be reached, the
    // destination counts as new and is allowed.
    if (stat(dest.c_str(), &st) != 0 && stat(host_path(dest).c_str(), &st) != 0) return false;
    error = std::string(option_name) + " " + dest +
            " names a table, memo or letter file (.DBF, .DBT, .LTR); korval writes no output there";
    return true;
}

// Resets getopt for a fresh scan of a new argv.
void getopt_reset() {
#if defined(__GLIBC__)
    // Zero makes glibc set up its scan anew, including the leading '+' of the option string; 1
    // would only move the position.
    optind = 0;
#else
    optreset = 1;
    optind = 1;
#endif
}

}  // namespace

const char* cli_usage() {
    return kUsage;
}

bool cli_own_file_name(const std::string& path) {
    // Keeps the subtraction below from wrapping round on a short path. Only the ending counts
    // here, not whether the file exists: "letters.Dbf" is such a name.
    if (path.size() < 4) return false;
    std::string ext = lower(path.substr(path.size() - 4));
    return ext == ".dbf" || ext == ".dbt" || ext == ".ltr";
}

// Returns at the first help, version or bad argument, without looking at what follows. On
// UsageError, error holds the message and o may already carry the options read before it. Options
// not given keep what the caller put in o.
CliAction cli_parse(int argc, char** argv, Options& o, std::string& error) {
    getopt_reset();
    // getopt prints nothing itself; every message goes back through error.
    opterr = 0;
    bool ended_by_dashes = false;
    for (;;) {
        // Remembers which argument this step starts at, for the "--" test and for refusal. After
        // the glibc reset optind is still 0, though the scan begins at 1.
        const int before = optind > 0 ? optind : 1;
        // The '+' stops at the first word that is no option, so "SMITH --check" is all tail. The
        // ':' makes a missing value come back as ':' instead of '?'.
        const int c = getopt_long(argc, argv, "+:hV", kLong, nullptr);
        if (c == -1) {
            // getopt steps over "--" before it returns -1, but not over an ordinary word. For
            // "korval -- -", before is 1 and optind 2, so the "-" after it is accepted as tail.
            ended_by_dashes = optind == before + 1 && std::strcmp(argv[before], "--") == 0;
            break;
        }
        const std::string value = optarg ? optarg : "";
        switch (c) {
            case 'h':
                return CliAction::Help;
            case 'V':
                return CliAction::Version;
            case kPrinter:
            case kScreenDump:
                // getopt accepts "--printer=" with an empty value. An empty dump name also means
                // that no dump is wanted, as the check at the end shows.
                if (value.empty()) {
                    error = c == kPrinter ? "option --printer needs a value"
                                          : "option --screen-dump needs a value";
                    return CliAction::UsageError;
                }
                (c == kPrinter ? o.printer : o.dump) = value;
                break;
            case kPaper:
                if (lower(value) == "letter") {
                    o.paper = Paper::Letter;
                } else if (lower(value) == "a4") {
                    o.paper = Paper::A4;
                } else {
                    error = "unknown paper " + value + " (letter or a4)";
                    return CliAction::UsageError;
                }
                break;
            case kCharset:
                if (lower(value) == "cp437") {
                    o.charset = Charset::Cp437;
                } else if (lower(value) == "utf-8" || lower(value) == "utf8") {
                    o.charset = Charset::Utf8;
                } else {
                    error = "unknown character set " + value + " (cp437 or utf-8)";
                    return CliAction::UsageError;
                }
                break;
            case kCheck:
                o.check = true;
                break;
            case kPlain:
                o.plain = true;
                break;
            case kInit: {
                int w = kInitWidthDefault;
                // optarg is null for a plain --init, which keeps the default, but points to an
                // empty text for "--init=", which is refused. A value counts only after '=': in
                // "--init 40" the 40 becomes tail and is refused further down.
                if (optarg) {
                    w = 0;
                    bool digits = !value.empty() && value.size() <= 3;
                    for (char d : value) {
                        if (d < '0' || d > '9') digits = false;
                        w = w * 10 + (d - '0');
                    }
                    if (!digits || w < kInitWidthMin || w > kInitWidthMax) {
                        error = "bad width " + value + " for --init (a number from 1 to 254)";
                        return CliAction::UsageError;
                    }
                }
                o.init_width = w;
                break;
            }
            default:  // '?' or ':'
                error = refusal(before < argc ? argv[before] : "", c);
                return CliAction::UsageError;
        }
    }
    int i = optind;
    // getopt takes a lone "-" for an ordinary word, so it has to be refused here.
    if (!ended_by_dashes && i < argc && std::strcmp(argv[i], "-") == 0) {
        error = "unknown option -";
        return CliAction::UsageError;
    }
    o.tail.clear();
    for (; i < argc; ++i) {
        // Arguments are joined by one blank, so their borders are lost: "A" and "B C" give "A B
        // C".
        if (!o.tail.empty()) o.tail += ' ';
        o.tail += argv[i];
    }
    // A positive width is the sign that --init was given. It wins over --check, and the output
    // destinations are then not examined.
    if (o.init_width > 0) {
        if (!o.tail.empty()) {
            error = "--init takes no arguments (give a width as --init=WIDTH)";
            return CliAction::UsageError;
        }
        return CliAction::Init;
    }
    // Checked after the whole scan, so only the last --printer counts. Standard output and print
    // commands are no files and skip the test.
    if (o.printer != "-" && o.printer[0] != '|' &&
        own_file_destination(o.printer, "--printer", error))
        return CliAction::UsageError;
    if (!o.dump.empty() && own_file_destination(o.dump, "--screen-dump", error))
        return CliAction::UsageError;
    return CliAction::Run;
}

// Expects a width cli_parse has accepted: it is stored in a single byte and not checked again.
// Returns the exit status, 0 or 1.
int cli_init(int width) {
    // A work table under another letter case would be found by the run as
    // KORVAL.DBF: it counts as there.
    struct stat st;
    const std::string there = host_path(kWorkTableName);
    // lstat does not follow links, so even a link that leads nowhere counts as a table already
    // here.
    if (lstat(there.c_str(), &st) == 0) {
        std::fprintf(stderr, "korval: %s is already here; --init never overwrites it\n",
                     there.c_str());
        return 1;
    }
    // Header: version, date of last update, no records, header length (the
    // 32 bytes, one field descriptor and its end mark), record length.
    unsigned char t[32 + 32 + 1 + 1] = {};
    const ClockNow now = clock_now();
    // The extra byte of a record is its deletion mark: width 80 gives a record length of 81, and
    // the header length is 65. Both are stored low byte first.
    const int header = 32 + 32 + 1, record = 1 + width;
    t[0] = 0x03;
    t[1] = static_cast<unsigned char>(now.year % 100);
    t[2] = static_cast<unsigned char>(now.month);
    t[3] = static_cast<unsigned char>(now.day);
    t[8] = static_cast<unsigned char>(header & 0xFF);
    t[9] = static_cast<unsigned char>(header >> 8);
    t[10] = static_cast<unsigned char>(record & 0xFF);
    t[11] = static_cast<unsigned char>(record >> 8);
    std::memcpy(t + 32, "TEXT", 4);
    t[32 + 11] = 'C';
    t[32 + 16] = static_cast<unsigned char>(width);
    t[64] = 0x0D;
    t[65] = 0x1A;  // the end mark after the (no) records

    // O_EXCL closes the gap after the lstat: a file made in between is reported below, not
    // overwritten.
    const int fd = open(kWorkTableName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int e = errno;
        if (e == EEXIST)
            std::fprintf(stderr, "korval: %s is already here; --init never overwrites it\n",
                         kWorkTableName);
        else
            std::fprintf(stderr, "korval: cannot write %s: %s\n", kWorkTableName, std::strerror(e));
        return 1;
    }
    std::size_t off = 0;
    int e = 0;
    while (off < sizeof t) {
        const ssize_t w = write(fd, t + off, sizeof t - off);
        if (w < 0 && errno == EINTR) continue;
        // A write that takes no bytes sets no errno; it is treated as EIO, or the loop would never
        // end.
        if (w <= 0) {
            e = w < 0 ? errno : EIO;
            break;
        }
        off += std::size_t(w);
    }
    // Closing can report a late write error; an earlier one is kept, since it is the cause.
    if (close(fd) != 0 && e == 0) e = errno;
    if (e != 0) {
        // O_EXCL guarantees that this call made the file, so removing the partial table destroys
        // nothing older, and a second --init can succeed.
        unlink(kWorkTableName);
        std::fprintf(stderr, "korval: cannot write %s: %s\n", kWorkTableName, std::strerror(e));
        return 1;
    }
    std::printf("korval: wrote %s, an empty work table (field TEXT, %d wide)\n", kWorkTableName,
                width);
    return 0;
}

}  // namespace korval
