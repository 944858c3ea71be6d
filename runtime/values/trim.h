// The trailing blanks of a text, found many at a time: the letter lines
// come from a fixed-width field and carry tens of blanks each.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korval {

// The length of t without its trailing blanks.
inline std::size_t trimmed_length(std::string_view t) {
    const char* p = t.data();
    std::size_t n = t.size();
#if defined(__SSE2__)
    const __m128i blanks = _mm_set1_epi8(' ');
    for (; n >= 16; n -= 16) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16));
        const unsigned other = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(w, blanks))) ^ 0xFFFFu;
        // The highest byte that is no blank ends the text.
        if (other) return n - 16 + std::size_t(31 - __builtin_clz(other)) + 1;
    }
#else
    constexpr std::uint64_t kBlanks = 0x2020202020202020ULL;
    for (std::uint64_t w; n >= 8; n -= 8) {
        std::memcpy(&w, p + n - 8, 8);
        if (w != kBlanks) break;
    }
#endif
    while (n > 0 && p[n - 1] == ' ') --n;
    return n;
}

}  // namespace korval
