// The text an edit control keeps, in storage that can hold a secret.
//
// A secret text (a password edit's) lives in pages of its own, mlocked
// where the system allows it so that it is never written to swap, and left
// out of core dumps.  Whatever a text lets go of is zeroed first, secret or
// not: the bytes a shortened text no longer uses, and every storage it
// leaves when it grows, is replaced or goes.  It keeps a terminating zero
// behind its characters.
//
// Operations that need new storage throw std::bad_alloc before they change
// anything, so a failed one leaves the text as it was.
#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

#include "kernel/ansi.h"
#include "kernel/global.h"

namespace user {

// Called with each storage a text lets go of, just after it is wiped and
// before it is released, for tests.
inline std::function<void(const char* bytes, std::size_t capacity, bool secret)>& text_release_hook()
{
    static std::function<void(const char*, std::size_t, bool)> hook;
    return hook;
}

class SecretText {
public:
    explicit SecretText(bool secret = false) : secret_(secret) { }
    SecretText(const SecretText& o) : secret_(o.secret_) { assign(o.data(), o.size()); }
    SecretText& operator=(const SecretText&) = delete;
    SecretText(SecretText&&) = delete;
    ~SecretText() { release(); }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const char* data() const { return buf_ ? buf_ : ""; }
    char operator[](std::size_t i) const { return buf_[i]; }
    bool secret() const { return secret_; }
    // The storage as it is now, for tests: where, how many bytes, and
    // whether mlock took them.
    const char* storage() const { return buf_; }
    std::size_t capacity() const { return cap_; }
    bool locked() const { return locked_; }

    // From now on the text is kept as a secret; what it holds moves to
    // secret storage.
    void make_secret()
    {
        if (secret_)
            return;
        if (buf_) {
            Storage s = acquire(size_ + 1, true);
            std::size_t n = size_;
            std::memcpy(s.p, buf_, n + 1);
            release();
            adopt(s);
            size_ = n;
        }
        secret_ = true;
    }

    void assign(const char* s, std::size_t n) { replace(0, size_, s, n); }
    void erase(std::size_t pos, std::size_t n) { replace(pos, n, nullptr, 0); }
    void truncate(std::size_t n)
    {
        if (n < size_)
            replace(n, size_ - n, nullptr, 0);
    }

    // Puts the n characters at s in place of the len at pos.  s must not
    // point into this text.
    void replace(std::size_t pos, std::size_t len, const char* s, std::size_t n)
    {
        pos = std::min(pos, size_);
        len = std::min(len, size_ - pos);
        const std::size_t next = size_ - len + n;
        if (next == 0) {
            release();
            return;
        }
        if (next + 1 > cap_) {
            Storage st = acquire(next + 1, secret_);
            if (buf_)
                std::memcpy(st.p, buf_, pos);
            if (n)
                std::memcpy(st.p + pos, s, n);
            if (buf_)
                std::memcpy(st.p + pos + n, buf_ + pos + len, size_ - pos - len);
            st.p[next] = '\0';
            release();
            adopt(st);
            size_ = next;
            return;
        }
        std::memmove(buf_ + pos + n, buf_ + pos + len, size_ - pos - len);
        if (n)
            std::memcpy(buf_ + pos, s, n);
        if (next < size_)
            kernel::wipe(buf_ + next, size_ - next);
        buf_[next] = '\0';
        size_ = next;
    }

    void upper()
    {
        for (std::size_t i = 0; i < size_; ++i)
            buf_[i] = static_cast<char>(kernel::ansi_upper(static_cast<unsigned char>(buf_[i])));
    }
    void lower()
    {
        for (std::size_t i = 0; i < size_; ++i)
            buf_[i] = static_cast<char>(kernel::ansi_lower(static_cast<unsigned char>(buf_[i])));
    }

private:
    struct Storage {
        char* p;
        std::size_t cap;
        bool locked;
    };

    static std::size_t page_size()
    {
        long s = sysconf(_SC_PAGESIZE);
        return static_cast<std::size_t>(s > 0 ? s : 4096);
    }

    // Secret storage is whole pages, so that unlocking one text's storage
    // never unlocks a page that another still holds.
    Storage acquire(std::size_t need, bool secret) const
    {
        if (secret) {
            std::size_t pg = page_size(), cap = (need + pg - 1) / pg * pg;
            void* p = mmap(nullptr, cap, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED)
                throw std::bad_alloc();
            madvise(p, cap, MADV_DONTDUMP);
            return Storage{static_cast<char*>(p), cap, kernel::lock_pages(p, cap)};
        }
        std::size_t cap = std::max<std::size_t>({need, cap_ * 2, 16});
        return Storage{new char[cap], cap, false};
    }

    void adopt(const Storage& s)
    {
        buf_ = s.p;
        cap_ = s.cap;
        locked_ = s.locked;
    }

    void release()
    {
        if (!buf_)
            return;
        kernel::wipe(buf_, cap_);
        if (text_release_hook())
            text_release_hook()(buf_, cap_, secret_);
        if (secret_) {
            if (locked_)
                kernel::unlock_pages(buf_, cap_);
            munmap(buf_, cap_);
        } else {
            delete[] buf_;
        }
        buf_ = nullptr;
        cap_ = size_ = 0;
        locked_ = false;
    }

    char* buf_ = nullptr;
    std::size_t size_ = 0;
    std::size_t cap_ = 0;
    bool secret_;
    bool locked_ = false;
};

// The text of an edit control, for tests; nullptr for any other window.
const SecretText* edit_text(HWND h);
}  // namespace user
