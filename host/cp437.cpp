/*
 * Converts between bytes of the PC character set and Unicode, and recognizes UTF-8 input. Going
 * out, a byte becomes a code point through the two tables below and is then encoded as UTF-8; the
 * block form reaches the same result through a cache built from the single-byte form. Coming back,
 * the high table is searched in reverse, and a strict decoder tells valid, cut-short and foreign
 * bytes apart. The only state kept between calls is that cache, which is constant once built.
 */
#include "host/cp437.h"

#include <cstdint>
#include <cstring>

namespace korval {

namespace {

// Bytes 0..31: the glyphs the PC shows for the control codes.
constexpr char16_t kLow[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  //
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  //
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  //
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

// Bytes 128..255: accented letters, currency, box drawing, blocks, Greek
// letters and mathematical signs.
constexpr char16_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  //
};

}  // namespace

char32_t cp437_unicode(unsigned char b) {
    if (b < 32) return kLow[b];
    if (b == 127) return 0x2302;
    if (b < 128) return b;
    return kHigh[b - 128];
}

// Three bytes are enough because both tables hold 16-bit values only. Byte 127 gives U+2302, which
// is written as E2 8C 82.
std::size_t cp437_utf8(unsigned char b, char out[4]) {
    char32_t c = cp437_unicode(b);
    if (c < 0x80) {
        out[0] = char(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = char(0xC0 | (c >> 6));
        out[1] = char(0x80 | (c & 0x3F));
        return 2;
    }
    out[0] = char(0xE0 | (c >> 12));
    out[1] = char(0x80 | ((c >> 6) & 0x3F));
    out[2] = char(0x80 | (c & 0x3F));
    return 3;
}

std::size_t cp437_text_utf8(unsigned char b, char out[4]) {
    if (b < 0x20 || b == 0x7F) {
        out[0] = char(b);
        return 1;
    }
    return cp437_utf8(b, out);
}

// `p` must not point into `out`, since growing `out` may move its buffer.
void cp437_text_utf8_append(const char* p, std::size_t n, std::string& out) {
    // The bytes from 0x80 up, worked out once: their length, then 2 or 3
    // bytes. Every byte below 0x80 is its own character or a control byte,
    // and passes as it is.
    struct Entry {
        unsigned char len;
        char bytes[3];
    };
    // Built on the first call. Bytes from 128 up are never control bytes here, so each entry is 2
    // or 3 bytes long and fits `bytes`.
    static const auto table = [] {
        struct Table {
            Entry e[128];
        } t{};
        for (int b = 128; b < 256; ++b) {
            char u[4];
            const std::size_t k = cp437_text_utf8(static_cast<unsigned char>(b), u);
            t.e[b - 128].len = static_cast<unsigned char>(k);
            for (std::size_t i = 0; i < k; ++i) t.e[b - 128].bytes[i] = u[i];
        }
        return t;
    }();
    // Only an estimate: text dense in high bytes outgrows it, and the appends then enlarge the
    // string.
    out.reserve(out.size() + n + n / 4);
    std::size_t i = 0;
    while (i < n) {
        // The run of bytes below 0x80, eight at a time where it is long.
        std::size_t j = i;
        for (std::uint64_t w; j + 8 <= n; j += 8) {
            // Copying into `w` avoids an unaligned read. The mask tests the top bit of all eight
            // bytes, so byte order doesn't matter; the loop after this one finds the exact
            // position and handles a tail shorter than eight.
            std::memcpy(&w, p + j, 8);
            if (w & 0x8080808080808080ULL) break;
        }
        while (j < n && !(static_cast<unsigned char>(p[j]) & 0x80)) ++j;
        out.append(p + i, j - i);
        // Must come before the lookup: at the end of the block there is no `p[j]` to read.
        if (j == n) break;
        const Entry& e = table.e[static_cast<unsigned char>(p[j]) - 128];
        out.append(e.bytes, e.len);
        i = j + 1;
    }
}

// Searches the high table only, so U+00E9 at index 2 gives 130, while U+2302, the glyph of byte
// 127, gives -1.
int unicode_cp437(char32_t c) {
    if (c < 0x80) return int(c);
    for (int i = 0; i < 128; ++i)
        if (kHigh[i] == c) return 128 + i;
    return -1;
}

int utf8_sequence(const unsigned char* p, std::size_t n, char32_t& c) {
    const unsigned char b = p[0];
    int len;
    char32_t v, least;
    // C0 and C1 could only begin overlong forms of values below 0x80, and F5 and up would pass
    // U+10FFFF, so none of them is accepted as a first byte.
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2, v = b & 0x1F, least = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3, v = b & 0x0F, least = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4, v = b & 0x07, least = 0x10000;
    } else {
        return -1;
    }
    for (int i = 1; i < len; ++i) {
        if (std::size_t(i) >= n) return 0;
        if ((p[i] & 0xC0) != 0x80) return -1;
        v = (v << 6) | (p[i] & 0x3F);
        // Overlong forms, surrogates and values past U+10FFFF are no UTF-8;
        // each shows by the second byte.
        if (i == 1) {
            // The smallest value this second byte still allows. ED A0 gives 0x360 << 6 = 0xD800, a
            // surrogate, and is refused at once; without this early test a block ending there
            // would return 0 and ask for more bytes in vain.
            const char32_t upto = v << (6 * (len - 2));
            if (upto < least && len > 2 && (upto | 0x3F) < least) return -1;
            if (len == 3 && upto >= 0xD800 && upto <= 0xDFFF) return -1;
            if (len == 4 && upto > 0x10FFFF) return -1;
        }
    }
    if (v < least || (v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) return -1;
    // Set on success only; `c` keeps its old value when the result is 0 or -1.
    c = v;
    return len;
}

bool looks_utf8(const unsigned char* p, std::size_t n) {
    bool wide = false;
    for (std::size_t i = 0; i < n;) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        char32_t c;
        const int k = utf8_sequence(p + i, n - i, c);
        // A sequence cut off by the end of the text counts as invalid too, so a block split inside
        // a character gives false.
        if (k <= 0) return false;
        wide = true;
        i += std::size_t(k);
    }
    // Still false for empty text or text wholly below 0x80, which reads the same in either
    // character set.
    return wide;
}

}  // namespace korval
