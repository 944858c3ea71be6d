// An in-process korval for tests: a fresh State whose keyboard reads the
// given bytes, whose screen stream and printer go to temporary files, and
// whose memory-variable table is sized as at start-up.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "runtime/state.h"

namespace korval::test {

struct Harness {
    std::unique_ptr<State> state;
    State& S;
    std::string dir;  // a temporary directory, removed at the end

    explicit Harness(std::string_view keys = "");
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    // Appends bytes to what the keyboard will deliver.
    void keys(std::string_view bytes);
    // Everything sent to the printer so far.
    std::string printed();
    // Everything written to the screen stream so far.
    std::string screen_stream();
    // The screen dump of the grid.
    std::string dump();
    // A path inside the temporary directory.
    std::string path(std::string_view name) const;
    // Writes a file (binary) inside the temporary directory; returns its path.
    std::string write_file(std::string_view name, std::string_view bytes) const;
    std::string read_file(std::string_view name) const;

  private:
    int key_write_fd_ = -1;
};

// Reads a whole file; "" when it cannot be read.
std::string slurp(const std::string& path);

}  // namespace korval::test
