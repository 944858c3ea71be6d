/*
 * Runs korval as a child process whose standard streams are files, and gathers those files, the
 * screen dump and the printer file into a RunResult. start_korval writes the input, forks and
 * returns at once; wait_korval waits for the child's end before it reads the output and deletes
 * the stream files, so a started run is waited for once. run_korval joins the two steps, and
 * run_korval_both_ways uses it twice to compare the results and the directories left behind.
 */
#include "tests/support/run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "tests/support/harness.h"

namespace korval::test {

TempDir::TempDir() {
    char tmpl[] = "/tmp/korval-run-XXXXXX";
    path = mkdtemp(tmpl);
}
TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}
void TempDir::write(const std::string& name, const std::string& bytes) const {
    std::ofstream f(file(name), std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
}
std::string TempDir::read(const std::string& name) const {
    return slurp(file(name));
}

int wait_status(int pid, int seconds) {
    int st = 0;
    // Time is counted in sleeps of 10 ms, not read from a clock, so the real limit is slightly
    // longer: with 30 seconds the kill comes after 3001 sleeps.
    for (int waited = 0;; waited += 10) {
        pid_t w = waitpid(pid, &st, WNOHANG);
        if (w == pid) break;
        if (waited > seconds * 1000) {
            kill(pid, SIGKILL);
            // This wait blocks until the killed child is reaped and st is filled in, which gives
            // 128 + 9 = 137. A child that ended just before the kill still reports its own status.
            waitpid(pid, &st, 0);
            break;
        }
        usleep(10000);
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

RunResult run_korval(const std::string& dir, const std::vector<std::string>& args,
                     const std::string& input, int seconds, long file_size_limit) {
    RunSetup setup;
    setup.file_size_limit = file_size_limit;
    return wait_korval(start_korval(dir, args, input, setup), seconds);
}

namespace {

// Where two texts first differ, with a little of each from there.
std::string first_difference(const std::string& a, const std::string& b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    auto around = [i](const std::string& s) {
        // Shows up to 60 bytes, starting 20 before the difference: for i = 50 that is bytes 30 to
        // 89. i never exceeds either size, so substr has a valid start even when one text is a
        // prefix of the other.
        std::string t = s.substr(i < 20 ? 0 : i - 20, 60);
        // Control bytes become dots, so that line breaks and escape sequences do not upset the
        // failure message.
        for (char& c : t)
            if (static_cast<unsigned char>(c) < 32) c = '.';
        return "\"" + t + "\"";
    };
    return "at byte " + std::to_string(i) + " of " + std::to_string(a.size()) + " and " +
           std::to_string(b.size()) + ": " + around(a) + " against " + around(b);
}

// The files of a directory (names and contents), the run's own files aside.
std::map<std::string, std::string> files_of(const std::string& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        // The dump is compared through RunResult instead. Subdirectories are skipped, and files
        // inside them are not compared.
        if (name == "screen.dump" || !e.is_regular_file()) continue;
        out[name] = slurp(e.path().string());
    }
    return out;
}

}  // namespace

RunResult run_korval_both_ways(const std::string& dir, const std::vector<std::string>& args,
                               const std::string& input, int seconds, long file_size_limit) {
    TempDir plain_dir;
    // The copy has to be made before either run, since a run may change the files in its directory
    // and both must start from the same ones.
    std::filesystem::copy(
        dir, plain_dir.path,
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
    std::vector<std::string> plain_args = args;
    plain_args.push_back("--plain");
    RunResult plain = run_korval(plain_dir.path, plain_args, input, seconds, file_size_limit);
    RunResult normal = run_korval(dir, args, input, seconds, file_size_limit);
    EXPECT_EQ(normal.status, plain.status) << "--plain ends otherwise";
    const std::pair<const char*, const std::string*> parts[][2] = {
        {{"the printer bytes", &normal.printed}, {"", &plain.printed}},
        {{"the screen stream", &normal.out}, {"", &plain.out}},
        {{"standard error", &normal.err}, {"", &plain.err}},
        {{"the screen dump", &normal.dump}, {"", &plain.dump}},
    };
    for (const auto& p : parts)
        if (*p[0].second != *p[1].second)
            ADD_FAILURE() << "--plain differs in " << p[0].first << " "
                          << first_difference(*p[0].second, *p[1].second);
    // wait_korval has already deleted the stream files of both runs, so they do not show up here.
    const auto mine = files_of(dir), theirs = files_of(plain_dir.path);
    for (const auto& [name, bytes] : mine) {
        auto it = theirs.find(name);
        if (it == theirs.end())
            ADD_FAILURE() << "--plain leaves no " << name;
        else if (it->second != bytes)
            ADD_FAILURE() << "--plain leaves another " << name << " "
                          << first_difference(bytes, it->second);
    }
    // The loop above finds files that are missing or different in the copy, but not extra ones. If
    // this run leaves A and B and the other A, B and C, only the sizes, 2 and 3, tell them apart.
    if (theirs.size() != mine.size()) ADD_FAILURE() << "--plain leaves other files";
    return normal;
}

Started start_korval(const std::string& dir, const std::vector<std::string>& args,
                     const std::string& input, const RunSetup& setup) {
    Started run;
    run.dir = dir;
    run.io_dir = setup.io_dir.empty() ? dir : setup.io_dir;
    // The child opens the stream files after its chdir, while the parent uses the same names from
    // its own directory; absolute paths name the same files for both.
    std::string dump = run.io_dir + "/screen.dump";
    std::vector<std::string> argv_s = {KORVAL_BIN, "--screen-dump", dump};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::string inpath = run.io_dir + "/.stdin", outpath = run.io_dir + "/.stdout",
                errpath = run.io_dir + "/.stderr";
    {
        std::ofstream f(inpath, std::ios::binary | std::ios::trunc);
        f.write(input.data(), std::streamsize(input.size()));
    }
    // Everything the child needs is made before the fork.
    std::vector<char*> av;
    // av points into the strings of argv_s, so argv_s must stay alive and unchanged until execv.
    for (auto& s : argv_s) av.push_back(s.data());
    av.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // _exit skips the exit handlers and stream buffers inherited from the test program, which
        // would otherwise run or be written a second time.
        if (chdir(dir.c_str()) != 0) _exit(126);
        int in = open(inpath.c_str(), O_RDONLY);
        int out = open(outpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // An open may itself have returned 0, 1 or 2 if that number was free; such a descriptor is
        // now a standard one and must stay open.
        for (int fd : {in, out, err})
            if (fd > 2) close(fd);
        // Closed only after the redirection, because an earlier close would let open reuse the
        // number.
        for (int fd : setup.closed) close(fd);
        if (setup.file_size_limit >= 0) {
            // Both the ignored signal and the size limit carry over through execv, so they hold
            // for korval itself.
            signal(SIGXFSZ, SIG_IGN);
            rlimit lim{rlim_t(setup.file_size_limit), rlim_t(setup.file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &lim);
        }
        execv(av[0], av.data());
        _exit(127);
    }
    run.pid = pid;
    return run;
}

RunResult wait_korval(const Started& run, int seconds) {
    RunResult r;
    r.status = wait_status(run.pid, seconds);
    std::string inpath = run.io_dir + "/.stdin", outpath = run.io_dir + "/.stdout",
                errpath = run.io_dir + "/.stderr";
    r.out = slurp(outpath);
    r.err = slurp(errpath);
    r.dump = slurp(run.io_dir + "/screen.dump");
    r.printed = slurp(run.dir + "/KORVAL.PRN");
    // Left in place, these would be taken by files_of for files that korval made.
    std::remove(inpath.c_str());
    std::remove(outpath.c_str());
    std::remove(errpath.c_str());
    return r;
}

}  // namespace korval::test
