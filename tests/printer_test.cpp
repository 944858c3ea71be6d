// The printer queue before a destination that takes nothing for now (a
// command that does not read yet): puts queue without waiting up to the
// queue's two blocks, and while a key waits on the keyboard terminal they
// take the reserve too, so that the key reaches the next keyboard poll.
// Once the command reads, every byte arrives, in order.
#include "host/printer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/support/run.h"

using namespace korval;
using korval::test::TempDir;

namespace {

// The n-th piece of 80 bytes put: its number and filler.
std::string piece(int n) {
    std::string s = std::to_string(n) + ":";
    s.resize(78, '.');
    return s + "\r\n";
}

}  // namespace

TEST(Printer, AKeyWaitingLetsPutsTakeTheReserveOfABackedUpPrinter) {
    TempDir d;
    const std::string go = d.file("go"), out = d.file("out");
    int pieces = 0;
    pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);  // with its printer command, a group that can be ended as one
        signal(SIGPIPE, SIG_IGN);
        Printer p;
        std::string why;
        if (!printer_open(p, "|while [ ! -e " + go + " ]; do sleep 0.01; done; exec cat > " + out,
                          why))
            _exit(10);
        int keys[2];
        if (pipe(keys) != 0) _exit(11);
        p.key_fd = keys[0];
        // What the destination holds without reading: its pipe.
        const long pipe_size = fcntl(p.fd, F_GETPIPE_SZ);
        if (pipe_size <= 0) _exit(12);
        int n = 0;
        auto put_up_to = [&](std::size_t total) {
            while (std::size_t(n + 1) * 80 <= total)
                if (!printer_put(p, piece(n).data(), 80) || ++n < 0) _exit(13);
        };
        put_up_to(kPrinterQueue + std::size_t(pipe_size) - 80);
        // A key: the reserve.
        if (write(keys[1], "k", 1) != 1) _exit(14);
        put_up_to(kPrinterQueue + std::size_t(pipe_size) + kPrinterReserve - 80);
        // None of it waited: the command has read nothing yet.
        if (access(out.c_str(), F_OK) == 0) _exit(15);
        if (creat(go.c_str(), 0644) < 0) _exit(16);
        if (!printer_close(p)) _exit(17);
        _exit(n > 0 ? 0 : 18);
    }
    // The puts must not wait for the command: a minute is far more than
    // they take, and the command reads nothing until they are all done.
    int st = 0;
    bool ended = false;
    for (int waited_ms = 0; waited_ms < 60000 && !ended; waited_ms += 10) {
        ended = waitpid(child, &st, WNOHANG) == child;
        if (!ended) usleep(10000);
    }
    if (!ended) {
        kill(-child, SIGKILL);
        waitpid(child, &st, 0);
    }
    ASSERT_TRUE(ended) << "a put waited for the printer";
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    const std::string got = d.read("out");
    ASSERT_EQ(got.size() % 80, 0u);
    pieces = int(got.size() / 80);
    EXPECT_GT(std::size_t(pieces) * 80, kPrinterQueue + kPrinterReserve);
    std::string want;
    for (int i = 0; i < pieces; ++i) want += piece(i);
    EXPECT_TRUE(got == want) << "the bytes arrived out of order";
}
