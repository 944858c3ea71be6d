#include "host/truetype.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace korval {

namespace {

// Big-endian reads; a read past the end of the data gives 0, so that a
// damaged font gives wrong glyphs at worst, never a read out of bounds.
std::uint32_t u8at(const std::string& d, std::size_t at) {
    return at < d.size() ? static_cast<unsigned char>(d[at]) : 0;
}
std::uint32_t u16at(const std::string& d, std::size_t at) {
    return u8at(d, at) << 8 | u8at(d, at + 1);
}
std::int32_t s16at(const std::string& d, std::size_t at) {
    return static_cast<std::int16_t>(u16at(d, at));
}
std::uint32_t u32at(const std::string& d, std::size_t at) {
    return u16at(d, at) << 16 | u16at(d, at + 2);
}

// Big-endian writes: appended to s, or set at `at` (a write past the end
// of s is dropped).
void put16(std::string& s, std::uint32_t v) {
    s += char(v >> 8 & 0xFF);
    s += char(v & 0xFF);
}
void put32(std::string& s, std::uint32_t v) {
    put16(s, v >> 16);
    put16(s, v & 0xFFFF);
}
void set16(std::string& s, std::size_t at, std::uint32_t v) {
    if (at + 2 > s.size()) return;
    s[at] = char(v >> 8 & 0xFF);
    s[at + 1] = char(v & 0xFF);
}
void set32(std::string& s, std::size_t at, std::uint32_t v) {
    set16(s, at, v >> 16);
    set16(s, at + 2, v & 0xFFFF);
}

// The sum of the data as big-endian 32-bit words, the last one padded.
std::uint32_t checksum(const std::string& s) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < s.size(); i += 4) sum += u32at(s, i);
    return sum;
}

// Reads the whole file at path into out. False, with the reason in `why`,
// when it cannot be read.
bool read_file(const std::string& path, std::string& out, std::string& why) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = "cannot read font " + path + ": " + std::strerror(errno);
        return false;
    }
    out.clear();
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = "cannot read font " + path + ": " + std::strerror(errno);
            close(fd);
            return false;
        }
        if (n == 0) break;
        out.append(buf, std::size_t(n));
    }
    close(fd);
    return true;
}

// Where glyph g's outline lies in the glyf table: [from, to) offsets into
// f.data. Empty for a blank glyph and for a glyph the loca table places
// outside the glyf table.
void glyph_span(const TtFont& f, unsigned g, std::size_t& from, std::size_t& to) {
    from = to = 0;
    if (g >= unsigned(f.num_glyphs)) return;
    std::uint32_t a, b;
    if (f.loca_long) {
        a = u32at(f.data, f.loca.off + 4 * std::size_t(g));
        b = u32at(f.data, f.loca.off + 4 * std::size_t(g) + 4);
    } else {
        a = 2 * u16at(f.data, f.loca.off + 2 * std::size_t(g));
        b = 2 * u16at(f.data, f.loca.off + 2 * std::size_t(g) + 2);
    }
    if (a >= b || b > f.glyf.len || b - a < 10) return;
    from = f.glyf.off + a;
    to = f.glyf.off + b;
}

// Composite glyph flags.
constexpr unsigned kArgWords = 0x0001;
constexpr unsigned kScale = 0x0008;
constexpr unsigned kMore = 0x0020;
constexpr unsigned kXYScale = 0x0040;
constexpr unsigned kTwoByTwo = 0x0080;

// Calls fn(at) for the offset (in the glyph's bytes s, from 0) of each
// component's glyph number of the composite glyph s.
template <class Fn>
void each_component(const std::string& s, Fn fn) {
    if (s16at(s, 0) >= 0) return;
    std::size_t at = 10;
    for (;;) {
        if (at + 4 > s.size()) return;
        unsigned flags = u16at(s, at);
        fn(at + 2);
        at += 4 + ((flags & kArgWords) ? 4 : 2);
        if (flags & kScale)
            at += 2;
        else if (flags & kXYScale)
            at += 4;
        else if (flags & kTwoByTwo)
            at += 8;
        if (!(flags & kMore)) return;
    }
}

// The glyph of c in a format 4 subtable at `at`.
unsigned cmap4(const std::string& d, std::size_t at, char32_t c) {
    if (c > 0xFFFF) return 0;
    std::size_t segs = u16at(d, at + 6) / 2;
    std::size_t ends = at + 14, starts = ends + 2 * segs + 2;
    std::size_t deltas = starts + 2 * segs, ranges = deltas + 2 * segs;
    // The end codes rise: the first segment ending at or after c.
    std::size_t lo = 0, hi = segs;
    while (lo < hi) {
        std::size_t mid = (lo + hi) / 2;
        if (u16at(d, ends + 2 * mid) < c)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == segs) return 0;
    std::uint32_t start = u16at(d, starts + 2 * lo);
    if (c < start) return 0;
    std::uint32_t delta = u16at(d, deltas + 2 * lo);
    std::size_t roff = u16at(d, ranges + 2 * lo);
    if (roff == 0) return (c + delta) & 0xFFFF;
    std::uint32_t g = u16at(d, ranges + 2 * lo + roff + 2 * (c - start));
    return g == 0 ? 0 : (g + delta) & 0xFFFF;
}

// The glyph of c in a format 12 subtable at `at`.
unsigned cmap12(const std::string& d, std::size_t at, char32_t c) {
    std::size_t n = u32at(d, at + 12), groups = at + 16;
    std::size_t lo = 0, hi = n;
    while (lo < hi) {
        std::size_t mid = (lo + hi) / 2;
        std::size_t gr = groups + 12 * mid;
        if (u32at(d, gr + 4) < c)
            lo = mid + 1;
        else if (u32at(d, gr) > c)
            hi = mid;
        else
            return u32at(d, gr + 8) + (c - u32at(d, gr));
    }
    return 0;
}

// Picks the cmap subtable that maps Unicode: a full one (format 12) before
// a basic one (format 4), Windows before Unicode platform entries.
void choose_cmap(TtFont& f) {
    const std::string& d = f.data;
    std::size_t n = u16at(d, f.cmap.off + 2);
    int best = 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t rec = f.cmap.off + 4 + 8 * i;
        if (rec + 8 > f.cmap.off + f.cmap.len) break;
        unsigned platform = u16at(d, rec), encoding = u16at(d, rec + 2);
        std::uint32_t off = u32at(d, rec + 4);
        if (off >= f.cmap.len) continue;
        std::uint32_t at = f.cmap.off + off;
        int format = int(u16at(d, at));
        int rank = 0;
        if (format == 12 && platform == 3 && encoding == 10)
            rank = 4;
        else if (format == 12 && platform == 0)
            rank = 3;
        else if (format == 4 && platform == 3 && encoding == 1)
            rank = 2;
        else if (format == 4 && platform == 0)
            rank = 1;
        if (rank > best) {
            best = rank;
            f.cmap_sub = at;
            f.cmap_format = format;
        }
    }
}

}  // namespace

bool tt_load(const std::string& path, int index, TtFont& f, std::string& why) {
    f = TtFont{};
    if (!read_file(path, f.data, why)) return false;
    const std::string& d = f.data;
    std::size_t dir = 0;
    if (d.compare(0, 4, "ttcf") == 0) {
        if (index < 0 || std::uint32_t(index) >= u32at(d, 8)) {
            why = "font " + path + " has no face " + std::to_string(index);
            return false;
        }
        dir = u32at(d, 12 + 4 * std::size_t(index));
    }
    std::uint32_t version = u32at(d, dir);
    if (version != 0x00010000 && version != 0x74727565) {  // 1.0 or 'true'
        why = "font " + path + " is not a TrueType outline font";
        return false;
    }
    struct Want {
        const char* tag;
        TtTable* t;
    } want[] = {{"head", &f.head}, {"hhea", &f.hhea}, {"maxp", &f.maxp}, {"loca", &f.loca},
                {"glyf", &f.glyf}, {"hmtx", &f.hmtx}, {"cmap", &f.cmap}, {"post", &f.post},
                {"name", &f.name}, {"OS/2", &f.os2},  {"cvt ", &f.cvt},  {"fpgm", &f.fpgm},
                {"prep", &f.prep}, {"gasp", &f.gasp}};
    std::size_t ntables = u16at(d, dir + 4);
    for (std::size_t i = 0; i < ntables; ++i) {
        std::size_t rec = dir + 12 + 16 * i;
        if (rec + 16 > d.size()) break;
        std::uint32_t off = u32at(d, rec + 8), len = u32at(d, rec + 12);
        if (off > d.size() || len > d.size() - off) continue;  // a table outside the file
        for (Want& w : want)
            if (d.compare(rec, 4, w.tag) == 0) *w.t = TtTable{off, len};
    }
    if (f.head.len < 54 || f.hhea.len < 36 || f.maxp.len < 6 || f.loca.len == 0 ||
        f.glyf.len == 0 || f.hmtx.len == 0 || f.cmap.len == 0) {
        why = "font " + path + " lacks the tables of a TrueType outline font";
        return false;
    }
    f.units_per_em = int(u16at(d, f.head.off + 18));
    if (f.units_per_em < 16) f.units_per_em = 1000;
    for (int k = 0; k < 4; ++k) f.bbox[k] = s16at(d, f.head.off + 36 + 2 * std::size_t(k));
    f.loca_long = s16at(d, f.head.off + 50) == 1;
    f.num_glyphs = int(u16at(d, f.maxp.off + 4));
    f.num_hmetrics = int(u16at(d, f.hhea.off + 34));
    // Keep every lookup inside the tables it reads.
    std::size_t loca_need = (f.loca_long ? 4 : 2) * (std::size_t(f.num_glyphs) + 1);
    if (f.loca.len < loca_need) f.num_glyphs = int(f.loca.len / (f.loca_long ? 4 : 2)) - 1;
    if (f.num_hmetrics > int(f.hmtx.len / 4)) f.num_hmetrics = int(f.hmtx.len / 4);
    if (f.num_glyphs < 1 || f.num_hmetrics < 1) {
        why = "font " + path + " is damaged (no glyphs)";
        return false;
    }
    f.ascent = s16at(d, f.hhea.off + 4);
    f.descent = s16at(d, f.hhea.off + 6);
    if (f.os2.len >= 90 && u16at(d, f.os2.off) >= 2) f.cap_height = s16at(d, f.os2.off + 88);
    if (f.post.len >= 8)
        f.italic_angle = static_cast<std::int32_t>(u32at(d, f.post.off + 4)) / 65536.0;
    choose_cmap(f);
    if (f.cmap_format == 0) {
        why = "font " + path + " has no Unicode character map";
        return false;
    }
    return true;
}

unsigned tt_glyph(const TtFont& f, char32_t c) {
    unsigned g = 0;
    if (f.cmap_format == 4)
        g = cmap4(f.data, f.cmap_sub, c);
    else if (f.cmap_format == 12)
        g = cmap12(f.data, f.cmap_sub, c);
    return g < unsigned(f.num_glyphs) ? g : 0;
}

int tt_advance(const TtFont& f, unsigned g) {
    unsigned m = g < unsigned(f.num_hmetrics) ? g : unsigned(f.num_hmetrics) - 1;
    return int(u16at(f.data, f.hmtx.off + 4 * std::size_t(m)));
}

bool tt_glyph_box(const TtFont& f, unsigned g, int box[4]) {
    std::size_t from, to;
    glyph_span(f, g, from, to);
    if (from == to) return false;
    for (int k = 0; k < 4; ++k) box[k] = s16at(f.data, from + 2 + 2 * std::size_t(k));
    return true;
}

void tt_subset(const TtFont& f, const unsigned glyph[256], const bool used[256], std::string& out) {
    out.clear();
    const std::string& d = f.data;
    // The new glyph numbers: glyph 0, the glyphs of the used codes, then
    // the components of composites, each once.
    unsigned order[1024];
    int n = 0;
    unsigned newno[256] = {};
    auto add = [&](unsigned g) -> unsigned {
        for (int i = 0; i < n; ++i)
            if (order[i] == g) return unsigned(i);
        if (n == int(sizeof order / sizeof order[0])) return 0;  // full: the missing glyph
        order[n] = g;
        return unsigned(n++);
    };
    add(0);
    for (int c = 0; c < 256; ++c)
        if (used[c]) newno[c] = add(glyph[c] < unsigned(f.num_glyphs) ? glyph[c] : 0);
    // glyf and loca; composites get their components' new numbers.
    std::string glyf, loca;
    for (int i = 0; i < n; ++i) {  // n grows while components are added
        put32(loca, std::uint32_t(glyf.size()));
        std::size_t from, to;
        glyph_span(f, order[i], from, to);
        if (from == to) continue;
        std::string s = d.substr(from, to - from);
        each_component(s, [&](std::size_t at) { set16(s, at, add(u16at(s, at))); });
        glyf += s;
        while (glyf.size() % 4) glyf += '\0';
    }
    put32(loca, std::uint32_t(glyf.size()));
    std::string hmtx;
    for (int i = 0; i < n; ++i) {
        unsigned g = order[i];
        put16(hmtx, std::uint32_t(tt_advance(f, g)));
        std::size_t lsb = g < unsigned(f.num_hmetrics)
                              ? f.hmtx.off + 4 * std::size_t(g) + 2
                              : f.hmtx.off + 4 * std::size_t(f.num_hmetrics) +
                                    2 * (std::size_t(g) - std::size_t(f.num_hmetrics));
        put16(hmtx, lsb + 2 <= std::size_t(f.hmtx.off) + f.hmtx.len ? u16at(d, lsb) : 0);
    }
    std::string head = d.substr(f.head.off, f.head.len);
    set32(head, 8, 0);   // checkSumAdjustment, set when the whole font is known
    set16(head, 50, 1);  // long loca offsets
    std::string hhea = d.substr(f.hhea.off, f.hhea.len);
    set16(hhea, 34, std::uint32_t(n));
    std::string maxp = d.substr(f.maxp.off, f.maxp.len);
    set16(maxp, 4, std::uint32_t(n));
    // cmap: (1,0) format 0 and (3,0) format 4 over 0xF000..0xF0FF.
    std::string cmap;
    put16(cmap, 0);
    put16(cmap, 2);
    put16(cmap, 1);
    put16(cmap, 0);
    put32(cmap, 20);
    put16(cmap, 3);
    put16(cmap, 0);
    put32(cmap, 20 + 262);
    put16(cmap, 0);  // format 0
    put16(cmap, 262);
    put16(cmap, 0);
    for (int c = 0; c < 256; ++c) cmap += char(newno[c] < 256 ? newno[c] : 0);
    put16(cmap, 4);  // format 4: one segment through the glyph array, and the closing one
    put16(cmap, 16 + 8 * 2 + 2 * 256);
    put16(cmap, 0);
    put16(cmap, 4);  // segCountX2
    put16(cmap, 4);  // searchRange
    put16(cmap, 1);  // entrySelector
    put16(cmap, 0);  // rangeShift
    put16(cmap, 0xF0FF);
    put16(cmap, 0xFFFF);  // end codes
    put16(cmap, 0);       // reserved
    put16(cmap, 0xF000);
    put16(cmap, 0xFFFF);  // start codes
    put16(cmap, 0);
    put16(cmap, 1);  // deltas
    put16(cmap, 4);
    put16(cmap, 0);  // range offsets: the first segment reads the array
    for (int c = 0; c < 256; ++c) put16(cmap, newno[c]);
    // post: format 3 (no glyph names), the font's angle and pitch kept.
    std::string post;
    put32(post, 0x00030000);
    for (std::size_t k = 4; k < 32; k += 4)
        put32(post, k < 16 && f.post.len >= 16 ? u32at(d, f.post.off + k) : 0);
    if (f.post.len < 16) set32(post, 12, 1);

    struct Out {
        const char* tag;
        std::string body;
    } tables[] = {
        {"OS/2", f.os2.len ? d.substr(f.os2.off, f.os2.len) : std::string()},
        {"cmap", cmap},
        {"cvt ", f.cvt.len ? d.substr(f.cvt.off, f.cvt.len) : std::string()},
        {"fpgm", f.fpgm.len ? d.substr(f.fpgm.off, f.fpgm.len) : std::string()},
        {"gasp", f.gasp.len ? d.substr(f.gasp.off, f.gasp.len) : std::string()},
        {"glyf", glyf},
        {"head", head},
        {"hhea", hhea},
        {"hmtx", hmtx},
        {"loca", loca},
        {"maxp", maxp},
        {"name", f.name.len ? d.substr(f.name.off, f.name.len) : std::string()},
        {"post", post},
        {"prep", f.prep.len ? d.substr(f.prep.off, f.prep.len) : std::string()},
    };  // in tag order, as the table directory wants them
    int count = 0;
    for (const Out& t : tables) count += !t.body.empty();
    int pow2 = 1, log2 = 0;
    while (pow2 * 2 <= count) pow2 *= 2, ++log2;
    put32(out, 0x00010000);
    put16(out, std::uint32_t(count));
    put16(out, std::uint32_t(16 * pow2));
    put16(out, std::uint32_t(log2));
    put16(out, std::uint32_t(16 * (count - pow2)));
    std::uint32_t at = 12 + 16 * std::uint32_t(count);
    std::size_t head_at = 0;
    for (const Out& t : tables) {
        if (t.body.empty()) continue;
        if (std::strcmp(t.tag, "head") == 0) head_at = at;
        out.append(t.tag, 4);
        put32(out, checksum(t.body));
        put32(out, at);
        put32(out, std::uint32_t(t.body.size()));
        at += std::uint32_t((t.body.size() + 3) / 4 * 4);
    }
    for (const Out& t : tables) {
        if (t.body.empty()) continue;
        out += t.body;
        while (out.size() % 4) out += '\0';
    }
    set32(out, head_at + 8, 0xB1B0AFBA - checksum(out));
}

}  // namespace korval
