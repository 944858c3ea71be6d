// The terminal's glyphs: the PC character set table of host/cp437, with each
// glyph's UTF-8 bytes built once.
#include "host/cp437.h"
#include "host/terminal.h"

namespace korval {

namespace {

// At most 3 bytes each (all glyphs lie in the basic plane), the length in
// the fourth.
struct Utf8Table {
    char bytes[256][4];
    Utf8Table() {
        for (int i = 0; i < 256; ++i)
            bytes[i][3] = char(cp437_utf8(static_cast<unsigned char>(i), bytes[i]));
    }
};

const Utf8Table& utf8_table() {
    static const Utf8Table t;
    return t;
}

}  // namespace

char32_t pc_glyph_code(std::uint8_t code) {
    return cp437_unicode(code);
}

std::string_view pc_glyph(std::uint8_t code) {
    const char* b = utf8_table().bytes[code];
    return std::string_view(b, std::size_t(b[3]));
}

}  // namespace korval
