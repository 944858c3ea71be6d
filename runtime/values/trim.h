// The trailing blanks of a text, found many at a time: the letter lines
// come from a fixed-width field and carry tens of blanks each.
#pragma once

#include <bit>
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
#endif
    // Eight at a time (the highest address in the highest byte of a word):
    // a short text, or what the step above left, mostly in one look.
    constexpr std::uint64_t kBlanks = 0x2020202020202020ULL;
    for (std::uint64_t w; n >= 8; n -= 8) {
        std::memcpy(&w, p + n - 8, 8);
        if (w == kBlanks) continue;
        if constexpr (std::endian::native == std::endian::little)
            return n - std::size_t(__builtin_clzll(w ^ kBlanks) >> 3);
        break;
    }
    while (n > 0 && p[n - 1] == ' ') --n;
    return n;
}

// The number of leading blanks of t.
inline std::size_t leading_blanks(std::string_view t) {
    const char* p = t.data();
    const std::size_t n = t.size();
    std::size_t k = 0;
#if defined(__SSE2__)
    const __m128i blanks = _mm_set1_epi8(' ');
    for (; k + 16 <= n; k += 16) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
        const unsigned other = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(w, blanks))) ^ 0xFFFFu;
        // The lowest byte that is no blank starts the text.
        if (other) return k + std::size_t(__builtin_ctz(other));
    }
#endif
    // Eight at a time (the lowest address in the lowest byte of a word).
    constexpr std::uint64_t kBlanks = 0x2020202020202020ULL;
    if constexpr (std::endian::native == std::endian::little) {
        for (std::uint64_t w; k + 8 <= n; k += 8) {
            std::memcpy(&w, p + k, 8);
            if (w != kBlanks) return k + std::size_t(__builtin_ctzll(w ^ kBlanks) >> 3);
        }
    }
    while (k < n && p[k] == ' ') ++k;
    return k;
}

}  // namespace korval
