/*
 * Builds a State on real descriptors that point at files in a private temporary directory, so a
 * test types by appending to one file and reads output back from others. The constructor opens the
 * files before sys_prepare and queues the first keys last. The destructor closes the descriptors
 * and then removes the directory.
 */
#include "tests/support/harness.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "runtime/system/startup.h"

namespace korval::test {

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

Harness::Harness(std::string_view initial) : state(std::make_unique<State>()), S(*state) {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char tmpl[] = "/tmp/korval-test-XXXXXX";
    dir = mkdtemp(tmpl);
    // Keyboard: a file that grows as keys() appends; reads at its end are the
    // end of input.
    std::string kpath = path("keys.in");
    key_write_fd_ = open(kpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A second open gives the reader its own file offset, so appending keys does not move the
    // place it reads from.
    S.host.in_fd = open(kpath.c_str(), O_RDONLY);
    S.host.out_fd = open(path("screen.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string why;
    printer_open(S.host.printer, path("printer.out"), why);
    sys_prepare(S, kHostFreeMemory);
    keys(initial);
}

Harness::~Harness() {
    printer_close(S.host.printer);
    if (S.host.in_fd > 2) close(S.host.in_fd);
    if (S.host.out_fd > 2) close(S.host.out_fd);
    if (key_write_fd_ >= 0) close(key_write_fd_);
    // With an error_code a failed removal is ignored; an exception leaving a destructor would end
    // the test program.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

void Harness::keys(std::string_view bytes) {
    if (bytes.empty()) return;
    if (write(key_write_fd_, bytes.data(), bytes.size()) != ssize_t(bytes.size())) std::abort();
    // Bytes added after the reader has met the end of the file must count as fresh input.
    S.host.in_eof = false;
}

std::string Harness::printed() {
    printer_flush(S.host.printer);
    return slurp(path("printer.out"));
}

std::string Harness::screen_stream() {
    display_sync(S.host);
    return slurp(path("screen.out"));
}

std::string Harness::dump() {
    return screen_dump(S.host.screen);
}

std::string Harness::path(std::string_view name) const {
    return dir + "/" + std::string(name);
}

std::string Harness::write_file(std::string_view name, std::string_view bytes) const {
    std::string p = path(name);
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
    return p;
}

std::string Harness::read_file(std::string_view name) const {
    return slurp(path(name));
}

}  // namespace korval::test
