// The terminal renderer: the glyph of every PC character set code, and the
// bytes that bring a terminal up to date with the grid.
#include "host/terminal.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "host/screen.h"

using namespace korval;

TEST(PcGlyphs, KnownCodes) {
    struct Case {
        unsigned code;
        char32_t glyph;
        const char* utf8;
    } cases[] = {
        {0x00, U' ', " "},
        {0x01, U'\u263A', "\xE2\x98\xBA"},  // smiling face
        {0x07, U'\u2022', "\xE2\x80\xA2"},
        {0x0D, U'\u266A', "\xE2\x99\xAA"},
        {0x1B, U'\u2190', "\xE2\x86\x90"},
        {0x1F, U'\u25BC', "\xE2\x96\xBC"},
        {0x20, U' ', " "},
        {0x41, U'A', "A"},
        {0x7E, U'~', "~"},
        {0x7F, U'\u2302', "\xE2\x8C\x82"},
        {0x80, U'\u00C7', "\xC3\x87"},
        {0x82, U'\u00E9', "\xC3\xA9"},
        {0x9E, U'\u20A7', "\xE2\x82\xA7"},
        {0xB3, U'\u2502', "\xE2\x94\x82"},
        {0xC9, U'\u2554', "\xE2\x95\x94"},
        {0xDB, U'\u2588', "\xE2\x96\x88"},
        {0xE1, U'\u00DF', "\xC3\x9F"},
        {0xE3, U'\u03C0', "\xCF\x80"},
        {0xFE, U'\u25A0', "\xE2\x96\xA0"},
        {0xFF, U'\u00A0', "\xC2\xA0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pc_glyph_code(std::uint8_t(c.code)), c.glyph) << std::hex << c.code;
        EXPECT_EQ(pc_glyph(std::uint8_t(c.code)), c.utf8) << std::hex << c.code;
    }
}

TEST(PcGlyphs, EveryCodeHasItsOwnPrintableGlyph) {
    std::set<char32_t> seen;
    for (int c = 0; c < 256; ++c) {
        char32_t g = pc_glyph_code(std::uint8_t(c));
        // No control character reaches the terminal: 0x00 shows as a blank.
        EXPECT_TRUE(g >= 0x20 && !(g >= 0x7F && g < 0xA0)) << std::hex << c;
        if (c != 0x00) {
            EXPECT_TRUE(seen.insert(g).second) << "duplicate glyph for " << std::hex << c;
        }
        EXPECT_GE(pc_glyph(std::uint8_t(c)).size(), 1u);
    }
    for (int c = 0x20; c < 0x7F; ++c) EXPECT_EQ(pc_glyph_code(std::uint8_t(c)), char32_t(c));
}

namespace {

// A grid and a view that are both drawn once, so that later renders show
// only what changed.
struct Drawn {
    Screen s;
    TermView v;
    Drawn() {
        screen_init(s);
        std::string first;
        term_render(s, v, first);
    }
    std::string render() {
        std::string out;
        term_render(s, v, out);
        return out;
    }
};

}  // namespace

TEST(TermRender, FirstDrawClearsAndPlacesTheCursor) {
    Screen s;
    screen_init(s);
    screen_write(s, "\r\nHi\x01", 5);
    TermView v;
    std::string out;
    term_render(s, v, out);
    EXPECT_EQ(out, "\x1b[?25l\x1b[0m\x1b[H\x1b[2J\x1b[2;1HHi\xE2\x98\xBA\x1b[2;4H\x1b[?25h");
}

TEST(TermRender, OnlyChangedCellsAreWritten) {
    Drawn d;
    EXPECT_EQ(d.render(), "");  // nothing changed: nothing sent
    screen_goto(d.s, 3, 10);
    screen_write(d.s, "A", 1);
    EXPECT_EQ(d.render(), "\x1b[?25l\x1b[4;11HA\x1b[4;12H\x1b[?25h");
    // The same byte written again changes no cell: only the cursor moves.
    screen_goto(d.s, 3, 10);
    screen_write(d.s, "A", 1);
    EXPECT_EQ(d.render(), "");
    screen_goto(d.s, 0, 0);
    EXPECT_EQ(d.render(), "\x1b[1;1H");
}

TEST(TermRender, NearbyChangesGoOutAsOneRunFarOnesApart) {
    Drawn d;
    screen_goto(d.s, 0, 0);
    screen_write(d.s, "a    b", 6);  // 4 unchanged blanks between: written through
    screen_goto(d.s, 0, 20);
    screen_write(d.s, "c", 1);  // far away: a cursor move
    EXPECT_EQ(d.render(), "\x1b[?25l\x1b[1;1Ha    b\x1b[1;21Hc\x1b[1;22H\x1b[?25h");
}

TEST(TermRender, ScrollMovesTheTopRowsAndBeepRings) {
    Drawn d;
    screen_goto(d.s, 24, 0);
    screen_write(d.s, "x", 1);
    d.render();
    screen_write(d.s, "\r\n\a", 3);  // one scroll: x moves to row 23
    EXPECT_EQ(d.render(), "\x1b[?25l\x1b[1;25r\x1b[25;1H\n\x1b[r\x1b[25;1H\x1b[?25h\a");
    EXPECT_EQ(d.v.cell[23][0], 'x');
    EXPECT_EQ(d.v.cell[24][0], ' ');
    EXPECT_EQ(d.s.beeps, 0);
}

TEST(TermRender, InvalidViewRedrawsEverything) {
    Drawn d;
    screen_goto(d.s, 5, 0);
    screen_write(d.s, "Z", 1);
    d.render();
    d.v.valid = false;  // after a resize or a continue
    EXPECT_EQ(d.render(), "\x1b[?25l\x1b[0m\x1b[H\x1b[2J\x1b[6;1HZ\x1b[6;2H\x1b[?25h");
}
