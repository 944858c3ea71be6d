// The PDF printer: pages laid out from printer bytes, checked with the
// poppler tools (pdfinfo, pdftotext, pdftoppm, pdffonts).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/printer.h"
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
    // The font travels with the document.
    std::string fonts = run("pdffonts '" + path + "'");
    EXPECT_NE(fonts.find("DejaVuSansMono"), std::string::npos) << fonts;
    EXPECT_EQ(fonts.find(" no "), std::string::npos) << fonts;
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

TEST(PdfPrinter, PagesAreWrittenAsTheyComplete) {
    TempDir t;
    std::string path = t.path("stream.pdf");
    Printer p;
    std::string why;
    ASSERT_TRUE(printer_open(p, path, why));
    auto size = [&] {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? long(st.st_size) : -1L;
    };
    long start = size();
    std::string page = "\r\n" + std::string(70, 'A') + "\r\n" + std::string(70, 'B');
    ASSERT_TRUE(printer_put(p, page.data(), page.size()));
    EXPECT_EQ(size(), start);  // an unfinished page stays in memory
    ASSERT_TRUE(printer_put(p, "\f", 1));
    long one = size();
    EXPECT_GT(one, start);
    ASSERT_TRUE(printer_put(p, page.data(), page.size()));
    ASSERT_TRUE(printer_put(p, "\f", 1));
    EXPECT_GT(size(), one);
    printer_close(p);
    EXPECT_EQ(info(path, "Pages"), "2");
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
