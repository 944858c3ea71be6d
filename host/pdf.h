// A printer that makes a PDF: the printer byte stream is laid out on pages
// as a typewriter takes it (80 columns and 66 lines to a page, a form feed to
// the next page, carriage return to column 0, line feed to the next line, a
// line past column 80 going on below) and set in a monospaced face, with a
// second face for the PC characters the first one lacks. The text stays
// text: a viewer finds and copies it as the Unicode characters of the PC
// character set. Pages are written to the file as they complete.
#pragma once

#include <cstddef>
#include <string>

namespace korval {

enum class Paper { Letter, A4 };

// The character grid of a page.
constexpr int kPdfColumns = 80;
constexpr int kPdfLines = 66;
// Nothing is set nearer than this to an edge of the paper (points): a
// quarter of an inch, inside what every printer can print.
constexpr double kPdfMargin = 18;

// A font file and the face in it (a collection holds several).
struct PdfFontFile {
    std::string path;
    int index = 0;
};
// The faces of a document: `face` sets the text; `fallback` (path empty
// when there is none) sets the PC characters that `face` has no glyph for.
struct PdfFonts {
    PdfFontFile face, fallback;
};

struct PdfDoc;  // the open document; its parts live in host/pdf.cpp

// True when a printer destination names a PDF file (a path ending in ".pdf"
// in any letter case; not "-" and not a "|COMMAND").
bool pdf_destination(const std::string& dest);
// Finds the installed faces: Liberation Mono (or the nearest monospaced
// TrueType face), and for the PC characters it lacks, DejaVu Sans Mono (or
// the nearest TrueType face that has them). False, with a one-line reason
// in `why`, when there is no monospaced TrueType face at all.
bool pdf_find_fonts(PdfFonts& fonts, std::string& why);
// Finds the faces, creates (or empties) the file at path and starts the
// document. On failure returns nullptr, puts a one-line reason in `why`, and
// has created no file when the fonts were the trouble.
PdfDoc* pdf_open(const std::string& path, Paper paper, std::string& why);
// pdf_open with the faces given.
PdfDoc* pdf_open_fonts(const std::string& path, Paper paper, const PdfFonts& fonts,
                       std::string& why);
// Lays out printer bytes. False when writing completed pages failed; *error
// then holds the errno.
bool pdf_put(PdfDoc& d, const char* data, std::size_t n, int* error);
// Writes the pages completed so far to the file (the page being printed
// stays in memory until it is complete). False when a write failed.
bool pdf_flush(PdfDoc& d, int* error);
// Ends the last page (if bytes came after the last form feed, or if no page
// was made at all, so the file always has at least one page), writes the
// fonts and the end of the document, closes the file and frees d. False
// when a write failed.
bool pdf_close(PdfDoc* d, int* error);

}  // namespace korval
