// Runs the korval binary as a user would: in a directory, with arguments and
// keyboard bytes on standard input; collects what it wrote and its status.
#pragma once

#include <string>
#include <vector>

namespace korval::test {

struct RunResult {
    int status = -1;      // exit status, or 128 + signal
    std::string out;      // standard output
    std::string err;      // standard error
    std::string dump;     // the --screen-dump file
    std::string printed;  // KORVAL.PRN (the default printer file)
};

// Runs korval in `dir` with `args` (a --screen-dump into dir is added) and
// `input` as standard input. Times out after `seconds`. A `file_size_limit`
// of 0 or more caps the size of every file korval writes (as a full disk
// would; the signal that the limit would send is ignored, so writes past it
// fail instead).
RunResult run_korval(const std::string& dir, const std::vector<std::string>& args,
                     const std::string& input, int seconds = 30, long file_size_limit = -1);

// run_korval, made twice: in `dir`, and with --plain in a copy of `dir` as
// it was before (every statement carried out step by step). The two must
// end with the same status, standard output and error, screen dump,
// printer bytes and files; each difference is a test failure. The result
// is that of the run in `dir`.
RunResult run_korval_both_ways(const std::string& dir, const std::vector<std::string>& args,
                               const std::string& input, int seconds = 30,
                               long file_size_limit = -1);

// How a run is started beyond its arguments and input.
struct RunSetup {
    long file_size_limit = -1;  // as for run_korval
    // Where standard input, output and error and the screen dump are kept
    // ("": in the run's directory); runs side by side in one directory each
    // need their own.
    std::string io_dir;
    // Standard descriptors (0, 1, 2) closed when korval starts.
    std::vector<int> closed;
};
// A korval started by start_korval and not yet waited for.
struct Started {
    int pid = -1;
    std::string dir, io_dir;
};
// run_korval in two steps, so that runs can go on side by side: starts
// korval, and waits for it (at most `seconds`) and collects what it wrote.
Started start_korval(const std::string& dir, const std::vector<std::string>& args,
                     const std::string& input, const RunSetup& setup = {});
RunResult wait_korval(const Started& run, int seconds = 30);
// Waits for child `pid` for at most `seconds` (then kills it) and returns
// its exit status, or 128 + the signal that ended it.
int wait_status(int pid, int seconds);

// A fresh temporary directory (removed by the caller's TempDir).
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    std::string file(const std::string& name) const { return path + "/" + name; }
    void write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;
};

}  // namespace korval::test
