// The text of a character Value: storage shared by its copies and copied
// only when one of them changes.
//
// A Value behaves as an independent copy (reading a variable and changing
// the variable later leaves the Value read as it was), but copying its text
// costs nothing: a copy takes a reference to the same storage, and a change
// to a text whose storage is shared first gives it storage of its own. A
// text may also be a part of a shared storage, so taking the front or the
// back of a text (SUBSTR, TRIM, LTRIM) copies nothing either. Short texts
// live in the Value itself and need no storage at all.
//
// The operations are those of std::string that the system uses, with the
// same meaning; a text is read as a std::string_view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace korval {

// Storage of long texts, in one allocation: the number of texts using it,
// how many characters it has room for, and where the characters of its
// texts end (no text uses those from there on, so a text that ends there
// can grow in place even while it shares the storage), then the characters.
struct TextStore {
    std::uint32_t refs;
    std::uint32_t room;
    std::uint32_t used;
};
// The characters of a storage, right after it.
inline char* chars_of(TextStore* t) noexcept {
    return reinterpret_cast<char*>(t + 1);
}

// Characters read where they lie: where they begin, how many. (No initial
// values: an array of them costs nothing to set up.)
struct TextPart {
    const char* p;
    std::size_t n;
};

struct SharedText {
    static constexpr std::size_t npos = std::string::npos;
    // Texts of at most this many characters are kept in the Value itself.
    static constexpr std::uint32_t kSmall = 16;

    SharedText() noexcept {}
    SharedText(const SharedText& o) { copy_from(o); }
    SharedText(SharedText&& o) noexcept { take(o); }
    explicit SharedText(std::string_view s) { assign(s.data(), s.size()); }
    ~SharedText() {
        if (store_) release();
    }
    SharedText& operator=(const SharedText& o);
    SharedText& operator=(SharedText&& o) noexcept {
        if (this != std::addressof(o)) {
            if (store_) release();
            take(o);
        }
        return *this;
    }
    SharedText& operator=(std::string_view s) { return assign(s.data(), s.size()); }
    SharedText& operator=(const char* s) { return assign(s, std::strlen(s)); }
    SharedText& operator=(const std::string& s) { return assign(s.data(), s.size()); }

    // ---- reading
    [[gnu::always_inline]] std::size_t size() const noexcept { return n_; }
    std::size_t length() const noexcept { return size(); }
    bool empty() const noexcept { return size() == 0; }
    [[gnu::always_inline]] const char* data() const noexcept {
        return store_ ? chars_of(store_) + off_ : small_;
    }
    std::string_view view() const noexcept { return std::string_view(data(), size()); }
    operator std::string_view() const noexcept { return view(); }  // NOLINT: as std::string
    const char& operator[](std::size_t i) const noexcept { return data()[i]; }
    const char& back() const noexcept { return data()[size() - 1]; }
    const char& front() const noexcept { return data()[0]; }
    const char* begin() const noexcept { return data(); }
    const char* end() const noexcept { return data() + size(); }
    // What the text can grow to without new storage.
    [[gnu::always_inline]] std::size_t capacity() const noexcept {
        if (!store_) return kSmall;
        if (store_->refs != 1) return size();
        return store_->room - off_;
    }
    // Whether the text's storage is its own (not shared with another text).
    bool owns_storage() const noexcept { return !store_ || store_->refs == 1; }
    // A number that tells short texts apart, read in one go: its length and
    // the first four characters of a text kept in the Value (what follows a
    // shorter text there is part of it too, so the same text may give
    // another number). Two texts of at most four characters with the same
    // key are the same text; a longer text's key has a length above four.
    // False for a text in storage, which has no key.
    [[gnu::always_inline]] bool short_key(std::uint64_t& k) const noexcept {
        static_assert(offsetof(SharedText, n_) == kKeyAt &&
                      offsetof(SharedText, small_) == kKeyAt + sizeof(std::uint32_t));
        if (store_) return false;
        k = small_key();
        return true;
    }
    // The same for a text known to be kept in the Value (no storage).
    [[gnu::always_inline]] std::uint64_t small_key() const noexcept {
        std::uint64_t k;
        std::memcpy(&k, reinterpret_cast<const char*>(this) + kKeyAt, sizeof k);
        return k;
    }

    std::size_t find(char c, std::size_t pos = 0) const noexcept { return view().find(c, pos); }
    std::size_t find(std::string_view s, std::size_t pos = 0) const noexcept {
        return view().find(s, pos);
    }
    std::size_t rfind(char c, std::size_t pos = npos) const noexcept {
        return view().rfind(c, pos);
    }
    std::size_t find_first_of(std::string_view s, std::size_t pos = 0) const noexcept {
        return view().find_first_of(s, pos);
    }
    std::size_t find_first_not_of(char c, std::size_t pos = 0) const noexcept {
        return view().find_first_not_of(c, pos);
    }
    std::size_t find_first_not_of(std::string_view s, std::size_t pos = 0) const noexcept {
        return view().find_first_not_of(s, pos);
    }
    std::size_t find_last_not_of(char c, std::size_t pos = npos) const noexcept {
        return view().find_last_not_of(c, pos);
    }
    int compare(std::string_view s) const noexcept { return view().compare(s); }
    bool starts_with(std::string_view s) const noexcept { return view().starts_with(s); }
    // A copy of characters pos.. (at most n of them), as std::string gives it.
    std::string substr(std::size_t pos = 0, std::size_t n = npos) const {
        return std::string(view().substr(pos, n));
    }

    // ---- changing
    SharedText& assign(const char* p, std::size_t n);
    // The same, where p has at least kSmall characters to read (a buffer
    // of the caller's): a short text into a text without storage is taken
    // without a call.
    [[gnu::always_inline]] SharedText& assign_from_buffer(const char* p, std::size_t n) {
        if (n <= kSmall) {
            if (!store_) {
                std::memcpy(small_, p, kSmall);
                n_ = std::uint32_t(n);
                return *this;
            }
            // Storage of our own (never shorter than kSmall) is kept.
            if (store_->refs == 1) {
                std::memmove(chars_of(store_), p, kSmall);
                off_ = 0;
                n_ = std::uint32_t(n);
                store_->used = n_;
                return *this;
            }
        }
        return assign(p, n);
    }
    SharedText& assign(std::string_view s) { return assign(s.data(), s.size()); }
    SharedText& assign(const SharedText& o) { return *this = o; }
    // The same for a short text (n at most kSmall) that is no part of this
    // one, such as a constant's: kept in the Value, or in storage of our
    // own (never shorter than kSmall), without a call. (Where n is known
    // where this is written out, the characters go across in a few moves.)
    [[gnu::always_inline]] SharedText& assign_short(const char* p, std::size_t n) {
        if (!store_) {
            if (n) std::memcpy(small_, p, n);
            n_ = std::uint32_t(n);
            return *this;
        }
        if (store_->refs == 1) {
            if (n) std::memcpy(chars_of(store_), p, n);
            off_ = 0;
            n_ = std::uint32_t(n);
            store_->used = n_;
            return *this;
        }
        return assign(p, n);
    }
    // The kSmall characters the Value keeps a text without storage in (the
    // text is the first size() of them; the others are not part of it, and
    // may never have been written); nullptr for a text in storage.
    [[gnu::always_inline]] const char* small_chars() const noexcept {
        return store_ ? nullptr : small_;
    }
    // Makes the text n characters (at most kSmall) kept in the Value, which
    // the caller writes at the place answered (kSmall of them may be
    // written); nullptr, with nothing changed, for a text in storage or a
    // longer n.
    [[gnu::always_inline]] char* short_room(std::size_t n) noexcept {
        if (store_ || n > kSmall) return nullptr;
        n_ = std::uint32_t(n);
        return small_;
    }
    // Characters pos.. of o (at most n of them): a long part shares o's
    // storage, nothing is copied.
    [[gnu::always_inline]] SharedText& assign(const SharedText& o, std::size_t pos,
                                              std::size_t n = npos) {
        const std::size_t size = o.size();
        if (pos > size) pos = size;
        if (n > size - pos) n = size - pos;
        if (n <= kSmall || !o.store_ || this == std::addressof(o)) return assign(o.data() + pos, n);
        if (store_ != o.store_) {  // (a part of the same storage keeps its count)
            ++o.store_->refs;
            if (store_) release();
            store_ = o.store_;
        }
        off_ = std::uint32_t(o.off_ + pos);
        n_ = std::uint32_t(n);
        return *this;
    }
    SharedText& assign(std::string_view s, std::size_t pos, std::size_t n = npos) {
        return assign(s.substr(pos, n));
    }
    SharedText& assign(std::size_t n, char c);
    [[gnu::always_inline]] SharedText& append(const char* p, std::size_t n) {
        // Storage of our own with room, or storage whose texts all end
        // where this one does: appended in place after the text's end (p
        // may lie inside the text, which ends where this begins; no text
        // uses the characters after it).
        if (store_ && (store_->refs == 1 || off_ + n_ == store_->used) &&
            off_ + n_ + n <= store_->room) {
            copy_chars(chars_of(store_) + off_ + n_, p, n);
            n_ += std::uint32_t(n);
            store_->used = off_ + n_;
            return *this;
        }
        if (!store_ && n_ + n <= kSmall) {
            if (n != 0) std::memmove(small_ + n_, p, n);
            n_ += std::uint32_t(n);
            return *this;
        }
        return append_slow(p, n);
    }
    // Makes room for m characters to be appended without new storage where
    // the storage is the text's own and only its dead front (the characters
    // before the text) keeps them from fitting: the text is moved to the
    // front of it. The text reads the same; otherwise nothing changes.
    [[gnu::always_inline]] void room_after(std::size_t m) noexcept {
        if (store_ && store_->refs == 1 && off_ + n_ + m > store_->room) [[unlikely]]
            take_back_front(m);
    }
    // Appends parts[0], parts[1], ... parts[count - 1] in turn, the text
    // reading as those appends would leave it; m is their total length.
    // Where the text has the room for all of them after its end (as for
    // append), they are copied there in one go, a short part without a
    // call; otherwise they are appended one by one.
    [[gnu::always_inline]] SharedText& append_parts(const TextPart* parts, int count,
                                                    std::size_t m) {
        if (store_ && (store_->refs == 1 || off_ + n_ == store_->used) &&
            off_ + n_ + m <= store_->room) {
            char* d = chars_of(store_) + off_ + n_;
            for (int k = 0; k < count; ++k) {
                copy_chars(d, parts[k].p, parts[k].n);
                d += parts[k].n;
            }
            n_ += std::uint32_t(m);
            store_->used = off_ + n_;
            return *this;
        }
        for (int k = 0; k < count; ++k) append(parts[k].p, parts[k].n);
        return *this;
    }
    SharedText& append(std::string_view s) { return append(s.data(), s.size()); }
    SharedText& append(std::string_view s, std::size_t pos, std::size_t n = npos) {
        return append(s.substr(pos, n));
    }
    SharedText& append(std::size_t n, char c);
    SharedText& operator+=(std::string_view s) { return append(s.data(), s.size()); }
    SharedText& operator+=(char c) { return append(&c, 1); }
    void push_back(char c) { append(&c, 1); }
    void clear() noexcept;
    // Shorter: nothing is copied. Longer: filled with c.
    [[gnu::always_inline]] void resize(std::size_t n, char c = '\0') {
        if (n <= n_ && (!store_ || store_->refs == 1)) {
            n_ = std::uint32_t(n);
            return;
        }
        resize_slow(n, c);
    }
    void reserve(std::size_t n);
    // Removing the front or the back copies nothing (the front of a short
    // text: its few characters moved down, without a call).
    [[gnu::always_inline]] SharedText& erase(std::size_t pos = 0, std::size_t n = npos) {
        if (pos == 0 && n < n_) {
            if (!store_) {
                // (All of small_ moved down by n, through a buffer twice
                // its size: copies of a fixed length.)
                char moved[2 * kSmall] = {};
                std::memcpy(moved, small_, kSmall);
                std::memcpy(small_, moved + (n & (kSmall - 1)), kSmall);  // (n < n_ <= kSmall)
                n_ -= std::uint32_t(n);
                return *this;
            }
            // A part of the storage either way; a short part of a shared
            // storage moves into the Value (erase_slow).
            if (store_->refs == 1 || n_ - n > kSmall) {
                off_ += std::uint32_t(n);
                n_ -= std::uint32_t(n);
                return *this;
            }
        }
        return erase_slow(pos, n);
    }
    SharedText& insert(std::size_t pos, std::string_view s) { return replace(pos, 0, s); }
    SharedText& replace(std::size_t pos, std::size_t n, std::string_view s);
    void swap(SharedText& o) noexcept {
        std::swap(store_, o.store_);
        std::swap(off_, o.off_);
        std::swap(n_, o.n_);
        char t[kSmall];
        std::memcpy(t, small_, kSmall);
        std::memcpy(small_, o.small_, kSmall);
        std::memcpy(o.small_, t, kSmall);
    }

    // Writable characters: the text gets storage of its own first.
    char* data() { return writable(); }
    char& operator[](std::size_t i) { return writable()[i]; }
    char& back() { return writable()[size() - 1]; }
    char* begin() { return writable(); }
    char* end() { return writable() + size(); }

  private:
    // n characters from s to d, as memcpy copies them: up to 16 by loads of
    // a fixed size, all made before the first store (s may lie just before
    // d), more by memcpy.
    [[gnu::always_inline]] static void copy_chars(char* d, const char* s, std::size_t n) noexcept {
        if (n > 16) {
            std::memcpy(d, s, n);
        } else if (n >= 8) {
            std::uint64_t a, b;  // (overlapping where n < 16)
            std::memcpy(&a, s, 8);
            std::memcpy(&b, s + n - 8, 8);
            std::memcpy(d, &a, 8);
            std::memcpy(d + n - 8, &b, 8);
        } else if (n >= 4) {
            std::uint32_t a, b;
            std::memcpy(&a, s, 4);
            std::memcpy(&b, s + n - 4, 4);
            std::memcpy(d, &a, 4);
            std::memcpy(d + n - 4, &b, 4);
        } else if (n != 0) {
            const char a = s[0], b = s[n >> 1], c = s[n - 1];
            d[0] = a;
            d[n >> 1] = b;
            d[n - 1] = c;
        }
    }
    void copy_from(const SharedText& o);
    void take(SharedText& o) noexcept {
        store_ = o.store_;
        off_ = o.off_;
        n_ = o.n_;
        std::memcpy(small_, o.small_, kSmall);
        o.store_ = nullptr;
        o.n_ = 0;
    }
    void release() noexcept {
        if (--store_->refs == 0) ::operator delete(store_);
        store_ = nullptr;
    }
    // New storage with room for n characters (and a little more), used once;
    // the caller puts n characters at its start (or sets `used` itself).
    static TextStore* fresh_store(std::size_t n);
    SharedText& append_slow(const char* p, std::size_t n);
    // room_after's move, for storage of the text's own that lacks the room
    // after the text: the text to the front where that makes the room.
    void take_back_front(std::size_t m) noexcept;
    SharedText& erase_slow(std::size_t pos, std::size_t n);
    void resize_slow(std::size_t n, char c);
    char* writable() {
        if (!store_) return small_;
        if (store_->refs == 1) return chars_of(store_) + off_;
        return writable_slow();
    }
    char* writable_slow();

    TextStore* store_ = nullptr;  // nullptr: the characters are in small_
    std::uint32_t off_ = 0;       // where the text starts in chars_of(store_)
    std::uint32_t n_ = 0;         // the length
    char small_[kSmall];
    // Where short_key reads: n_ and the first characters of small_, which
    // follow it.
    static constexpr std::size_t kKeyAt = sizeof(TextStore*) + sizeof(std::uint32_t);
};

inline bool operator==(const SharedText& a, const SharedText& b) noexcept {
    return a.view() == b.view();
}
inline bool operator==(const SharedText& a, std::string_view b) noexcept {
    return a.view() == b;
}
inline bool operator==(const SharedText& a, const char* b) noexcept {
    return a.view() == std::string_view(b);
}
inline bool operator==(const SharedText& a, const std::string& b) noexcept {
    return a.view() == std::string_view(b);
}
inline auto operator<=>(const SharedText& a, std::string_view b) noexcept {
    return a.view() <=> b;
}
inline std::string operator+(const SharedText& a, std::string_view b) {
    std::string s(a.view());
    s += b;
    return s;
}
inline std::string operator+(std::string_view a, const SharedText& b) {
    std::string s(a);
    s += b.view();
    return s;
}
std::ostream& operator<<(std::ostream& os, const SharedText& t);

// ---- the short operations written out (they are on every hot path)

inline SharedText& SharedText::operator=(const SharedText& o) {
    if (!o.store_ && !store_) {
        std::memcpy(small_, o.small_, kSmall);
        n_ = o.n_;
        return *this;
    }
    if (this == std::addressof(o)) return *this;
    if (o.store_) {
        // A reference to o's storage, taken before ours may go (it may be
        // the same storage).
        ++o.store_->refs;
        if (store_) release();
        store_ = o.store_;
        off_ = o.off_;
        n_ = o.n_;
        return *this;
    }
    // A short text: storage of our own is kept for the next long text.
    if (store_ && store_->refs == 1) {
        std::memcpy(chars_of(store_), o.small_, kSmall);
        off_ = 0;
        n_ = o.n_;
        store_->used = n_;
        return *this;
    }
    if (store_) release();
    std::memcpy(small_, o.small_, kSmall);
    n_ = o.n_;
    return *this;
}

inline void SharedText::clear() noexcept {
    if (store_) {
        if (store_->refs != 1)
            release();
        else
            off_ = 0;
    }
    n_ = 0;
}

}  // namespace korval
