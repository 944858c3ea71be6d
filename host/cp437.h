// The PC character set (code page 437) as Unicode: every byte a printer or
// the screen receives is one of its 256 characters.
#pragma once

#include <cstddef>
#include <string>

namespace korval {

// The character set of the text a person reads and writes around korval
// (--charset): inside, korval always works in the PC character set.
enum class Charset : unsigned char { Cp437, Utf8 };

// The Unicode character that the PC shows for byte b. The control range
// 1..31 and 127 give their screen glyphs (smileys, arrows, the house); 0
// gives a blank.
char32_t cp437_unicode(unsigned char b);
// Writes the UTF-8 form of cp437_unicode(b) into out (at most 3 bytes, no
// terminator) and returns its length.
std::size_t cp437_utf8(unsigned char b, char out[4]);

// Text for the world outside (--charset utf-8): byte b as the UTF-8 bytes of
// its character, except the control bytes 0x00..0x1F and 0x7F, which pass
// unchanged so that carriage returns, line feeds and form feeds stay what
// they are. Writes at most 3 bytes into out and returns their number.
std::size_t cp437_text_utf8(unsigned char b, char out[4]);

// The same for a block: the n bytes at p, each as cp437_text_utf8 gives it,
// appended to out.
void cp437_text_utf8_append(const char* p, std::size_t n, std::string& out);

// The PC character for a Unicode character: its byte, or -1 when the PC
// character set lacks it. The characters below 0x80 are their own bytes
// (the screen glyphs of the control bytes are not taken back).
int unicode_cp437(char32_t c);

// Reading UTF-8 text: what the n bytes at p (n >= 1) begin with.
// - a valid sequence of two to four bytes: its length, with its character
//   in c;
// - the valid beginning of such a sequence that the n bytes cut short: 0
//   (more bytes are needed to tell);
// - anything else (a byte below 0x80, or bytes that are not UTF-8): -1; the
//   first byte is then taken as a PC character as it stands.
int utf8_sequence(const unsigned char* p, std::size_t n, char32_t& c);

// Whether the n bytes at p are valid UTF-8 holding at least one character
// of two or more bytes (a text that probably came from a UTF-8 editor).
bool looks_utf8(const unsigned char* p, std::size_t n);

}  // namespace korval
