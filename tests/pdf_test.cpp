// The PDF printer: pages laid out from printer bytes, checked with the
// poppler tools (pdfinfo, pdftotext, pdftoppm, pdffonts).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "host/cp437.h"
#include "host/printer.h"
#include "host/truetype.h"
#include "tests/support/harness.h"

using namespace korval;

namespace {

// A temporary directory for the documents of one test.
struct TempDir {
    std::string dir;
    TempDir() {
        char tmpl[] = "/tmp/korval-pdf-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }
};

// What a command prints on standard output.
std::string run(const std::string& cmd) {
    std::string out;
    if (FILE* f = popen(cmd.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        pclose(f);
    }
    return out;
}

// Prints the bytes to a PDF at path and closes it; false when any step failed.
bool print_pdf(const std::string& path, const std::string& bytes, Paper paper = Paper::Letter) {
    Printer p;
    std::string why;
    if (!printer_open(p, path, why, paper)) {
        ADD_FAILURE() << why;
        return false;
    }
    bool ok = printer_put(p, bytes.data(), bytes.size());
    printer_close(p);
    return ok && p.error == 0;
}

// The value of one "Key: value" line of pdfinfo.
std::string info(const std::string& path, const std::string& key) {
    std::string out = run("pdfinfo '" + path + "' 2>&1");
    std::size_t at = out.find(key + ":");
    if (at == std::string::npos) return "(no " + key + " in: " + out + ")";
    std::size_t from = out.find_first_not_of(' ', at + key.size() + 1);
    return out.substr(from, out.find('\n', from) - from);
}

// Each page's text as pdftotext lays it out, trailing blank lines dropped.
std::vector<std::string> page_texts(const std::string& path) {
    std::string all = run("pdftotext -layout '" + path + "' - 2>&1");
    std::vector<std::string> pages;
    std::size_t from = 0, ff;
    while ((ff = all.find('\f', from)) != std::string::npos) {
        std::string p = all.substr(from, ff - from);
        while (!p.empty() && (p.back() == '\n' || p.back() == ' ')) p.pop_back();
        pages.push_back(p);
        from = ff + 1;
    }
    return pages;
}

// The text operators of each page, as the file holds them: what follows
// the page's placing of the grid (its first two lines), without the closing
// ET, and with the size each face is selected at left out ("/F1 Tf"), since
// it follows from the installed font's metrics.
std::vector<std::string> page_ops(const std::string& path) {
    std::string pdf = test::slurp(path);
    std::vector<std::string> pages;
    std::regex head("<</Length ([0-9]+)>>stream\n");
    for (std::sregex_iterator it(pdf.begin(), pdf.end(), head), end; it != end; ++it) {
        std::string body =
            pdf.substr(std::size_t(it->position() + it->length()), std::stoul((*it)[1].str()));
        if (!body.empty() && body.compare(0, 3, "BT\n") != 0) continue;  // not a page
        std::size_t from = body.find('\n', body.find('\n') + 1);
        std::string ops = body.empty() ? "" : body.substr(from + 1, body.size() - from - 4);
        pages.push_back(std::regex_replace(ops, std::regex("(/F[12]) [0-9.]+ Tf"), "$1 Tf"));
    }
    return pages;
}

// One word of pdftotext -bbox: its box in points from the top left corner.
struct Word {
    double x0, y0, x1, y1;
    std::string text;
};
std::vector<Word> words(const std::string& path, int page = 1) {
    std::string out = run("pdftotext -bbox -f " + std::to_string(page) + " -l " +
                          std::to_string(page) + " '" + path + "' - 2>&1");
    std::regex word(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" "
        "yMax=\"([0-9.]+)\">([^<]*)</word>");
    std::vector<Word> all;
    for (std::sregex_iterator it(out.begin(), out.end(), word), end; it != end; ++it) {
        const std::smatch& m = *it;
        all.push_back({std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), m[5]});
    }
    return all;
}

// PC characters as UTF-8 text.
std::string cp437_to_utf8(const std::string& pc) {
    std::string s;
    for (char c : pc) {
        char u[4];
        s.append(u, cp437_utf8(static_cast<unsigned char>(c), u));
    }
    return s;
}

// The file of the font fontconfig gives for a family.
std::string font_file(const std::string& family) {
    return run("fc-match -f '%{file}' '" + family + "'");
}

std::string lines(int from, int to) {
    std::string s;
    for (int i = from; i <= to; ++i)
        s += (i > from ? "\r\n" : "") + std::string("L") + std::to_string(i);
    return s;
}

}  // namespace

TEST(PdfPrinter, LettersBecomePagesWithTheirText) {
    TempDir t;
    std::string path = t.path("letters.pdf");
    // Two letters as the merge prints them: CR LF before each line, the left
    // margin in blanks, a form feed after the last line. Accented letters and
    // box characters come in the PC character set.
    std::string bytes =
        "\r\n     Dear Mr. M\x81ller,\r\n\r\n     \xc9\xcd\xcd\xbb caf\x82 \xe1\r\n"
        "     \xc8\xcd\xcd\xbc\r\n          indented\f"
        "\r\n     Dear Ms. \x90mile,\r\n     na\x8bve \xb0\xb1\xb2\xdb \xf1\xfd\xf8\f";
    ASSERT_TRUE(print_pdf(path, bytes));
    EXPECT_EQ(info(path, "Pages"), "2");
    std::vector<std::string> pages = page_texts(path);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0], "Dear Mr. Müller,\n\n╔══╗ café ß\n╚══╝\n     indented");
    EXPECT_EQ(pages[1], "Dear Ms. Émile,\nnaïve ░▒▓█ ±²°");
    // The font travels with the document, subset to what the pages use; the
    // typewriter face has every PC character, so it is the only one.
    std::string fonts = run("pdffonts '" + path + "'");
    EXPECT_NE(fonts.find("+LiberationMono "), std::string::npos) << fonts;
    EXPECT_EQ(fonts.find(" no "), std::string::npos) << fonts;
    EXPECT_EQ(std::count(fonts.begin(), fonts.end(), '\n'), 3) << fonts;
}

TEST(PdfPrinter, PageBreaks) {
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> pages;
    } cases[] = {
        {"empty stream: one blank page", "", {""}},
        {"last page without a form feed", "a\fb", {"a", "b"}},
        {"form feed at the end makes no extra page", "a\f", {"a"}},
        {"form feeds in a row give blank pages", "\f\f", {"", ""}},
        {"a line feed after the last form feed starts a page", "a\f\n", {"a", ""}},
        {"66 lines fill a page", lines(1, 70), {lines(1, 66), lines(67, 70)}},
        {"the 66th line feed moves to the next sheet; a form feed there ends it",
         lines(1, 66) + "\r\n\f",
         {lines(1, 66)}},
        {"a line past column 80 goes on below",
         std::string(80, 'x') + "yz",
         {std::string(80, 'x') + "\nyz"}},
    };
    TempDir t;
    for (Case& c : cases) {
        std::string path = t.path("breaks.pdf");
        ASSERT_TRUE(print_pdf(path, c.bytes)) << c.what;
        EXPECT_EQ(info(path, "Pages"), std::to_string(c.pages.size())) << c.what;
        std::vector<std::string> got = page_texts(path);
        for (std::string& want : c.pages) {
            std::string::size_type at;
            while ((at = want.find("\r\n")) != std::string::npos) want.replace(at, 2, "\n");
        }
        EXPECT_EQ(got, c.pages) << c.what;
    }
}

TEST(PdfPrinter, PaperSize) {
    struct Case {
        Paper paper;
        const char* info;
        int w, h;  // pixels at 72 dots per inch
    } cases[] = {
        {Paper::Letter, "612 x 792 pts (letter)", 612, 792},
        {Paper::A4, "595.276 x 841.89 pts (A4)", 595, 842},
    };
    TempDir t;
    for (const Case& c : cases) {
        std::string path = t.path("paper.pdf");
        ASSERT_TRUE(print_pdf(path, "\r\nHello\f", c.paper));
        EXPECT_EQ(info(path, "Page size"), c.info);
        // The rendered page: a PNG whose header holds width and height.
        run("pdftoppm -r 72 -png -singlefile '" + path + "' '" + t.path("page") + "'");
        std::string png = test::slurp(t.path("page.png"));
        ASSERT_GE(png.size(), 24u);
        auto be32 = [&](std::size_t at) {
            return int((unsigned char)png[at]) << 24 | int((unsigned char)png[at + 1]) << 16 |
                   int((unsigned char)png[at + 2]) << 8 | int((unsigned char)png[at + 3]);
        };
        EXPECT_NEAR(be32(16), c.w, 1);
        EXPECT_NEAR(be32(20), c.h, 1);
    }
}

TEST(PdfPrinter, PagesGoToTheFileAsTheyComplete) {
    TempDir t;
    std::string path = t.path("stream.pdf");
    Printer p;
    std::string why;
    ASSERT_TRUE(printer_open(p, path, why));
    auto size = [&] {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? long(st.st_size) : -1L;
    };
    auto put = [&](const std::string& b) { return printer_put(p, b.data(), b.size()); };
    std::string page = "\r\n" + std::string(70, 'A') + "\r\n" + std::string(70, 'B');
    ASSERT_TRUE(put(page) && printer_flush(p));
    long start = size();
    EXPECT_GT(start, 0);  // the file's header
    ASSERT_TRUE(put(page) && printer_flush(p));
    EXPECT_EQ(size(), start);  // an unfinished page stays in memory
    ASSERT_TRUE(put("\f") && printer_flush(p));
    long one = size();
    EXPECT_GT(one, start + 140);  // a flush writes the completed page
    // Without flushes, completed pages go out a block at a time: a long run
    // does not gather its pages in memory.
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(put(page + "\f"));
    EXPECT_GT(size(), one + 3 * 65536);
    EXPECT_TRUE(printer_close(p));
    EXPECT_EQ(info(path, "Pages"), "1001");
}

TEST(PdfPrinter, WriteFailureIsReported) {
    TempDir t;
    std::string path = t.path("full.pdf");
    ASSERT_EQ(symlink("/dev/full", path.c_str()), 0);
    Printer p;
    std::string why;
    ASSERT_TRUE(printer_open(p, path, why)) << why;
    std::string page = "\r\n" + std::string(4000, 'x');
    bool ok = true;
    for (int i = 0; i < 40 && ok; ++i) {
        ok = printer_put(p, page.data(), page.size()) && printer_put(p, "\f", 1);
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(p.error, ENOSPC);
    // The last page and the trailer cannot be written either: the close says so.
    EXPECT_FALSE(printer_close(p));
    EXPECT_EQ(p.error, ENOSPC);
}

// A full page, 66 lines of 80 characters with the tallest and deepest
// glyphs at its corners, on both papers: every glyph's box lies at least a
// quarter inch inside the paper, the grid is centred, and it is as large as
// the paper allows.
TEST(PdfPrinter, TheGridLiesInsideThePrintableArea) {
    std::string tall = "\x90\x80\xdb\xb3\xc5gjpqy\xb0\xb1\xb2\xba\xce";  // ÉÇ█│┼gjpqy░▒▓║╬
    std::string row;
    while (row.size() < 80) row += tall;
    row.resize(80);
    std::string bytes;
    for (int i = 0; i < kPdfLines; ++i) bytes += row + "\r\n";
    struct Case {
        Paper paper;
        double w, h;
    } cases[] = {{Paper::Letter, 612, 792}, {Paper::A4, 595.276, 841.89}};
    TempDir t;
    for (const Case& c : cases) {
        std::string path = t.path("grid.pdf");
        ASSERT_TRUE(print_pdf(path, bytes + "\f", c.paper));
        EXPECT_EQ(info(path, "Pages"), "1");
        std::vector<Word> all = words(path);
        ASSERT_EQ(all.size(), std::size_t(kPdfLines)) << "one word per line";
        double x0 = 1e9, y0 = 1e9, x1 = 0, y1 = 0;
        std::set<long> rows;
        for (const Word& w : all) {
            EXPECT_EQ(w.text, cp437_to_utf8(row));
            x0 = std::min(x0, w.x0), y0 = std::min(y0, w.y0);
            x1 = std::max(x1, w.x1), y1 = std::max(y1, w.y1);
            rows.insert(std::lround(w.y0 * 100));
        }
        EXPECT_EQ(rows.size(), std::size_t(kPdfLines));
        double left = x0, right = c.w - x1, top = y0, bottom = c.h - y1;
        EXPECT_GE(std::min({left, right, top, bottom}), kPdfMargin);
        EXPECT_NEAR(left, right, 0.1);
        EXPECT_NEAR(top, bottom, 0.1);
        // (Box drawing glyphs reach a little past their cells, so that
        // they join: the grid leaves room for that ink.)
        EXPECT_NEAR(std::min(left, top), kPdfMargin, 0.5) << "the grid fills the space it has";
    }
}

// What a page says, as the viewer reads it: runs of text placed by column
// and line (each relative to the one before), overprinting as a new run,
// strings escaped as PDF writes them.
TEST(PdfPrinter, PageText) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string ops;
    } cases[] = {
        {"a letter's line after its margin; parentheses and backslashes escaped",
         "\r\n     Dear Mr. (Smith) \\o/\r\n", "/F1 Tf\n5 -1 Td(Dear Mr. \\(Smith\\) \\\\o/)Tj\n"},
        {"blanks between words kept, blanks at the end dropped", "  a   b   \r\n",
         "/F1 Tf\n2 0 Td(a   b)Tj\n"},
        {"lines further down", "a\r\n\r\n\r\n   b\r\n c",
         "/F1 Tf\n0 0 Td(a)Tj\n3 -3 Td(b)Tj\n-2 -1 Td(c)Tj\n"},
        {"overprinting by carriage return (bold, underline)", "Bold\rBold\r\nUnder\r_____",
         "/F1 Tf\n0 0 Td(Bold)Tj\n0 0 Td(Bold)Tj\n0 -1 Td(Under)Tj\n0 0 Td(_____)Tj\n"},
        {"overprinting by backspace", "a\b_b", "/F1 Tf\n0 0 Td(a)Tj\n0 0 Td(_b)Tj\n"},
        {"a tab moves to the next multiple of 8", "ab\tc", "/F1 Tf\n0 0 Td(ab      c)Tj\n"},
        {"other control codes print nothing",
         "a\x07\x1b"
         "b\x7f"
         "c",
         "/F1 Tf\n0 0 Td(abc)Tj\n"},
        {"a line past column 80 goes on below", std::string(80, 'x') + "yz",
         "/F1 Tf\n0 0 Td(" + std::string(80, 'x') + ")Tj\n0 -1 Td(yz)Tj\n"},
        {"PC characters as their bytes", "\x81\xc9\xcd\xbb",
         "/F1 Tf\n0 0 Td(\x81\xc9\xcd\xbb)Tj\n"},
        {"a page without text", "\r\n\r\n   \r\n", ""},
    };
    TempDir t;
    for (const Case& c : cases) {
        std::string path = t.path("ops.pdf");
        ASSERT_TRUE(print_pdf(path, c.bytes)) << c.what;
        EXPECT_EQ(page_ops(path), std::vector<std::string>{c.ops}) << c.what;
    }
}

// Every PC character that prints comes back from the PDF as its Unicode
// character: the text can be searched and copied.
TEST(PdfPrinter, EveryPcCharacterIsText) {
    std::string bytes;
    for (int c = 33; c < 255; ++c)
        if (c != 127) bytes += char(c);
    TempDir t;
    std::string path = t.path("chars.pdf");
    ASSERT_TRUE(print_pdf(path, bytes));
    std::string want = cp437_to_utf8(bytes.substr(0, 80)) + "\n" +
                       cp437_to_utf8(bytes.substr(80, 80)) + "\n" +
                       cp437_to_utf8(bytes.substr(160));
    EXPECT_EQ(page_texts(path), std::vector<std::string>{want});
}

// The glyphs of a subset are the face's own: accented letters (composed of
// other glyphs) drawn from a font holding only them look exactly as when
// the font holds every PC character, where all glyphs are numbered anew.
TEST(PdfPrinter, SubsetGlyphsDrawAsTheFacesOwn) {
    std::string first = "\x82\x81\x90\x85\xa4\x8e\xc9\xdb";  // éüÉàñÄ╔█
    std::string all;
    for (int c = 33; c < 255; ++c)
        if (c != 127) all += char(c);
    TempDir t;
    std::string few = t.path("few.pdf"), many = t.path("many.pdf");
    ASSERT_TRUE(print_pdf(few, first));
    ASSERT_TRUE(print_pdf(many, first + "\r\n\r\n" + all));
    std::vector<Word> w = words(few);
    ASSERT_EQ(w.size(), 1u);
    // The first line at 100 dots per inch, as grey levels.
    auto line = [&](const std::string& path) {
        auto px = [](double pt) { return std::to_string(int(pt * 100 / 72)); };
        run("pdftoppm -r 100 -gray -singlefile -x " + px(w[0].x0 - 2) + " -y " + px(w[0].y0 - 2) +
            " -W " + px(w[0].x1 - w[0].x0 + 4) + " -H " + px(w[0].y1 - w[0].y0 + 4) + " '" + path +
            "' '" + path + "'");
        return test::slurp(path + ".pgm");
    };
    std::string a = line(few), b = line(many);
    ASSERT_GT(a.size(), 100u);
    EXPECT_TRUE(a == b) << "the glyphs of the two subsets differ";
    EXPECT_GT(std::count_if(a.begin() + 20, a.end(), [](char c) { return (unsigned char)c < 128; }),
              200)
        << "the line has ink";
}

// A face that lacks some PC characters: those come from the second face,
// the rest from the first, and the text reads as one.
TEST(PdfPrinter, TheSecondFaceSetsWhatTheFirstLacks) {
    PdfFonts fonts;
    fonts.face.path = font_file("DejaVu Serif");          // has no peseta sign
    fonts.fallback.path = font_file("DejaVu Sans Mono");  // has it
    ASSERT_NE(fonts.face.path.find("DejaVuSerif"), std::string::npos) << fonts.face.path;
    TtFont serif;
    std::string why;
    ASSERT_TRUE(tt_load(fonts.face.path, 0, serif, why)) << why;
    ASSERT_EQ(tt_glyph(serif, U'\u20a7'), 0u) << "DejaVu Serif has the peseta sign now: "
                                                 "the test needs a character it lacks";
    TempDir t;
    std::string path = t.path("two.pdf");
    PdfDoc* d = pdf_open_fonts(path, Paper::Letter, fonts, why);
    ASSERT_NE(d, nullptr) << why;
    std::string bytes = "Ptas \x9e 5\r\n\x9e";
    int err = 0;
    EXPECT_TRUE(pdf_put(*d, bytes.data(), bytes.size(), &err));
    EXPECT_TRUE(pdf_close(d, &err));
    EXPECT_EQ(page_ops(path),
              std::vector<std::string>{"/F1 Tf\n0 0 Td(Ptas)Tj\n/F2 Tf\n5 0 Td(\x9e)Tj\n"
                                       "/F1 Tf\n2 0 Td(5)Tj\n/F2 Tf\n-7 -1 Td(\x9e)Tj\n"});
    EXPECT_EQ(page_texts(path), std::vector<std::string>{"Ptas ₧ 5\n₧"});
    std::string list = run("pdffonts '" + path + "'");
    EXPECT_NE(list.find("+DejaVuSerif "), std::string::npos) << list;
    EXPECT_NE(list.find("+DejaVuSansMono "), std::string::npos) << list;
}

TEST(PdfPrinter, AFontThatCannotBeReadIsToldAndMakesNoFile) {
    struct Case {
        std::string font, says;
    } cases[] = {
        {"/nonexistent/Mono.ttf", "cannot read font /nonexistent/Mono.ttf"},
        {"/etc/passwd", "is not a TrueType outline font"},
    };
    TempDir t;
    for (const Case& c : cases) {
        PdfFonts fonts;
        fonts.face.path = c.font;
        std::string why;
        EXPECT_EQ(pdf_open_fonts(t.path("none.pdf"), Paper::Letter, fonts, why), nullptr);
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
        EXPECT_FALSE(std::filesystem::exists(t.path("none.pdf")));
    }
}

TEST(PdfPrinter, WhichDestinationsArePdf) {
    struct Case {
        const char* dest;
        bool pdf;
    } cases[] = {
        {"out.pdf", true},  {"OUT.PDF", true},       {"a/b.Pdf", true},  {".pdf", true},
        {"out.prn", false}, {"out.pdfx", false},     {"pdf", false},     {"-", false},
        {"|cat", false},    {"|cat > x.pdf", false}, {"out_pdf", false},
    };
    for (const Case& c : cases) EXPECT_EQ(pdf_destination(c.dest), c.pdf) << c.dest;
}

TEST(RawPrinter, FileGetsTheBytesUnchanged) {
    TempDir t;
    std::string path = t.path("out.prn");
    std::string bytes = "\r\n  Dear Mr. M\x81ller,\r\n\xc9\xcd\xbb\f\r\n";
    bytes += std::string(200000, '\xb0') + std::string("\0\x1a\f", 3);
    Printer p;
    std::string why;
    ASSERT_TRUE(printer_open(p, path, why));
    ASSERT_TRUE(printer_put(p, bytes.data(), bytes.size()));
    printer_close(p);
    EXPECT_EQ(test::slurp(path), bytes);
}
