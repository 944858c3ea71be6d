#include "runtime/values/text.h"

#include <functional>
#include <ostream>

namespace korval {

namespace {

// Whether [p, p + n) lies inside [b, b + size).
inline bool inside(const char* p, std::size_t n, const char* b, std::size_t size) {
    return std::less_equal<const char*>()(b, p) && std::less_equal<const char*>()(p + n, b + size);
}

}  // namespace

std::size_t SharedText::capacity() const noexcept {
    if (!store_) return kSmall;
    if (store_->refs != 1) return size();
    return store_->s.capacity() - off_;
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

SharedText& SharedText::assign(const SharedText& o, std::size_t pos, std::size_t n) {
    const std::size_t size = o.size();
    if (pos > size) pos = size;
    if (n > size - pos) n = size - pos;
    if (n <= kSmall || !o.store_ || this == std::addressof(o)) return assign(o.data() + pos, n);
    ++o.store_->refs;
    if (store_) release();
    store_ = o.store_;
    off_ = std::uint32_t(o.off_ + pos);
    n_ = std::uint32_t(n);
    return *this;
}

SharedText& SharedText::assign(const char* p, std::size_t n) {
    if (store_) {
        const char* d = store_->s.data() + off_;
        // A part of this very text: it becomes the text, nothing copied.
        if (inside(p, n, d, n_) && n > kSmall) {
            off_ = std::uint32_t(off_ + std::size_t(p - d));
            n_ = std::uint32_t(n);
            return *this;
        }
        if (store_->refs == 1) {
            store_->s.assign(p, n);  // copes with p inside s
            off_ = 0;
            n_ = std::uint32_t(n);
            return *this;
        }
    }
    if (n <= kSmall) {
        // From a shared storage (which stays alive) or from small_ itself.
        if (n != 0) std::memmove(small_, p, n);  // p may be null for n = 0
        if (store_) release();
        n_ = std::uint32_t(n);
        return *this;
    }
    TextStore* fresh = new TextStore{1, std::string(p, n)};
    if (store_) release();
    store_ = fresh;
    off_ = 0;
    n_ = std::uint32_t(n);
    return *this;
}

SharedText& SharedText::assign(std::size_t n, char c) {
    if (store_ && store_->refs == 1) {
        store_->s.assign(n, c);
        off_ = 0;
        n_ = std::uint32_t(n);
        return *this;
    }
    if (store_) release();
    if (n <= kSmall) {
        std::memset(small_, c, n);
    } else {
        store_ = new TextStore{1, std::string(n, c)};
        off_ = 0;
    }
    n_ = std::uint32_t(n);
    return *this;
}

SharedText& SharedText::append_slow(const char* p, std::size_t m) {
    const std::size_t n = n_;
    if (store_ && store_->refs == 1 && !inside(p, m, store_->s.data(), store_->s.size())) {
        // Storage of our own: appended in place, after the text's end.
        std::string& s = store_->s;
        if (off_ + n != s.size()) s.resize(off_ + n);
        if (off_ > kDeadFront && off_ > n) {
            s.erase(0, off_);
            off_ = 0;
        }
        s.append(p, m);
        n_ = std::uint32_t(n + m);
        return *this;
    }
    if (!store_ && n + m <= kSmall) {
        if (m != 0) std::memmove(small_ + n, p, m);  // p may be null for m = 0
        n_ = std::uint32_t(n + m);
        return *this;
    }
    std::string s;
    s.reserve(n + m);
    s.append(data(), n);
    s.append(p, m);
    TextStore* fresh = new TextStore{1, std::move(s)};
    if (store_) release();
    store_ = fresh;
    off_ = 0;
    n_ = std::uint32_t(n + m);
    return *this;
}

SharedText& SharedText::append(std::size_t m, char c) {
    const std::size_t n = n_;
    writable();
    if (!store_ && n + m <= kSmall) {
        std::memset(small_ + n, c, m);
        n_ = std::uint32_t(n + m);
        return *this;
    }
    if (!store_) {
        TextStore* fresh = new TextStore{1, std::string(small_, n)};
        store_ = fresh;
        off_ = 0;
    }
    std::string& s = store_->s;
    if (off_ + n != s.size()) s.resize(off_ + n);
    s.append(m, c);
    n_ = std::uint32_t(n + m);
    return *this;
}

void SharedText::resize_slow(std::size_t n, char c) {
    if (n <= n_) {
        // A short part of a shared storage moves into the Value, so that it
        // does not hold the storage (and make its owner copy on change).
        if (store_ && n <= kSmall && store_->refs != 1) {
            const char* d = store_->s.data() + off_;
            std::memcpy(small_, d, n);
            release();
        }
        n_ = std::uint32_t(n);
        return;
    }
    append(n - n_, c);
}

void SharedText::reserve(std::size_t n) {
    if (n <= kSmall && !store_) return;
    writable();
    if (!store_) {
        store_ = new TextStore{1, std::string(small_, n_)};
        off_ = 0;
    }
    store_->s.reserve(off_ + n);
}

SharedText& SharedText::erase(std::size_t pos, std::size_t n) {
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
                std::memcpy(small_, store_->s.data() + off_, len - n);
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
    out.append(data(), pos);
    out.append(s.data(), s.size());
    out.append(data() + pos + n, len - pos - n);
    return assign(out.data(), out.size());
}

void SharedText::swap(SharedText& o) noexcept {
    std::swap(store_, o.store_);
    std::swap(off_, o.off_);
    std::swap(n_, o.n_);
    char t[kSmall];
    std::memcpy(t, small_, kSmall);
    std::memcpy(small_, o.small_, kSmall);
    std::memcpy(o.small_, t, kSmall);
}

char* SharedText::writable_slow() {
    // Shared: copied into storage of our own.
    const char* d = store_->s.data() + off_;
    const std::size_t n = n_;
    if (n <= kSmall) {
        std::memcpy(small_, d, n);
        release();
        return small_;
    }
    TextStore* fresh = new TextStore{1, std::string(d, n)};
    release();
    store_ = fresh;
    off_ = 0;
    return fresh->s.data();
}

std::ostream& operator<<(std::ostream& os, const SharedText& t) {
    return os << t.view();
}

}  // namespace korval
