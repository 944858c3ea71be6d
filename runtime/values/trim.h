// The trailing blanks of a text, found eight at a time: the letter lines
// come from a fixed-width field and carry tens of blanks each.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace korval {

// The length of t without its trailing blanks.
inline std::size_t trimmed_length(std::string_view t) {
    constexpr std::uint64_t kBlanks = 0x2020202020202020ULL;
    const char* p = t.data();
    std::size_t n = t.size();
    for (std::uint64_t w; n >= 8; n -= 8) {
        std::memcpy(&w, p + n - 8, 8);
        if (w != kBlanks) break;
    }
    while (n > 0 && p[n - 1] == ' ') --n;
    return n;
}

}  // namespace korval
