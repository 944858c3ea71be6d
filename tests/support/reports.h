// The reports a test run made, read back from the screen stream.
#pragma once

#include <string>
#include <vector>

namespace korval::test {

// The class and subject of every report in a screen stream (the text after
// "proc:NAME line:N  "), joined by '|'.
inline std::string reports_of(const std::string& screen) {
    std::string out;
    std::size_t p = 0;
    while ((p = screen.find("proc:", p)) != std::string::npos) {
        std::size_t s = screen.find("  ", p);
        std::size_t e = screen.find('\n', s);
        if (s == std::string::npos || e == std::string::npos) break;
        if (!out.empty()) out += '|';
        out += screen.substr(s + 2, e - s - 2);
        p = e;
    }
    return out;
}

// Every report line of a screen stream, whole ("proc:NAME line:N  Class
// subject"), one per element.
inline std::vector<std::string> report_lines(const std::string& screen) {
    std::vector<std::string> r;
    for (std::size_t p = 0; (p = screen.find("\nproc:", p)) != std::string::npos;) {
        std::size_t e = screen.find('\n', p + 1);
        r.push_back(screen.substr(p + 1, e - p - 1));
        p = e;
    }
    return r;
}

}  // namespace korval::test
