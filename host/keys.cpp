/*
 * Turns raw input bytes, plain characters, UTF-8 text and terminal escape sequences alike, into
 * key codes, one key per call. key_step decides from the idle time whether an unfinished sequence
 * may still grow, then decode_key classifies the first byte and hands bracketed sequences to
 * decode_csi, which picks the code through cursor_key or function_key. Nothing is remembered
 * between calls: the caller keeps the buffer, drops the bytes reported as used, and calls again
 * with more input when that count is 0. key_value is a separate, later step that maps a finished
 * key code to a small number.
 */
#include "host/keys.h"

#include "host/cp437.h"

namespace korval {

// The table is indexed by letter, so the argument must be an ASCII letter of either case; anything
// else would index outside it. For example 'a' folds to 'A', index 0, and gives kScan + 30.
int alt_letter_key(char letter) {
    static const unsigned char scan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                           49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
    if (letter >= 'a' && letter <= 'z') letter = char(letter - 32);
    return kScan + scan[letter - 'A'];
}

namespace {

bool is_letter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The modifier parameter of a CSI sequence: 1 + bits (1 Shift, 2 Alt, 4 Ctrl).
enum Mod { kPlain, kShift, kAlt, kCtrl };
// When several bits are set, Ctrl wins over Alt and Alt over Shift: parameter 6 is bits 5, Ctrl
// with Shift, and counts as Ctrl. An empty parameter reads as 0 and means no modifier.
Mod modifier(int param) {
    if (param <= 1) return kPlain;
    int bits = param - 1;
    if (bits & 4) return kCtrl;
    if (bits & 2) return kAlt;
    if (bits & 1) return kShift;
    return kPlain;
}

// Relies on the ten codes of each group being consecutive from its F1.
int function_key(int n, Mod m) {  // n = 1..10
    switch (m) {
        case kShift:
            return kKeyShiftF1 + n - 1;
        case kCtrl:
            return kKeyCtrlF1 + n - 1;
        case kAlt:
            return kKeyAltF1 + n - 1;
        default:
            return kKeyF1 + n - 1;
    }
}

// Cursor and editing keys with a modifier; Shift leaves them as they are.
int cursor_key(int base, Mod m) {
    struct Row {
        int base, ctrl, alt;
    };
    static const Row rows[] = {
        {kKeyHome, kKeyCtrlHome, kScan + 151},   {kKeyUp, kScan + 141, kScan + 152},
        {kKeyPgUp, kKeyCtrlPgUp, kScan + 153},   {kKeyLeft, kKeyCtrlLeft, kScan + 155},
        {kKeyRight, kKeyCtrlRight, kScan + 157}, {kKeyEnd, kKeyCtrlEnd, kScan + 159},
        {kKeyDown, kScan + 145, kScan + 160},    {kKeyPgDn, kKeyCtrlPgDn, kScan + 161},
        {kKeyIns, kScan + 146, kScan + 162},     {kKeyDel, kScan + 147, kScan + 163},
    };
    for (const Row& r : rows)
        if (r.base == base) return m == kCtrl ? r.ctrl : m == kAlt ? r.alt : base;
    return base;
}

// ESC [ ... : returns bytes used, 0 for "wait for more", -1 when it is not a
// sequence of the table.
int decode_csi(const unsigned char* b, int n, bool more, int& key) {
    // np counts the parameters begun, and i starts past the ESC and the bracket, so i + 1 later
    // covers the whole sequence.
    int p[2] = {0, 0}, np = 0, i = 2;
    bool digits = false;
    for (; i < n; ++i) {
        unsigned char c = b[i];
        if (c >= '0' && c <= '9') {
            if (np == 0) np = 1;
            // Digits are ignored once the value reaches 1000, so it stays at 9999 or below and a
            // long run of digits cannot overflow.
            if (p[np - 1] < 1000) p[np - 1] = p[np - 1] * 10 + (c - '0');
            digits = true;
        } else if (c == ';') {
            if (np == 0) np = 1;
            if (np == 2) return -1;
            ++np;
        } else
            break;
    }
    // The input ended before a final byte.
    if (i == n) return more ? 0 : -1;
    unsigned char fin = b[i];
    int used = i + 1;
    Mod m = np == 2 ? modifier(p[1]) : kPlain;
    // A modified letter form must begin with 1: ESC [ 1 ; 5 A is Ctrl with the up key, while ESC [
    // 2 ; 5 A is refused.
    if (np == 2 && p[0] != 1 && fin != '~') return -1;
    switch (fin) {
        case 'A':
            key = cursor_key(kKeyUp, m);
            return used;
        case 'B':
            key = cursor_key(kKeyDown, m);
            return used;
        case 'C':
            key = cursor_key(kKeyRight, m);
            return used;
        case 'D':
            key = cursor_key(kKeyLeft, m);
            return used;
        case 'H':
            key = cursor_key(kKeyHome, m);
            return used;
        case 'F':
            key = cursor_key(kKeyEnd, m);
            return used;
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
            if (np != 2) return -1;  // only the modified form ESC [ 1 ; m P
            key = function_key(fin - 'P' + 1, m);
            return used;
        case '~': {
            if (!digits) return -1;
            switch (p[0]) {
                case 1:
                    key = cursor_key(kKeyHome, m);
                    return used;
                case 2:
                    key = cursor_key(kKeyIns, m);
                    return used;
                case 3:
                    key = cursor_key(kKeyDel, m);
                    return used;
                case 4:
                    key = cursor_key(kKeyEnd, m);
                    return used;
                case 5:
                    key = cursor_key(kKeyPgUp, m);
                    return used;
                case 6:
                    key = cursor_key(kKeyPgDn, m);
                    return used;
                case 15:
                    key = function_key(5, m);
                    return used;
                case 17:
                    key = function_key(6, m);
                    return used;
                case 18:
                    key = function_key(7, m);
                    return used;
                case 19:
                    key = function_key(8, m);
                    return used;
                case 20:
                    key = function_key(9, m);
                    return used;
                case 21:
                    key = function_key(10, m);
                    return used;
                default:
                    return -1;
            }
        }
        default:
            return -1;
    }
}

}  // namespace

// Needs n of at least 1. Returns the bytes used, or 0 only while more is true, so a call with more
// false always makes progress. On 0, key may already have been overwritten and means nothing.
int decode_key(const unsigned char* b, int n, bool more, int& key, bool utf8) {
    unsigned char c = b[0];
    if (c >= 0x80 && utf8) {
        char32_t u;
        const int k = utf8_sequence(b, std::size_t(n), u);
        if (k > 0) {
            // A character the PC set lacks becomes one '?', with its whole sequence consumed.
            const int pc = unicode_cp437(u);
            key = pc >= 0 ? pc : '?';
            return k;
        }
        if (k == 0 && more) return 0;
        key = c;  // not UTF-8 (or cut short for good): the PC character
        return 1;
    }
    if (c != 27) {
        // Both bytes give Enter, so the caller has to drop the line feed of a CR LF pair or one
        // press would count twice.
        if (c == 0x0D || c == 0x0A)
            key = kKeyEnter;
        else if (c == 0x7F || c == 0x08)
            key = kKeyBackspace;
        else if (c == 0)
            key = kScan + 3;  // Ctrl+@ has no character: scan code 3
        else
            key = c;
        return 1;
    }
    key = kKeyEscape;
    if (n < 2) return more ? 0 : 1;
    unsigned char c1 = b[1];
    // Tested before the general letter case, since ESC O may open a function key as well as be
    // Alt+O. When it is Alt+O, a third byte stays in the buffer as the next key.
    if (c1 == 'O') {
        if (n < 3) return more ? 0 : (key = alt_letter_key('O'), 2);
        unsigned char c2 = b[2];
        if (c2 >= 'P' && c2 <= 'S') {
            key = function_key(c2 - 'P' + 1, kPlain);
            return 3;
        }
        key = alt_letter_key('O');
        return 2;
    }
    if (c1 == '[') {
        int r = decode_csi(b, n, more, key);
        if (r == 0) return 0;
        if (r > 0) return r;
        // Only the Escape is consumed; the bracket and what follows are decoded as keys of their
        // own on later calls.
        key = kKeyEscape;
        return 1;
    }
    if (is_letter(c1)) {
        key = alt_letter_key(char(c1));
        return 2;
    }
    return 1;
}

KeyStep key_step(const unsigned char* buf, int n, bool open, long idle_ms, int escape_wait_ms,
                 bool utf8) {
    KeyStep st;
    if (n <= 0) return st;
    // With a wait of 30 ms, a lone ESC idle for 10 ms gives used 0 and wait_ms 20; at 30 ms it is
    // taken as Escape. A negative wait never expires, but open false still forces a decision.
    bool more = open && (escape_wait_ms < 0 || idle_ms < escape_wait_ms);
    st.used = decode_key(buf, n, more, st.key, utf8);
    if (st.used == 0) st.wait_ms = escape_wait_ms < 0 ? -1 : int(escape_wait_ms - idle_ms);
    return st;
}

int key_value(int key) {
    if (key < kScan) return key;
    int sc = key - kScan;
    // The first function key is the exception, giving 28; scan codes 60 to 68 give -1 to -9, and
    // the next three groups continue with -10 to -19, -20 to -29 and -30 to -39.
    if (sc >= 59 && sc <= 68) return sc == 59 ? 28 : -(sc - 59);
    if (sc >= 84 && sc <= 93) return -(sc - 84 + 10);
    if (sc >= 94 && sc <= 103) return -(sc - 94 + 20);
    if (sc >= 104 && sc <= 113) return -(sc - 104 + 30);
    // These results share the range of control characters, so Home and a typed byte 1 can no
    // longer be told apart afterwards.
    switch (key) {
        case kKeyHome:
            return 1;
        case kKeyEnd:
            return 6;
        case kKeyUp:
            return 5;
        case kKeyDown:
            return 24;
        case kKeyLeft:
            return 19;
        case kKeyRight:
            return 4;
        case kKeyPgUp:
            return 18;
        case kKeyPgDn:
            return 3;
        case kKeyIns:
            return 22;
        case kKeyDel:
            return 7;
        case kKeyCtrlLeft:
            return 26;
        case kKeyCtrlRight:
            return 2;
        case kKeyCtrlHome:
            return 29;
        case kKeyCtrlEnd:
            return 23;
        case kKeyCtrlPgUp:
            return 31;
        case kKeyCtrlPgDn:
            return 30;
        default:
            // A key without an entry keeps its full code, kScan included.
            return key;
    }
}

}  // namespace korval
