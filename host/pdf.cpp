#include "host/pdf.h"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/cp437.h"
#include "host/truetype.h"

// fontconfig loses a few hundred bytes while it reads its configuration
// files, once per process; the sanitizer build's leak check is told so that
// it still catches every leak of our own.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
#endif

namespace korval {

namespace {

// The typewriter's grid before it is scaled to the paper: 10 characters
// and 6 lines to the inch.
constexpr double kPitch = 72.0 / 10;
constexpr double kLeading = 72.0 / 6;
constexpr std::size_t kOutBlock = 64 * 1024;  // file writes are this large

// What a byte is to the layout: set in face 0 or 1, a blank, or a control
// code; kEscape marks the bytes a PDF string writes with a backslash.
constexpr int kBlank = 2, kControl = 3, kEscape = 4;
constexpr unsigned char kSpace = 0x20;  // the blank, as an index into the byte tables

// Object numbers. The objects before the pages are written at the end,
// when the fonts' used characters are known; face k's four objects are
// kFont + 4 k to kFont + 4 k + 3. Page i is object kFirstPage + 2 i, its
// content kFirstPage + 2 i + 1.
constexpr int kCatalog = 1, kPages = 2, kInfo = 3, kFont = 4, kFirstPage = 12;

struct Face {
    TtFont font;
    bool loaded = false;
    std::string name;  // PostScript name, as a PDF name may spell it
};

}  // namespace

struct PdfDoc {
    int fd = -1;
    int error = 0;  // errno of the first failed write, 0 when none
    double width = 0, height = 0;
    Face face[2];
    unsigned char kind[256] = {};  // each byte's face, or kBlank or kControl; kEscape added
    // For a run in face k, whether byte c goes on with it: 0 no (a control
    // code or the other face), 1 yes (one of its characters or a blank), 2
    // yes, written with a backslash.
    unsigned char go_on[2][256] = {};
    unsigned glyph[256] = {};  // its glyph in that face
    bool used[2][256] = {};    // the bytes each face has set so far
    double char_width = 600;   // every glyph's width, in thousandths of the font size
    std::string prefix;        // what each page's text begins with
    std::string font_size;     // the size each face is selected at, as text
    // The output: bytes not yet written, and the file offset of the next
    // byte to come.
    std::string out;
    std::uint64_t pos = 0;
    std::uint64_t fixed_at[kFirstPage] = {};  // where the objects before the pages are
    std::vector<std::uint64_t> page_at;       // where each page object is
    // The page being printed: its text operators, the start of the last
    // run set (where the next one is placed from), and the face selected.
    std::string page;
    int last_row = 0, last_col = 0, page_face = -1;
    // The run of characters being gathered: one face, one line, left to
    // right, as the string the page will show (with its escapes). It
    // covers the columns run_col to run_end; run_end is -1 when there is
    // no run.
    char run[2 * kPdfColumns];
    int run_bytes = 0, run_row = 0, run_col = 0, run_end = -1, run_face = 0;
    // The print head: row kPdfLines means the paper has moved on to the top
    // of the next sheet, which starts only when something reaches it.
    int row = 0, col = 0;
    bool sheet_used = false;  // the paper was fed or printed on since the last page ended
};

namespace {

// Writes the queued bytes to the file. After a failed write the rest of the
// document is dropped; d.error keeps the reason.
void write_out(PdfDoc& d) {
    std::size_t off = 0;
    while (d.error == 0 && off < d.out.size()) {
        ssize_t w = write(d.fd, d.out.data() + off, d.out.size() - off);
        if (w < 0) {
            if (errno == EINTR) continue;
            d.error = errno;
            break;
        }
        off += std::size_t(w);
    }
    d.out.clear();
}

// Queues n bytes of the document (write_out writes them).
void emit(PdfDoc& d, const char* s, std::size_t n) {
    d.out.append(s, n);
    d.pos += n;
}
void emit(PdfDoc& d, const std::string& s) {
    emit(d, s.data(), s.size());
}

// Writes the decimal digits of v at p; returns the end.
char* put_digits(char* p, unsigned long long v) {
    char buf[24];
    int n = 0;
    do buf[n++] = char('0' + v % 10);
    while (v /= 10);
    while (n > 0) *p++ = buf[--n];
    return p;
}

// Appends the decimal digits of v, with its sign.
void put_int(std::string& s, long long v) {
    char buf[24];
    char* p = buf;
    if (v < 0) *p++ = '-';
    p = put_digits(
        p, v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v));
    s.append(buf, std::size_t(p - buf));
}

// A number as PDF writes it: up to six decimals, no trailing zeros.
std::string num(double v) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.6f", v);
    std::string s = buf;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
}

// Starts object `obj` at the current position.
void begin_object(PdfDoc& d, int obj) {
    if (obj < kFirstPage) d.fixed_at[obj] = d.pos;
    emit(d, std::to_string(obj) + " 0 obj\n");
}

// The cross-reference entry of an object written at offset `at` (ten
// digits, as the entry has them), into line; returns line.
const char* xref_entry(char line[20], std::uint64_t at) {
    std::memcpy(line, "0000000000 00000 n \n", 20);
    for (int i = 9; i >= 0 && at > 0; --i, at /= 10) line[i] = char('0' + at % 10);
    return line;
}

// The object of page i: its header, dictionary and end, into buf (room for
// 96 bytes); returns its length.
std::size_t page_object(char* buf, std::uint64_t i) {
    unsigned long long obj = kFirstPage + 2 * i;
    char* p = put_digits(buf, obj);
    static const char kMid[] = " 0 obj\n<</Type/Page/Parent 2 0 R/Contents ";
    static const char kEnd[] = " 0 R>>\nendobj\n";
    std::memcpy(p, kMid, sizeof kMid - 1);
    p = put_digits(p + sizeof kMid - 1, obj + 1);
    std::memcpy(p, kEnd, sizeof kEnd - 1);
    return std::size_t(p + sizeof kEnd - 1 - buf);
}

// Sets the gathered run on the page; no run is open then.
void end_run(PdfDoc& d) {
    if (d.run_end < 0) return;
    std::string& p = d.page;
    if (d.page_face != d.run_face) {
        p += d.run_face == 0 ? "/F1 " : "/F2 ";
        p += d.font_size;
        p += " Tf\n";
        d.page_face = d.run_face;
    }
    put_int(p, d.run_col - d.last_col);
    p += ' ';
    put_int(p, d.last_row - d.run_row);
    p += " Td(";
    p.append(d.run, std::size_t(d.run_bytes));
    p += ")Tj\n";
    d.last_row = d.run_row;
    d.last_col = d.run_col;
    d.run_bytes = 0;
    d.run_end = -1;
}

// Ends the current page and queues it for the file, which gets it once a
// block is full. False when the document can no longer be written.
bool end_page(PdfDoc& d) {
    end_run(d);
    char buf[96];
    std::size_t n = page_object(buf, d.page_at.size());
    d.page_at.push_back(d.pos);
    emit(d, buf, n);
    std::size_t len = d.page.empty() ? 0 : d.prefix.size() + d.page.size() + 3;
    char* p = put_digits(buf, kFirstPage + 2 * (d.page_at.size() - 1) + 1);
    std::memcpy(p, " 0 obj\n<</Length ", 17);
    p = put_digits(p + 17, len);
    std::memcpy(p, ">>stream\n", 9);
    emit(d, buf, std::size_t(p + 9 - buf));
    if (len > 0) {
        emit(d, d.prefix);
        emit(d, d.page);
        emit(d, "ET\n", 3);
    }
    emit(d, "\nendstream\nendobj\n", 18);
    d.page.clear();
    d.last_row = d.last_col = 0;
    d.page_face = -1;
    d.row = d.col = 0;
    d.sheet_used = false;
    if (d.out.size() >= kOutBlock) write_out(d);
    return d.error == 0;
}

// The head is about to feed or print: when the paper has run past the last
// line, that page ends and the next sheet begins.
bool on_sheet(PdfDoc& d) {
    bool ok = true;
    if (d.row >= kPdfLines) {
        int col = d.col;
        ok = end_page(d);
        d.col = col;
    }
    d.sheet_used = true;
    return ok;
}

// Prints the bytes at p, at most n (no more than the line has room for
// from the head on), up to the first control code; moves the head past them
// and returns how many there were.
std::size_t print_span(PdfDoc& d, const unsigned char* p, std::size_t n) {
    const unsigned char* const start = p;
    const unsigned char* const end = p + n;
    int col = d.col;
    while (p < end) {
        int k = d.kind[*p] & 3;
        if (k == kControl) break;
        if (k == kBlank) {
            ++p;
            ++col;
            continue;
        }
        // A run goes on to the right on its line in its face; a character
        // anywhere else (overprinted, or in the other face) starts another.
        if (d.run_end >= 0 && (col < d.run_end || k != d.run_face || d.row != d.run_row))
            end_run(d);
        if (d.run_end < 0) {
            d.run_row = d.row;
            d.run_col = d.run_end = col;
            d.run_face = k;
        }
        bool* used = d.used[k];
        char* out = d.run + d.run_bytes;
        if (d.run_end < col) {  // the blanks between words
            used[kSpace] = true;
            std::memset(out, ' ', std::size_t(col - d.run_end));
            out += col - d.run_end;
        }
        // The characters of this face and the blanks among them; the
        // blanks after the last of them are not part of the run.
        const unsigned char* go_on = d.go_on[k];
        const unsigned char* from = p;
        char* ink = out;
        const unsigned char* ink_end = p;
        while (p < end) {
            unsigned char c = *p;
            unsigned char g = go_on[c];
            if (g == 0) break;
            if (g == 2) *out++ = '\\';
            *out++ = char(c);
            used[c] = true;
            ++p;
            if (c != ' ') {
                ink = out;
                ink_end = p;
            }
        }
        d.run_bytes = int(ink - d.run);
        d.run_end = col + int(ink_end - from);
        col += int(p - from);
    }
    d.col = col;
    return std::size_t(p - start);
}

// A PostScript name as a PDF name may hold it.
std::string pdf_name(const char* s) {
    std::string n;
    for (; s && *s; ++s) {
        char c = *s;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_')
            n += c;
    }
    return n.empty() ? "Mono" : n;
}

// The first TrueType face that fontconfig sorts nearest to `family` and
// that `accept` takes; false when none does.
template <class Accept>
bool find_face(const char* family, PdfFontFile& out, Accept accept) {
    FcPattern* want = FcNameParse(reinterpret_cast<const FcChar8*>(family));
    if (!want) return false;
    FcConfigSubstitute(nullptr, want, FcMatchPattern);
    FcDefaultSubstitute(want);
    FcResult res;
    FcFontSet* set = FcFontSort(nullptr, want, FcFalse, nullptr, &res);
    FcPatternDestroy(want);
    bool found = false;
    for (int i = 0; set && i < set->nfont && !found; ++i) {
        FcPattern* p = set->fonts[i];
        FcChar8* format = nullptr;
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetString(p, FC_FONTFORMAT, 0, &format) != FcResultMatch ||
            std::strcmp(reinterpret_cast<char*>(format), "TrueType") != 0 ||
            FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch)
            continue;
        FcPatternGetInteger(p, FC_INDEX, 0, &index);
        if (!accept(p)) continue;
        out.path = reinterpret_cast<char*>(file);
        out.index = index & 0xFFFF;
        found = true;
    }
    if (set) FcFontSetDestroy(set);
    return found;
}

// Reads the face in `file` into f, with the name the document gives it.
// False, with the reason in `why`, when the font cannot be used.
bool load_face(Face& f, const PdfFontFile& file, std::string& why) {
    if (!tt_load(file.path, file.index, f.font, why)) return false;
    f.loaded = true;
    // The PostScript name from the name table (platform 3, name 6), else
    // the file's name.
    const std::string& d = f.font.data;
    auto u16 = [&](std::size_t at) {
        return at + 2 <= d.size() ? unsigned(static_cast<unsigned char>(d[at])) << 8 |
                                        static_cast<unsigned char>(d[at + 1])
                                  : 0u;
    };
    std::string ps;
    std::size_t t = f.font.name.off;
    if (f.font.name.len >= 6) {
        std::size_t count = u16(t + 2), strings = t + u16(t + 4);
        for (std::size_t i = 0; i < count && ps.empty(); ++i) {
            std::size_t rec = t + 6 + 12 * i;
            if (rec + 12 > t + f.font.name.len) break;
            if (u16(rec + 6) != 6) continue;
            std::size_t len = u16(rec + 8), at = strings + u16(rec + 10);
            if (at + len > d.size()) continue;
            bool wide = u16(rec) == 3 || u16(rec) == 0;
            for (std::size_t k = wide ? 1 : 0; k < len; k += wide ? 2 : 1) ps += d[at + k];
        }
    }
    if (ps.empty()) ps = file.path.substr(file.path.rfind('/') + 1);
    f.name = pdf_name(ps.c_str());
    return true;
}

// Writes face k's font, its descriptor, its font program and its map back
// to Unicode.
void write_font(PdfDoc& d, int k) {
    const Face& face = d.face[k];
    const TtFont& tf = face.font;
    double em = 1000.0 / tf.units_per_em;
    // A name for this subset: six letters that follow from what it holds.
    std::uint32_t h = 2166136261u;
    for (int c = 0; c < 256; ++c) h = (h ^ (d.used[k][c] ? d.glyph[c] + 1 : 0)) * 16777619u;
    for (char c : face.name) h = (h ^ std::uint8_t(c)) * 16777619u;
    std::string tag;
    for (int i = 0; i < 6; ++i, h /= 26) tag += char('A' + h % 26);
    std::string base = tag + "+" + face.name;

    int obj = kFont + 4 * k;
    begin_object(d, obj);
    std::string s =
        "<</Type/Font/Subtype/TrueType/BaseFont/" + base + "/FirstChar 32/LastChar 255/Widths[";
    std::string w = num(d.char_width);
    for (int c = 32; c < 256; ++c) s += (c > 32 ? " " : "") + w;
    s += "]/FontDescriptor " + std::to_string(obj + 1) + " 0 R/ToUnicode " +
         std::to_string(obj + 3) + " 0 R>>\nendobj\n";
    emit(d, s);

    begin_object(d, obj + 1);
    bool fixed = tf.post.len >= 16 && (tf.data[tf.post.off + 12] | tf.data[tf.post.off + 13] |
                                       tf.data[tf.post.off + 14] | tf.data[tf.post.off + 15]);
    int cap = tf.cap_height > 0 ? tf.cap_height : tf.ascent;
    s = "<</Type/FontDescriptor/FontName/" + base + "/Flags " + std::to_string(fixed ? 5 : 4) +
        "/FontBBox[" + num(tf.bbox[0] * em) + " " + num(tf.bbox[1] * em) + " " +
        num(tf.bbox[2] * em) + " " + num(tf.bbox[3] * em) + "]/ItalicAngle " +
        num(tf.italic_angle) + "/Ascent " + num(tf.ascent * em) + "/Descent " +
        num(tf.descent * em) + "/CapHeight " + num(cap * em) + "/StemV 80/FontFile2 " +
        std::to_string(obj + 2) + " 0 R>>\nendobj\n";
    emit(d, s);

    std::string program;
    tt_subset(tf, d.glyph, d.used[k], program);
    uLongf zlen = compressBound(uLong(program.size()));
    std::string z(zlen, '\0');
    bool deflated = compress2(reinterpret_cast<Bytef*>(&z[0]), &zlen,
                              reinterpret_cast<const Bytef*>(program.data()), uLong(program.size()),
                              Z_BEST_COMPRESSION) == Z_OK;
    if (deflated) z.resize(zlen);
    const std::string& body = deflated ? z : program;
    begin_object(d, obj + 2);
    emit(d, "<</Length " + std::to_string(body.size()) + "/Length1 " +
                std::to_string(program.size()) + (deflated ? "/Filter/FlateDecode" : "") +
                ">>stream\n");
    emit(d, body);
    emit(d, "\nendstream\nendobj\n", 18);

    std::string cmap =
        "/CIDInit/ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo<</Registry(Adobe)/Ordering(UCS)/Supplement 0>>def\n"
        "/CMapName/Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<00><FF>\nendcodespacerange\n";
    int codes[256], n = 0;
    for (int c = 0; c < 256; ++c)
        if (d.used[k][c]) codes[n++] = c;
    for (int i = 0; i < n; i += 100) {
        int m = std::min(100, n - i);
        cmap += std::to_string(m) + " beginbfchar\n";
        for (int j = i; j < i + m; ++j) {
            char line[24];
            std::snprintf(line, sizeof line, "<%02X><%04X>\n", unsigned(codes[j]),
                          unsigned(cp437_unicode(static_cast<unsigned char>(codes[j]))));
            cmap += line;
        }
        cmap += "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict/CMap defineresource pop\nend\nend\n";
    begin_object(d, obj + 3);
    emit(d, "<</Length " + std::to_string(cmap.size()) + ">>stream\n");
    emit(d, cmap);
    emit(d, "\nendstream\nendobj\n", 18);
}

// Writes the objects that come after the pages: fonts, page tree,
// catalogue, information, the cross-reference table and the trailer.
void write_end(PdfDoc& d) {
    bool f2 = false;
    for (int c = 0; c < 256; ++c) f2 |= d.used[1][c];
    write_font(d, 0);
    if (f2) write_font(d, 1);

    begin_object(d, kPages);
    std::size_t pages = d.page_at.size();
    std::string s = "<</Type/Pages/MediaBox[0 0 " + num(d.width) + " " + num(d.height) +
                    "]/Resources<</Font<</F1 " + std::to_string(kFont) + " 0 R" +
                    (f2 ? "/F2 " + std::to_string(kFont + 4) + " 0 R" : "") + ">>>>/Count " +
                    std::to_string(pages) + "/Kids[";
    emit(d, s);
    for (std::size_t i = 0; i < pages; ++i) {
        s.clear();
        put_int(s, static_cast<long long>(kFirstPage + 2 * i));
        s += " 0 R ";
        emit(d, s);
        if (d.out.size() >= kOutBlock) write_out(d);
    }
    emit(d, "]>>\nendobj\n", 11);
    begin_object(d, kCatalog);
    emit(d, "<</Type/Catalog/Pages 2 0 R>>\nendobj\n");
    begin_object(d, kInfo);
    emit(d,
         "<</Creator(korval " KORVAL_VERSION ")/Producer(korval " KORVAL_VERSION ")>>\nendobj\n");

    // The cross-reference table: the objects not written (the second face's,
    // when it set nothing) are free, linked from object 0.
    std::uint64_t xref = d.pos;
    if (xref > 9999999999ull && d.error == 0) d.error = EFBIG;  // past what the table can say
    std::size_t count = kFirstPage + 2 * pages;
    emit(d, "xref\n0 " + std::to_string(count) + "\n");
    int next_free[kFirstPage];
    int free_after = 0;
    for (int obj = kFirstPage - 1; obj >= 1; --obj) {
        next_free[obj] = -1;
        if (d.fixed_at[obj] == 0) {
            next_free[obj] = free_after;
            free_after = obj;
        }
    }
    char line[48];
    std::snprintf(line, sizeof line, "%010d 65535 f \n", free_after);
    emit(d, line, 20);
    for (int obj = 1; obj < kFirstPage; ++obj) {
        if (d.fixed_at[obj] == 0)
            std::snprintf(line, sizeof line, "%010d 00000 f \n", next_free[obj]);
        else
            std::snprintf(line, sizeof line, "%010llu 00000 n \n",
                          (unsigned long long)d.fixed_at[obj]);
        emit(d, line, 20);
    }
    char buf[96];
    for (std::size_t i = 0; i < pages; ++i) {
        std::uint64_t at = d.page_at[i];
        emit(d, xref_entry(line, at), 20);
        emit(d, xref_entry(line, at + page_object(buf, i)), 20);
        if (d.out.size() >= kOutBlock) write_out(d);
    }
    emit(d, "trailer\n<</Size " + std::to_string(count) + "/Root 1 0 R/Info 3 0 R>>\nstartxref\n" +
                std::to_string(xref) + "\n%%EOF\n");
    write_out(d);
}

// Where every glyph goes: each byte's face and glyph, the size of the
// type and the place of the grid on the paper, so that the ink of every
// glyph the grid can hold lies inside the margins.
bool lay_out(PdfDoc& d, std::string& why) {
    const TtFont& main = d.face[0].font;
    double upem = main.units_per_em;
    double advance = tt_advance(main, tt_glyph(main, '0')) / upem;  // of one column, in ems
    if (!(advance > 0.1)) {
        why = "the font for PDF output has no usable digit glyphs";
        return false;
    }
    double asc = 0, desc = 0, left = 0, right = 0;  // the ink around a cell, in ems
    for (int k = 0; k < 2; ++k) {
        if (!d.face[k].loaded) continue;
        const TtFont& f = d.face[k].font;
        asc = std::max(asc, f.ascent / double(f.units_per_em));
        desc = std::max(desc, -f.descent / double(f.units_per_em));
    }
    for (int c = 0; c < 32; ++c) d.kind[c] = kControl;
    d.kind[127] = kControl;
    for (int c = 32; c < 256; ++c) {
        if (c == 127) continue;
        char32_t u = cp437_unicode(static_cast<unsigned char>(c));
        unsigned g = tt_glyph(main, u);
        int f = 0;
        if (g == 0 && d.face[1].loaded) {
            unsigned g2 = tt_glyph(d.face[1].font, u);
            if (g2 != 0) f = 1, g = g2;
        }
        d.kind[c] = static_cast<unsigned char>(c == ' ' ? kBlank : f);
        if (c == '(' || c == ')' || c == '\\') d.kind[c] |= kEscape;
        d.glyph[c] = g;
        int box[4];
        const TtFont& tf = d.face[f].font;
        if (!tt_glyph_box(tf, g, box)) continue;
        double e = tf.units_per_em;
        left = std::max(left, -box[0] / e);
        desc = std::max(desc, -box[1] / e);
        right = std::max(right, box[2] / e - advance);
        asc = std::max(asc, box[3] / e);
    }
    for (int k = 0; k < 2; ++k)
        for (int c = 0; c < 256; ++c) {
            int kind = d.kind[c] & 3;
            d.go_on[k][c] = (kind == k || kind == kBlank) ? 1 + ((d.kind[c] & kEscape) != 0) : 0;
        }
    // The grid at 10 characters and 6 lines to the inch, the type as large
    // as one column's advance allows; scaled down as far as the paper asks.
    // The grid is centred: across, its 80 columns (a viewer's boxes of the
    // glyphs), with room on both sides for ink that reaches past a cell;
    // down, from the top of the first line's glyphs to the foot of the last.
    double size = kPitch / advance;
    double cells = kPdfColumns * kPitch;
    double w = cells + 2 * std::max(left, right) * size;
    double h = (kPdfLines - 1) * kLeading + (asc + desc) * size;
    // (A hundredth of a point to spare: the numbers in the file are rounded.)
    double room = 2 * kPdfMargin + 0.01;
    double s = std::min({1.0, (d.width - room) / w, (d.height - room) / h});
    double x0 = (d.width - s * cells) / 2;
    double y0 = d.height - ((d.height - s * h) / 2 + s * asc * size);
    // Text space: one unit a column across and a line down; the type is
    // stretched across by the line-to-column ratio so that it keeps its
    // shape, and each glyph then advances exactly one column.
    d.prefix = "BT\n" + num(s * kPitch) + " 0 0 " + num(s * kLeading) + " " + num(x0) + " " +
               num(y0) + " Tm " + num(100 * kLeading / kPitch) + " Tz\n";
    d.font_size = num(size / kLeading);
    d.char_width = 1000 * advance;
    return true;
}

}  // namespace

bool pdf_destination(const std::string& dest) {
    if (dest.size() < 4 || dest[0] == '|') return false;
    std::string ext = dest.substr(dest.size() - 4);
    for (char& c : ext) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return ext == ".pdf";
}

bool pdf_find_fonts(PdfFonts& fonts, std::string& why) {
    fonts = PdfFonts{};
    FcCharSet* has = nullptr;
    bool found = find_face("Liberation Mono", fonts.face, [&](FcPattern* p) {
        int spacing = 0;
        if (FcPatternGetInteger(p, FC_SPACING, 0, &spacing) != FcResultMatch || spacing != FC_MONO)
            return false;
        FcCharSet* cs = nullptr;
        if (FcPatternGetCharSet(p, FC_CHARSET, 0, &cs) == FcResultMatch) has = FcCharSetCopy(cs);
        return true;
    });
    if (!found) {
        why = "no monospaced TrueType font found for PDF output (install fonts-liberation)";
        return false;
    }
    // The PC characters the face lacks, if any, from the nearest face that
    // has some of them.
    FcCharSet* lack = FcCharSetCreate();
    for (int c = 32; c < 256; ++c) {
        char32_t u = cp437_unicode(static_cast<unsigned char>(c));
        if (c != 127 && !(has && FcCharSetHasChar(has, u))) FcCharSetAddChar(lack, u);
    }
    if (has) FcCharSetDestroy(has);
    if (FcCharSetCount(lack) > 0) {
        find_face("DejaVu Sans Mono", fonts.fallback, [&](FcPattern* p) {
            FcChar8* file = nullptr;
            FcCharSet* cs = nullptr;
            FcPatternGetString(p, FC_FILE, 0, &file);
            return file && fonts.face.path != reinterpret_cast<char*>(file) &&
                   FcPatternGetCharSet(p, FC_CHARSET, 0, &cs) == FcResultMatch &&
                   FcCharSetIntersectCount(cs, lack) > 0;
        });
    }
    FcCharSetDestroy(lack);
    return true;
}

PdfDoc* pdf_open(const std::string& path, Paper paper, std::string& why) {
    PdfFonts fonts;
    if (!pdf_find_fonts(fonts, why)) return nullptr;
    return pdf_open_fonts(path, paper, fonts, why);
}

PdfDoc* pdf_open_fonts(const std::string& path, Paper paper, const PdfFonts& fonts,
                       std::string& why) {
    PdfDoc* d = new PdfDoc;
    d->width = paper == Paper::A4 ? 595.276 : 612;
    d->height = paper == Paper::A4 ? 841.890 : 792;
    if (!load_face(d->face[0], fonts.face, why) ||
        (!fonts.fallback.path.empty() && !load_face(d->face[1], fonts.fallback, why)) ||
        !lay_out(*d, why)) {
        delete d;
        return nullptr;
    }
    d->fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (d->fd < 0) {
        why = "cannot open printer file " + path + ": " + std::strerror(errno);
        delete d;
        return nullptr;
    }
    d->out.reserve(kOutBlock + 8192);
    d->page.reserve(8192);
    emit(*d, "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n");
    return d;
}

bool pdf_put(PdfDoc& d, const char* data, std::size_t n, int* error) {
    bool ok = true;
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(data[i]);
        switch (c) {
            case '\f':
                ok &= end_page(d);
                break;
            case '\r':
                d.col = 0;
                break;
            case '\n':
                ok &= on_sheet(d);
                ++d.row;
                break;
            case '\b':
                if (d.col > 0) --d.col;
                break;
            case '\t':
                ok &= on_sheet(d);
                d.col = d.col < kPdfColumns ? (d.col / 8 + 1) * 8 : d.col;
                if (d.col > kPdfColumns) d.col = kPdfColumns;
                break;
            default: {
                // Other control codes drive a real printer's features and
                // print nothing.
                if (c < 32 || c == 127) break;
                if (d.col >= kPdfColumns) {  // the line is full: go on below
                    d.col = 0;
                    ++d.row;
                }
                ok &= on_sheet(d);
                std::size_t room = std::size_t(kPdfColumns - d.col);
                i += print_span(d, reinterpret_cast<const unsigned char*>(data + i),
                                std::min(room, n - i)) -
                     1;
            }
        }
    }
    if (!ok && error) *error = d.error != 0 ? d.error : EIO;
    return ok;
}

bool pdf_flush(PdfDoc& d, int* error) {
    write_out(d);
    if (d.error != 0 && error) *error = d.error;
    return d.error == 0;
}

bool pdf_close(PdfDoc* d, int* error) {
    if (!d) return true;
    if (d->sheet_used || d->page_at.empty()) end_page(*d);
    write_end(*d);
    bool ok = d->error == 0;
    if (close(d->fd) != 0 && d->error == 0) {
        d->error = errno;
        ok = false;
    }
    if (!ok && error) *error = d->error != 0 ? d->error : EIO;
    delete d;
    return ok;
}

}  // namespace korval
