// The macro facility: substitution of & names, and the translation and
// running of expressions typed at run time. Each operation takes the macro
// text from the top of the value stack and leaves its result in its place.
//
// An evaluation goes through substitution, translation and running, in that
// order. Translation is complete before any step runs, so the one piece of
// working storage (the substituted text) is shared by all evaluations; the
// step list and its literals belong to the evaluation that built them, so a
// procedure called from an expression may evaluate expressions of its own.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "runtime/model.h"

namespace korval {

struct CachedTranslation;

// One text of a substitution in progress: the text, how far it has been
// copied, and the memory-variable entry it is the text of (-1 for the text
// given to substitute).
struct SubstChain {
    std::string_view text;
    std::size_t pos = 0;
    int entry = -1;
};
// Texts one inside the other: the one given and one per variable entry.
constexpr int kSubstChain = kMemvarEntries + 1;

// Working storage of the macro facility, kept in the State.
struct MacroStore {
    std::string text;  // the substituted text being translated
    // The substitution of a macro text written into a procedure, when it is
    // short (see substitute_text).
    static constexpr std::size_t kShort = 128;
    char short_text[kShort];
    // The texts of the substitution in progress (see mac_substitute).
    SubstChain chain[kSubstChain];
    // Step lists of texts translated before without a report, by text: the
    // same text always translates to the same steps, so running the kept
    // ones is running a fresh translation. Set up at the first evaluation.
    std::shared_ptr<CachedTranslation[]> cache;
    // Per macro text written into a procedure (by a number made of its
    // text, see MacroText::site), the kept translation of the short text
    // it substituted to last: the same text again runs those steps after
    // one comparison of the keys.
    static constexpr int kSites = 32;
    CachedTranslation* site[kSites] = {};
};

// A macro text written into a procedure: the text, and whether it is the
// usual kind, whose substitution is worked out when the procedure is built:
// one &, followed by a name (and maybe its period), and no other &.
struct MacroText {
    std::string_view text;
    bool simple = false;
    std::size_t amp = 0, after = 0;  // the &; where the text goes on after the name
    Name name;                       // the name after the &
    bool lone = false;               // simple, and nothing but the & and the name
    // simple, and what stands before the & and after the name (and its
    // period) is name characters only: the text is one name whenever the
    // variable's text is name characters too.
    bool name_around = false;
    Name front;    // name_around: the text before the & as the start of a name
    int site = 0;  // its inline cache: MacroStore::site
    consteval MacroText(const char* t) : MacroText(std::string_view(t)) {}  // NOLINT: as written
    consteval explicit MacroText(std::string_view t) : text(t) {
        std::uint32_t h = 2166136261u;
        for (char c : t) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
        site = int(h % MacroStore::kSites);
        std::size_t n = 0;
        for (char c : t) n += c == '&';
        while (amp < t.size() && t[amp] != '&') ++amp;
        std::size_t e = amp + 1;
        while (e < t.size() && name_char(static_cast<unsigned char>(t[e]))) ++e;
        simple = n == 1 && e > amp + 1 && name_start(static_cast<unsigned char>(t[amp + 1]));
        if (simple) name = Name(t.substr(amp + 1, e - amp - 1));
        after = e < t.size() && t[e] == '.' ? e + 1 : e;
        lone = simple && amp == 0 && after == t.size();
        name_around = simple && (amp == 0 || name_start(static_cast<unsigned char>(t[0])));
        for (std::size_t i = 0; i < t.size(); ++i)
            if ((i < amp || i >= after) && !name_char(static_cast<unsigned char>(t[i])))
                name_around = false;
        if (name_around) front = Name(t.substr(0, amp));
    }
};

// The text with each & + name of a character memory variable replaced (the
// & with the name and one period right after it), the replacement text
// substituted in turn, however deep the variables lead. Where a variable's
// name comes back inside its own replacement (directly or through other
// variables), the text would lead back to itself without end: the & and the
// name stay there as written. That, and a result longer than the longest
// character Value (cut to that length), is reported once as Macro error
// "fault", and the rest of the text is copied as written. The result is a
// character Value. A Value that is not text is reported as Macro error
// "type" and stays as it is.
void mac_substitute(State& S);

// mac_substitute and mac_evaluate (or mac_argument) of a macro text written
// into a procedure: the Value they give is pushed, as if the text had been
// pushed and the operation applied to it.
void mac_substitute_text(State& S, const MacroText& m);

// Whether the first and the last word W of the n characters at p (n at
// least the word's size; the two may overlap) hold an &: a byte of zero in a
// word XOR the &s stands exactly where an & stands.
template <class W>
inline bool words_hold_amp(const char* p, std::size_t n) {
    constexpr W kOnes = W(0x0101010101010101ULL), kAmps = W(kOnes * '&');
    W a, b;
    std::memcpy(&a, p, sizeof a);
    std::memcpy(&b, p + n - sizeof b, sizeof b);
    a ^= kAmps;
    b ^= kAmps;
    return (((a - kOnes) & ~a) | ((b - kOnes) & ~b)) & W(kOnes << 7);
}

// Whether a text holds an &. A short one is looked at without a call: from
// 4 to 16 characters as two words (of 8, or of 4 below 8 characters) that
// may overlap; below 4, a character at a time.
inline bool holds_amp(std::string_view t) {
    const std::size_t n = t.size();
    const char* p = t.data();
    if (n > 16) return std::memchr(p, '&', n) != nullptr;
    if (n >= 8) return words_hold_amp<std::uint64_t>(p, n);
    if (n >= 4) return words_hold_amp<std::uint32_t>(p, n);
    return (n > 0 && p[0] == '&') || (n > 1 && p[1] == '&') || (n > 2 && p[2] == '&');
}
void mac_evaluate_text(State& S, const MacroText& m, bool argument);

// The number a text of 1 to 9 digits and nothing else writes, as the one
// step of its translation (a numeric literal) holds it; false for any other
// text.
[[gnu::always_inline]] inline bool whole_literal(std::string_view t, std::uint32_t& x) {
    if (t.empty() || t.size() > 9) return false;
    std::uint32_t n = 0;
    for (char d : t) {
        if (d < '0' || d > '9') return false;
        n = n * 10 + std::uint32_t(d - '0');
    }
    x = n;
    return true;
}
// The display width of that literal: 10, or one more than its digits.
constexpr std::uint16_t whole_literal_width(std::size_t digits) {
    return std::uint16_t(digits + 1 < 10 ? 10 : digits + 1);
}

// Whether `front` (the start of a name, or empty) followed by the texts b
// and c is one name and nothing else (a name start, then name characters;
// at most the longest character Value), which is what a translation of that
// text reads: then `out` is that Name (upper case, its significant
// characters). (extend_name: adds the characters of `piece` to the name n,
// its hash so far h; false at one that is no name character.)
[[gnu::always_inline]] inline bool extend_name(Name& n, std::uint32_t& h, std::string_view piece) {
    for (const char ch : piece) {
        if (!name_char(static_cast<unsigned char>(ch))) return false;
        if (n.len < kNameLen) {
            const char u = (ch >= 'a' && ch <= 'z') ? char(ch - 32) : ch;
            n.s[n.len++] = u;
            h = (h ^ std::uint8_t(u)) * 16777619u;
        }
    }
    return true;
}
[[gnu::always_inline]] inline bool joined_name(const Name& front, std::string_view b,
                                               std::string_view c, Name& out) {
    const std::size_t total = std::size_t(front.len) + b.size() + c.size();
    if (total == 0 || total > kMaxText) return false;
    if (front.len == 0 &&
        !name_start(static_cast<unsigned char>(!b.empty() ? b.front() : c.front())))
        return false;
    Name n = front;
    std::uint32_t h = front.hash;
    if (!extend_name(n, h, b) || !extend_name(n, h, c)) return false;
    n.hash = h;
    out = n;
    return true;
}

// The text substituted, translated and run: the Value it gives. An empty
// text gives U without a report; a translation failure is reported and gives
// U; a Value that is not text is reported as Macro error "type" and stays.
// A name that is neither a field nor a variable is reported as Undefined and
// stands as U in its place, so the rest of the expression still runs.
void mac_evaluate(State& S);

// The kept steps of a text translated before, without a report, for
// mac_evaluate (the text as substitution leaves it): running them is running
// a fresh translation of the text. nullptr when none are kept. Nothing is
// run, and nothing translated but a text that is one name (whose steps are
// kept when first asked for: its translation can neither fail nor report);
// the answer holds until the next translation.
CachedTranslation* mac_kept(State& S, std::string_view text);

// Runs kept steps found by mac_kept, as mac_evaluate would run them for
// their text: the Value they give is pushed.
void mac_run_kept(State& S, CachedTranslation* kept);

// A value as the parts it is made of (see mac_join_parts), at most
// kJoinPieces of them, in part[1..]: part[0] is the caller's, for a text to
// go before them (they are then appended in one go). (No initial values: it
// costs nothing to set up.)
constexpr int kJoinPieces = 6;
constexpr std::size_t kJoinRoom = 128;
struct JoinedText {
    TextPart part[1 + kJoinPieces];
    std::size_t total;     // their length
    bool amp;              // whether one of them holds an &
    char room[kJoinRoom];  // where the texts of numbers and dates are written
};
// (mac_join_parts, which gives them, is in runtime/macro/join.h.)

// As mac_evaluate, but when the text is one name and nothing else (blanks
// and ignored text aside), the visible memory variable of that name is passed
// by reference (a reference argument on the stack); fields are not
// considered, and no such variable is reported as Undefined (U passed).
void mac_argument(State& S);

// An assignment target named by a text.
struct Target {
    enum Kind : std::uint8_t { None, Memvar, Field } kind = None;
    Name name;     // the memory variable, or the field
    int area = 0;  // Field: the work area
    int field = -1;
};

// Pops the text and resolves the target it names: a memory variable, or
// with '->' a field of a work area (M-> names a memory variable); anything
// after the name, the second name or the ']' is ignored. A text that does
// not begin with a name is reported as Macro error "expression", one that is
// not character as Macro error "type", a '->' field that does not exist as
// Undefined, and a subscripted name (after its subscript expression has been
// evaluated) as Type conflict in "subscript": each of these gives None.
Target mac_target(State& S);

// Assigns the top Value (popping it) to a target. Memvar: the assignment
// rules for a name (the visible variable, else a new private one). None:
// the Value is dropped. Field: the Value replaces the field of that area's
// current record (Replace field, with its reports).
void assign_target(State& S, const Target& t);

}  // namespace korval
