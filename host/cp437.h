// The PC character set (code page 437) as Unicode: every byte a printer or
// the screen receives is one of its 256 characters.
#pragma once

#include <cstddef>

namespace korval {

// The Unicode character that the PC shows for byte b. The control range
// 1..31 and 127 give their screen glyphs (smileys, arrows, the house); 0
// gives a blank.
char32_t cp437_unicode(unsigned char b);
// Writes the UTF-8 form of cp437_unicode(b) into out (at most 3 bytes, no
// terminator) and returns its length.
std::size_t cp437_utf8(unsigned char b, char out[4]);

}  // namespace korval
