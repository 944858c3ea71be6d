// A printer that makes a PDF: the printer byte stream is laid out on pages as
// continuous paper would take it (form feed to the next page, 66 lines a page,
// carriage return to column 0, line feed to the next line) and set in an
// embedded monospace font at 10 characters per inch and 6 lines per inch.
// Each page is written to the file as soon as it is complete.
#pragma once

#include <cstddef>
#include <string>

namespace korval {

enum class Paper { Letter, A4 };

// Page geometry of the character grid, in points.
constexpr int kPdfColumns = 80;
constexpr int kPdfLines = 66;
constexpr double kPdfPitch = 72.0 / 10;   // 10 characters per inch
constexpr double kPdfLeading = 72.0 / 6;  // 6 lines per inch

struct PdfDoc;  // the open document; its parts live in host/pdf.cpp

// True when a printer destination names a PDF file (a path ending in ".pdf"
// in any letter case; not "-" and not a "|COMMAND").
bool pdf_destination(const std::string& dest);
// Finds the font, creates (or empties) the file at path and starts the
// document. On failure returns nullptr, puts a one-line reason in `why`, and
// has created no file when the font was the trouble.
PdfDoc* pdf_open(const std::string& path, Paper paper, std::string& why);
// Lays out printer bytes. False when writing a completed page failed; *error
// then holds the errno.
bool pdf_put(PdfDoc& d, const char* data, std::size_t n, int* error);
// Ends the last page (if bytes came after the last form feed, or if no page
// was made at all, so the file always has at least one page), writes the end
// of the document, closes the file and frees d. False when a write failed.
bool pdf_close(PdfDoc* d, int* error);

}  // namespace korval
