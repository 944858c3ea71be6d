#include "runtime/values/text.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <new>
#include <ostream>

namespace korval {

namespace {

// Whether [p, p + n) lies inside [b, b + size).
inline bool inside(const char* p, std::size_t n, const char* b, std::size_t size) {
    return std::less_equal<const char*>()(b, p) && std::less_equal<const char*>()(p + n, b + size);
}

// The least room a storage is made with: a short text put into it later
// (see operator=) always fits.
constexpr std::size_t kLeastRoom = 48;
// The least room a text that outgrows its storage is given: a text built by
// appending (a line of a letter, piece by piece) then seldom needs new
// storage twice.
constexpr std::size_t kLeastGrowth = 512;

}  // namespace

TextStore* SharedText::fresh_store(std::size_t n) {
    std::size_t room = n < kLeastRoom ? kLeastRoom : n;
    room = (room + 15) & ~std::size_t(15);
    void* mem = ::operator new(sizeof(TextStore) + room);
    TextStore* t = static_cast<TextStore*>(mem);
    t->refs = 1;
    t->room = std::uint32_t(room);
    t->used = std::uint32_t(n);  // the caller puts n characters at its start
    return t;
}

void SharedText::copy_from(const SharedText& o) {
    if (o.store_) {
        store_ = o.store_;
        ++store_->refs;
        off_ = o.off_;
        n_ = o.n_;
    } else {
        std::memcpy(small_, o.small_, kSmall);
        n_ = o.n_;
    }
}

SharedText& SharedText::assign(const char* p, std::size_t n) {
    if (store_) {
        const char* d = chars_of(store_) + off_;
        // A part of this very text: it becomes the text, nothing copied.
        if (n > kSmall && inside(p, n, d, n_)) {
            off_ = std::uint32_t(off_ + std::size_t(p - d));
            n_ = std::uint32_t(n);
            return *this;
        }
        if (store_->refs == 1 && n <= store_->room) {
            // (p may lie anywhere in the storage: a short text is loaded
            // whole before it is stored.)
            if (n <= kSmall)
                copy_chars(chars_of(store_), p, n);
            else
                std::memmove(chars_of(store_), p, n);
            off_ = 0;
            n_ = std::uint32_t(n);
            store_->used = n_;
            return *this;
        }
    }
    if (n <= kSmall) {
        // From a shared storage (which stays alive) or from small_ itself.
        copy_chars(small_, p, n);  // (p may lie in small_, or be null for n = 0)
        if (store_) release();
        n_ = std::uint32_t(n);
        return *this;
    }
    TextStore* fresh = fresh_store(n);
    std::memcpy(chars_of(fresh), p, n);
    if (store_) release();
    store_ = fresh;
    off_ = 0;
    n_ = std::uint32_t(n);
    return *this;
}

SharedText& SharedText::assign(std::size_t n, char c) {
    if (store_ && store_->refs == 1 && n <= store_->room) {
        std::memset(chars_of(store_), c, n);
        off_ = 0;
        n_ = std::uint32_t(n);
        store_->used = n_;
        return *this;
    }
    if (store_) release();
    if (n <= kSmall) {
        std::memset(small_, c, n);
    } else {
        store_ = fresh_store(n);
        std::memset(chars_of(store_), c, n);
        off_ = 0;
    }
    n_ = std::uint32_t(n);
    return *this;
}

void SharedText::take_back_front(std::size_t m) noexcept {
    // Only this text uses the storage (room_after has seen to it): its dead
    // front is taken back where that makes the room.
    if (n_ + m <= store_->room) {
        std::memmove(chars_of(store_), chars_of(store_) + off_, n_);
        off_ = 0;
        store_->used = n_;
    }
}

SharedText& SharedText::append_slow(const char* p, std::size_t m) {
    // Storage of our own whose dead front makes the room: the text moved to
    // its start (p may lie inside the text, and moves with it).
    if (store_ && store_->refs == 1 && n_ + m <= store_->room) {
        const char* d = chars_of(store_) + off_;
        if (m == 0 || !inside(p, m, chars_of(store_), store_->room) || inside(p, m, d, n_)) {
            const std::size_t shift = off_;
            const bool own = m != 0 && inside(p, m, d, n_);
            std::memmove(chars_of(store_), d, n_);
            off_ = 0;
            if (m != 0) std::memcpy(chars_of(store_) + n_, own ? p - shift : p, m);
            n_ = std::uint32_t(n_ + m);
            store_->used = n_;
            return *this;
        }
    }
    // New storage of twice the length (at least kLeastGrowth), the text at
    // its start: what is appended next fits, and a dead front is left behind.
    const std::size_t n = n_;
    TextStore* fresh = fresh_store(std::max<std::size_t>(2 * (n + m), kLeastGrowth));
    std::memcpy(chars_of(fresh), view().data(), n);      // read only: copied once
    if (m != 0) std::memcpy(chars_of(fresh) + n, p, m);  // p may lie in the old text
    if (store_) release();
    store_ = fresh;
    off_ = 0;
    n_ = std::uint32_t(n + m);
    fresh->used = n_;
    return *this;
}

SharedText& SharedText::append(std::size_t m, char c) {
    const std::size_t n = n_;
    if (!store_ && n + m <= kSmall) {
        std::memset(small_ + n, c, m);
        n_ = std::uint32_t(n + m);
        return *this;
    }
    if (!(store_ && store_->refs == 1 && off_ + n + m <= store_->room)) reserve(n + m);
    std::memset(chars_of(store_) + off_ + n, c, m);
    n_ = std::uint32_t(n + m);
    store_->used = off_ + n_;
    return *this;
}

void SharedText::resize_slow(std::size_t n, char c) {
    if (n <= n_) {
        // A short part of a shared storage moves into the Value, so that it
        // does not hold the storage (and make its owner copy on change).
        if (store_ && n <= kSmall && store_->refs != 1) {
            std::memcpy(small_, chars_of(store_) + off_, n);
            release();
        }
        n_ = std::uint32_t(n);
        return;
    }
    append(n - n_, c);
}

void SharedText::reserve(std::size_t n) {
    if (n <= kSmall && !store_) return;
    if (store_ && store_->refs == 1 && off_ + n <= store_->room) return;
    TextStore* fresh = fresh_store(n);
    std::memcpy(chars_of(fresh), view().data(), n_);  // read only: copied once
    fresh->used = n_;
    if (store_) release();
    store_ = fresh;
    off_ = 0;
}

SharedText& SharedText::erase_slow(std::size_t pos, std::size_t n) {
    const std::size_t len = n_;
    if (pos > len) pos = len;
    if (n > len - pos) n = len - pos;
    if (n == 0) return *this;
    if (pos + n == len) {
        resize(pos);
        return *this;
    }
    if (pos == 0) {
        if (!store_) {
            std::memmove(small_, small_ + n, len - n);
        } else {
            off_ = std::uint32_t(off_ + n);
            if (len - n <= kSmall && store_->refs != 1) {
                std::memcpy(small_, chars_of(store_) + off_, len - n);
                release();
            }
        }
        n_ = std::uint32_t(len - n);
        return *this;
    }
    char* d = writable();
    std::memmove(d + pos, d + pos + n, len - pos - n);
    resize(len - n);
    return *this;
}

SharedText& SharedText::replace(std::size_t pos, std::size_t n, std::string_view s) {
    const std::size_t len = n_;
    if (pos > len) pos = len;
    if (n > len - pos) n = len - pos;
    std::string out;
    out.reserve(len - n + s.size());
    const char* d = view().data();  // read only: no storage of its own made first
    out.append(d, pos);
    out.append(s.data(), s.size());
    out.append(d + pos + n, len - pos - n);
    return assign(out.data(), out.size());
}

char* SharedText::writable_slow() {
    // Shared: copied into storage of our own.
    const char* d = chars_of(store_) + off_;
    const std::size_t n = n_;
    if (n <= kSmall) {
        std::memcpy(small_, d, n);
        release();
        return small_;
    }
    TextStore* fresh = fresh_store(n);
    std::memcpy(chars_of(fresh), d, n);
    release();
    store_ = fresh;
    off_ = 0;
    return chars_of(fresh);
}

std::ostream& operator<<(std::ostream& os, const SharedText& t) {
    return os << t.view();
}

}  // namespace korval
