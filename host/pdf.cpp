#include "host/pdf.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/cp437.h"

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

constexpr double kFontSize = 12;              // points, the height of a 6 lpi line
constexpr int kRun = 512;                     // glyphs drawn in one call
constexpr std::size_t kOutBlock = 64 * 1024;  // file writes are this large

}  // namespace

struct PdfDoc {
    int fd = -1;
    int error = 0;  // errno of the first failed write, 0 when none
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    double left = 0, top = 0;  // where column 0 of line 0 starts
    double baseline = 0;       // from the top of a line to its baseline
    unsigned long glyph[256] = {};
    // The print head: row kPdfLines means the paper has moved on to the top
    // of the next sheet, which starts only when something reaches it.
    int row = 0, col = 0;
    bool sheet_used = false;  // the paper was fed or printed on since the last page ended
    long pages = 0;           // pages ended so far
    cairo_glyph_t run[kRun];  // glyphs placed on the current page, not yet drawn
    int nrun = 0;
    std::string out;  // document bytes not yet written to the file
};

namespace {

// Writes the queued document bytes to the file. After a failed write the
// rest of the document is dropped; d.error keeps the reason.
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

// Takes the bytes cairo produces for the document.
cairo_status_t take_bytes(void* closure, const unsigned char* data, unsigned int n) {
    PdfDoc& d = *static_cast<PdfDoc*>(closure);
    if (d.error != 0) return CAIRO_STATUS_WRITE_ERROR;
    d.out.append(reinterpret_cast<const char*>(data), n);
    if (d.out.size() >= kOutBlock) write_out(d);
    return d.error == 0 ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

// The monospace face fontconfig offers for "DejaVu Sans Mono" (its nearest
// monospace match when that family is missing); nullptr when there is none.
cairo_font_face_t* find_font(std::string& why) {
    FcPattern* want = FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans Mono"));
    if (!want) {
        why = "cannot look up a font for PDF output";
        return nullptr;
    }
    FcPatternAddInteger(want, FC_SPACING, FC_MONO);
    FcConfigSubstitute(nullptr, want, FcMatchPattern);
    FcDefaultSubstitute(want);
    FcResult res;
    FcPattern* found = FcFontMatch(nullptr, want, &res);
    FcPatternDestroy(want);
    FcChar8* file = nullptr;
    if (!found || FcPatternGetString(found, FC_FILE, 0, &file) != FcResultMatch) {
        if (found) FcPatternDestroy(found);
        why = "no monospace font found for PDF output (install fonts-dejavu-core)";
        return nullptr;
    }
    cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(found);
    FcPatternDestroy(found);  // the face keeps its own reference
    if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(face);
        why = "cannot load the font for PDF output";
        return nullptr;
    }
    return face;
}

// Sets the font on the page: 12 points high, narrowed or widened so that
// every character advances exactly one column; looks up a glyph for each
// byte. False when the font gives no usable glyphs.
bool set_font(PdfDoc& d, cairo_font_face_t* face) {
    cairo_font_options_t* opt = cairo_font_options_create();
    cairo_font_options_set_hint_style(opt, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(opt, CAIRO_HINT_METRICS_OFF);
    cairo_matrix_t fm, ctm;
    cairo_matrix_init_scale(&fm, kFontSize, kFontSize);
    cairo_matrix_init_identity(&ctm);
    cairo_scaled_font_t* probe = cairo_scaled_font_create(face, &fm, &ctm, opt);
    cairo_text_extents_t te;
    cairo_scaled_font_text_extents(probe, "0", &te);
    cairo_scaled_font_destroy(probe);
    if (!(te.x_advance > 0)) {
        cairo_font_options_destroy(opt);
        return false;
    }
    cairo_matrix_init_scale(&fm, kFontSize * kPdfPitch / te.x_advance, kFontSize);
    cairo_set_font_face(d.cr, face);
    cairo_set_font_matrix(d.cr, &fm);
    cairo_set_font_options(d.cr, opt);
    cairo_font_options_destroy(opt);

    cairo_scaled_font_t* sf = cairo_get_scaled_font(d.cr);
    cairo_font_extents_t fe;
    cairo_scaled_font_extents(sf, &fe);
    double h = fe.ascent + fe.descent;
    d.baseline = h > 0 ? kPdfLeading * fe.ascent / h : kPdfLeading * 0.8;
    for (int b = 0; b < 256; ++b) {
        char utf8[4];
        std::size_t len = cp437_utf8(static_cast<unsigned char>(b), utf8);
        cairo_glyph_t* gl = nullptr;
        int ng = 0;
        if (cairo_scaled_font_text_to_glyphs(sf, 0, 0, utf8, int(len), &gl, &ng, nullptr, nullptr,
                                             nullptr) == CAIRO_STATUS_SUCCESS &&
            ng == 1)
            d.glyph[b] = gl[0].index;
        cairo_glyph_free(gl);
    }
    return cairo_status(d.cr) == CAIRO_STATUS_SUCCESS;
}

void draw_run(PdfDoc& d) {
    if (d.nrun > 0) cairo_show_glyphs(d.cr, d.run, d.nrun);
    d.nrun = 0;
}

// Ends the current page and writes it out. False when the document can no
// longer be written.
bool end_page(PdfDoc& d) {
    draw_run(d);
    cairo_show_page(d.cr);
    ++d.pages;
    d.row = d.col = 0;
    d.sheet_used = false;
    write_out(d);
    return d.error == 0 && cairo_status(d.cr) == CAIRO_STATUS_SUCCESS;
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

}  // namespace

bool pdf_destination(const std::string& dest) {
    if (dest.size() < 4 || dest[0] == '|') return false;
    std::string ext = dest.substr(dest.size() - 4);
    for (char& c : ext) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return ext == ".pdf";
}

PdfDoc* pdf_open(const std::string& path, Paper paper, std::string& why) {
    cairo_font_face_t* face = find_font(why);
    if (!face) return nullptr;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        why = "cannot open printer file " + path + ": " + std::strerror(errno);
        cairo_font_face_destroy(face);
        return nullptr;
    }
    double w = paper == Paper::A4 ? 595.276 : 612;
    double h = paper == Paper::A4 ? 841.890 : 792;
    PdfDoc* d = new PdfDoc;
    d->fd = fd;
    d->left = (w - kPdfColumns * kPdfPitch) / 2;
    d->top = (h - kPdfLines * kPdfLeading) / 2;
    d->surface = cairo_pdf_surface_create_for_stream(take_bytes, d, w, h);
    cairo_pdf_surface_set_metadata(d->surface, CAIRO_PDF_METADATA_CREATOR,
                                   "korval " KORVAL_VERSION);
    d->cr = cairo_create(d->surface);
    bool ok = set_font(*d, face);
    cairo_font_face_destroy(face);
    if (!ok) {
        why = "the font for PDF output cannot be used";
        int e;
        pdf_close(d, &e);
        unlink(path.c_str());
        return nullptr;
    }
    cairo_set_source_rgb(d->cr, 0, 0, 0);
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
            default:
                // Other control codes drive a real printer's features and
                // print nothing.
                if (c < 32 || c == 127) break;
                if (d.col >= kPdfColumns) {  // the line is full: go on below
                    d.col = 0;
                    ++d.row;
                }
                ok &= on_sheet(d);
                if (c != ' ') {
                    if (d.nrun == kRun) draw_run(d);
                    d.run[d.nrun].index = d.glyph[c];
                    d.run[d.nrun].x = d.left + d.col * kPdfPitch;
                    d.run[d.nrun].y = d.top + d.row * kPdfLeading + d.baseline;
                    ++d.nrun;
                }
                ++d.col;
        }
    }
    if (!ok && error) *error = d.error != 0 ? d.error : EIO;
    return ok;
}

bool pdf_close(PdfDoc* d, int* error) {
    if (!d) return true;
    bool ok = true;
    if (d->sheet_used || d->pages == 0) ok = end_page(*d);
    cairo_destroy(d->cr);
    cairo_surface_finish(d->surface);
    ok &= cairo_surface_status(d->surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(d->surface);
    write_out(*d);
    ok &= d->error == 0;
    if (close(d->fd) != 0 && d->error == 0) {
        d->error = errno;
        ok = false;
    }
    if (!ok && error) *error = d->error != 0 ? d->error : EIO;
    delete d;
    return ok;
}

}  // namespace korval
