// TrueType fonts for PDF output: a font file read into memory, its
// characters looked up, the boxes of its glyphs measured, and a subset of
// its glyphs written out as a font program of its own, for a PDF document
// to embed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace korval {

// Where one table of the font lies in TtFont::data; len 0 when the font
// has no such table.
struct TtTable {
    std::uint32_t off = 0, len = 0;
};

// One face of a TrueType font file (a collection holds several faces).
struct TtFont {
    std::string data;  // the whole file
    TtTable head, hhea, maxp, loca, glyf, hmtx, cmap, post;
    TtTable name, os2, cvt, fpgm, prep, gasp;  // copied into a subset as they stand
    int units_per_em = 1000;
    int num_glyphs = 0;
    int num_hmetrics = 0;
    bool loca_long = false;
    std::uint32_t cmap_sub = 0;   // offset in data of the Unicode cmap subtable used
    int cmap_format = 0;          // its format, 4 or 12; 0 when the font has none
    int ascent = 0, descent = 0;  // from hhea, in font units (descent below 0)
    int cap_height = 0;           // from OS/2 when it says, else 0
    int bbox[4] = {};             // head: xMin, yMin, xMax, yMax of every glyph
    double italic_angle = 0;      // from post
};

// Reads face `index` of the font file at path. False, with a one-line
// reason in `why`, when the file cannot be read or is not a TrueType
// outline font whose tables lie inside the file.
bool tt_load(const std::string& path, int index, TtFont& f, std::string& why);

// The glyph the font gives Unicode character c; 0 (its "missing" glyph)
// when the font has none.
unsigned tt_glyph(const TtFont& f, char32_t c);

// The advance width of glyph g, in font units.
int tt_advance(const TtFont& f, unsigned g);

// The box of glyph g's outline (xMin, yMin, xMax, yMax in font units) into
// box. False, with box untouched, for a glyph without outline (a blank).
bool tt_glyph_box(const TtFont& f, unsigned g, int box[4]);

// Writes into out a font program holding glyph 0 of f, then every glyph
// that some code c with used[c] maps to (glyph[c]), then the glyphs those
// are composed of. Its character maps take byte c, as the (1,0) map and as
// 0xF000 + c in the (3,0) map, to the new number of glyph[c]; unused codes
// map to glyph 0. A font with more glyphs to keep than the subset has room
// for (1,024) gives the rest as glyph 0.
void tt_subset(const TtFont& f, const unsigned glyph[256], const bool used[256], std::string& out);

}  // namespace korval
