#include "tests/support/run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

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
    for (int waited = 0;; waited += 10) {
        pid_t w = waitpid(pid, &st, WNOHANG);
        if (w == pid) break;
        if (waited > seconds * 1000) {
            kill(pid, SIGKILL);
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

Started start_korval(const std::string& dir, const std::vector<std::string>& args,
                     const std::string& input, const RunSetup& setup) {
    Started run;
    run.dir = dir;
    run.io_dir = setup.io_dir.empty() ? dir : setup.io_dir;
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
    for (auto& s : argv_s) av.push_back(s.data());
    av.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        int in = open(inpath.c_str(), O_RDONLY);
        int out = open(outpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        for (int fd : {in, out, err})
            if (fd > 2) close(fd);
        for (int fd : setup.closed) close(fd);
        if (setup.file_size_limit >= 0) {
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
    std::remove(inpath.c_str());
    std::remove(outpath.c_str());
    std::remove(errpath.c_str());
    return r;
}

}  // namespace korval::test
