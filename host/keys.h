// Decoding of keyboard bytes into PC keys, as an xterm-style terminal sends
// them. A key is a character code (1 to 255) or, for a key without a
// character, 256 plus its PC scan code (kKeyF1 ... below).
#pragma once

namespace korval {

constexpr int kScan = 256;
constexpr int kKeyEnter = 13, kKeyBackspace = 8, kKeyEscape = 27, kKeyTab = 9;
constexpr int kKeyCtrlS = 19;
constexpr int kKeyF1 = kScan + 59;       // F1..F10: scan 59..68
constexpr int kKeyShiftF1 = kScan + 84;  // 84..93
constexpr int kKeyCtrlF1 = kScan + 94;   // 94..103
constexpr int kKeyAltF1 = kScan + 104;   // 104..113
constexpr int kKeyHome = kScan + 71, kKeyUp = kScan + 72, kKeyPgUp = kScan + 73;
constexpr int kKeyLeft = kScan + 75, kKeyRight = kScan + 77, kKeyEnd = kScan + 79;
constexpr int kKeyDown = kScan + 80, kKeyPgDn = kScan + 81, kKeyIns = kScan + 82;
constexpr int kKeyDel = kScan + 83;
constexpr int kKeyCtrlLeft = kScan + 115, kKeyCtrlRight = kScan + 116;
constexpr int kKeyCtrlEnd = kScan + 117, kKeyCtrlPgDn = kScan + 118;
constexpr int kKeyCtrlHome = kScan + 119, kKeyCtrlPgUp = kScan + 132;
constexpr int kKeyAltC = kScan + 46, kKeyAltD = kScan + 32, kKeyAltS = kScan + 31;

// Alt + letter ('A'..'Z' or 'a'..'z').
int alt_letter_key(char letter);

// Decodes the key that starts buf[0..n) (n >= 1). Returns the number of bytes
// it takes and stores the key; returns 0 when the bytes so far begin a longer
// sequence of the table and `more_may_come` is true, so the caller should
// wait for more bytes. With `more_may_come` false a partial sequence is read
// as its shorter reading (a lone ESC is Escape). A carriage return decodes as
// Enter by itself; the line feed of a CR LF pair is skipped by the reader.
// With `utf8`, a valid UTF-8 sequence is one key, its PC character ('?' when
// the PC character set lacks it); the valid beginning of one waits like a
// partial escape sequence; any other byte from 0x80 up is its PC character.
int decode_key(const unsigned char* buf, int n, bool more_may_come, int& key, bool utf8 = false);

// What the keyboard reader does with the bytes it holds: take a whole key,
// or wait for the rest of a sequence.
struct KeyStep {
    int used = 0;      // bytes of the key found; 0 when there is none yet
    int key = 0;       // the key, when used > 0
    int wait_ms = -1;  // used == 0: how long to wait for more bytes (-1: without limit)
};
// Decides on buf[0..n). `open` tells whether more bytes can still come;
// `idle_ms` is how long ago the last byte came; `escape_wait_ms` is the
// longest pause inside one sequence (-1: no limit, as for a typist's bytes
// that always come in order). The first bytes of a longer sequence are
// waited for until that pause has passed; then they are read as their
// shorter reading, so a lone ESC becomes Escape and nothing is lost.
// `utf8` reads UTF-8 sequences as decode_key does.
KeyStep key_step(const unsigned char* buf, int n, bool open, long idle_ms, int escape_wait_ms,
                 bool utf8 = false);

// Key value given to a key when it is taken (INKEY, LASTKEY, line input):
// the character code, 28 for F1, -1..-39 for the other function keys, the
// PC values of the cursor keys, 256 + scan code for the rest.
int key_value(int key);

}  // namespace korval
