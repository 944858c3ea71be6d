// What a scan of a text for its macros finds, kept with the text: so that a
// text put through the same substitution again and again (a letter line,
// for every record) is scanned once.
#pragma once

#include <cstdint>

#include "runtime/macro/program.h"
#include "runtime/model.h"

namespace korval {

// The &s of a text recorded, at most this many; the texts kept at once
// (enough for the lines of a long letter, two for each place a text may
// stand at, so that few of them take each other's place).
constexpr int kScanMacros = 8;
constexpr int kScannedTexts = 256;

// One text scanned. The text is held (a reference to its storage), so that
// its characters stay as they are for as long as it is kept here: a text
// with the same characters (the same place in the same storage, the same
// length) is the same text.
struct ScannedText {
    SharedText text;
    std::uint32_t trimmed = 0;  // its length without trailing blanks
    // The &s of the trimmed text in order: where each stands, and the first
    // blank after it (or the trimmed length, for none); `all`: no other &
    // follows the ones recorded.
    int count = 0;
    bool all = false;
    std::uint32_t amp[kScanMacros], blank[kScanMacros];
    // For the word after each &: the translation kept for it when it was
    // last looked up (valid while that slot has not been written since:
    // its count of writes then), and whether those steps read one of the
    // names of the scanner's own (valid for the field index `fields` of
    // work area `area`, where a name may be a field instead; area -1: not
    // looked at yet).
    CachedTranslation* kept[kScanMacros];
    std::uint64_t writes[kScanMacros];
    std::uint64_t fields[kScanMacros];
    int area[kScanMacros];
    bool reads[kScanMacros];
    // (For the same: whether their value may be read as the parts it is made
    // of, as the scanner reads them.)
    bool joins[kScanMacros];
    // (For the same work area and fields: whether they read any memory
    // variable at all.)
    bool vars[kScanMacros];
    // (For the same: whether one of the names their value is joined from is
    // a field of another type than the part reads, so that it is never read
    // as its parts; set where that was found.)
    bool never_parts[kScanMacros];
    // Bit i: the value of the word after & number i was not read as the
    // parts it is made of the last time it was looked at (its steps are of
    // another form, see their caller or read one of the scanner's names, a
    // name read otherwise, or the parts held an &). The scanner tries to put
    // a whole line together in one go only where none is set: a word's bit
    // is set where the line in one go fails at it and cleared where its
    // value is read as its parts. (Bit kScanMacros: never, for a line
    // whose &s are not all recorded or that is too long.)
    std::uint32_t unjoined = 0;
    // (The first of two slots for the same places: whether it was taken or
    // found last.)
    bool newer = false;
};

struct ScannedTexts {
    ScannedText slot[kScannedTexts];
};

}  // namespace korval
