// Strings of the 8-bit ANSI character set (windows-1252).
//
// Letter case follows that set, by the one rule of kernel/ansi.h that the
// whole platform compares names with: besides a to z, the accented letters
// 0xE0-0xFE (except the division sign 0xF7) pair with 0xC0-0xDE, and
// 0x9A/0x9C/0x9E/0xFF with 0x8A/0x8C/0x8E/0x9F.  Sharp s (0xDF) and micro
// (0xB5) have no upper-case form in the set and stay as they are.
//
// lstrcmp and lstrcmpi compare byte values (lstrcmpi after upper-casing
// both sides).  The original functions sort by a language-dependent
// collation; equality, which is all the program asks of them, is the same
// under both, and only the order of differing strings may differ.
#include <cstdarg>
#include <cstring>

#include "kernel/ansi.h"
#include "windows.h"

namespace kernel {

unsigned char ansi_upper(unsigned char c)
{
    if (c >= 'a' && c <= 'z')
        return static_cast<unsigned char>(c - 0x20);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return static_cast<unsigned char>(c - 0x20);
    switch (c) {
    case 0x9A: return 0x8A;
    case 0x9C: return 0x8C;
    case 0x9E: return 0x8E;
    case 0xFF: return 0x9F;
    default: return c;
    }
}

unsigned char ansi_lower(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return static_cast<unsigned char>(c + 0x20);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return static_cast<unsigned char>(c + 0x20);
    switch (c) {
    case 0x8A: return 0x9A;
    case 0x8C: return 0x9C;
    case 0x8E: return 0x9E;
    case 0x9F: return 0xFF;
    default: return c;
    }
}

bool ansi_same(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ansi_upper(static_cast<unsigned char>(a[i])) != ansi_upper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}
}  // namespace kernel

namespace {

constexpr int kWsprintfLimit = 1024;  // bytes of output, terminator included

using kernel::ansi_lower;
using kernel::ansi_upper;

bool is_upper(unsigned char c)
{
    return ansi_lower(c) != c;
}
// Sharp s, micro and the florin sign are lower-case letters without an
// upper-case partner in the set.
bool is_lower(unsigned char c)
{
    return ansi_upper(c) != c || c == 0xDF || c == 0xB5 || c == 0x83;
}
// The ordinal indicators are letters of neither case.
bool is_alpha(unsigned char c)
{
    return is_upper(c) || is_lower(c) || c == 0xAA || c == 0xBA;
}

// A pointer whose selector (high word) is 0 carries a single character in
// its low byte instead of pointing at a string.
bool is_char_in_pointer(const void* p)
{
    return (reinterpret_cast<uintptr_t>(p) >> 16) == 0;
}

int sign(int d)
{
    return d < 0 ? -1 : d > 0 ? 1 : 0;
}

// Output of wsprintf, cut off at the limit.
struct Out {
    char* buf;
    int n = 0;
    void put(char c)
    {
        if (n < kWsprintfLimit - 1)
            buf[n++] = c;
    }
    void pad(int count, char c)
    {
        for (; count > 0; --count)
            put(c);
    }
};

struct FieldFormat {
    bool left = false;  // '-'
    bool zero = false;  // '0'
    bool alt = false;   // '#': 0x before hexadecimal
    int width = 0;
    int precision = -1;
    bool is_long = false;  // 'l': a 32-bit argument
};

void emit_field(Out& o, const FieldFormat& s, const char* prefix, const char* body, int body_len)
{
    int prefix_len = static_cast<int>(std::strlen(prefix));
    int zeros = 0;
    if (s.precision > body_len)
        zeros = s.precision - body_len;
    int len = prefix_len + zeros + body_len;
    int fill = s.width > len ? s.width - len : 0;
    if (!s.left && s.zero && s.precision < 0) {
        zeros += fill;
        fill = 0;
    }
    if (!s.left)
        o.pad(fill, ' ');
    for (int i = 0; i < prefix_len; ++i)
        o.put(prefix[i]);
    o.pad(zeros, '0');
    for (int i = 0; i < body_len; ++i)
        o.put(body[i]);
    if (s.left)
        o.pad(fill, ' ');
}

void emit_number(Out& o, const FieldFormat& s, char type, va_list& ap)
{
    // The program's int is 16 bits wide: it arrives promoted to int and is
    // cut back here, so %d of 40000 shows what the 16-bit platform showed.
    int32_t v = va_arg(ap, int32_t);
    bool negative = false;
    uint32_t mag;
    if (type == 'd' || type == 'i') {
        int32_t sv = s.is_long ? v : static_cast<int16_t>(v);
        negative = sv < 0;
        mag = negative ? 0u - static_cast<uint32_t>(sv) : static_cast<uint32_t>(sv);
    } else {
        mag = s.is_long ? static_cast<uint32_t>(v) : static_cast<uint16_t>(v);
    }
    char digits[16];
    int n = 0;
    unsigned base = (type == 'x' || type == 'X') ? 16 : 10;
    const char* set = type == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    do {
        digits[n++] = set[mag % base];
        mag /= base;
    } while (mag);
    char body[16];
    for (int i = 0; i < n; ++i)
        body[i] = digits[n - 1 - i];
    // Precision 0 prints nothing for the value 0, as the C runtime does.
    if (s.precision == 0 && n == 1 && body[0] == '0')
        n = 0;
    const char* prefix = negative ? "-" : "";
    if (s.alt && base == 16)
        prefix = type == 'X' ? "0X" : "0x";
    emit_field(o, s, prefix, body, n);
}
}  // namespace

int WINAPI lstrlen(LPCSTR lpszString)
{
    return lpszString ? static_cast<int>(std::strlen(lpszString)) : 0;
}

LPSTR WINAPI lstrcpy(LPSTR lpszString1, LPCSTR lpszString2)
{
    if (!lpszString1 || !lpszString2)
        return nullptr;
    std::memmove(lpszString1, lpszString2, std::strlen(lpszString2) + 1);
    return lpszString1;
}

LPSTR WINAPI lstrcat(LPSTR lpszString1, LPCSTR lpszString2)
{
    if (!lpszString1 || !lpszString2)
        return nullptr;
    std::memmove(lpszString1 + std::strlen(lpszString1), lpszString2, std::strlen(lpszString2) + 1);
    return lpszString1;
}

int WINAPI lstrcmp(LPCSTR lpsz1, LPCSTR lpsz2)
{
    const auto* a = reinterpret_cast<const unsigned char*>(lpsz1 ? lpsz1 : "");
    const auto* b = reinterpret_cast<const unsigned char*>(lpsz2 ? lpsz2 : "");
    for (; *a && *a == *b; ++a, ++b) { }
    return sign(*a - *b);
}

int WINAPI lstrcmpi(LPCSTR lpsz1, LPCSTR lpsz2)
{
    const auto* a = reinterpret_cast<const unsigned char*>(lpsz1 ? lpsz1 : "");
    const auto* b = reinterpret_cast<const unsigned char*>(lpsz2 ? lpsz2 : "");
    for (; *a && ansi_upper(*a) == ansi_upper(*b); ++a, ++b) { }
    return sign(ansi_upper(*a) - ansi_upper(*b));
}

LPSTR WINAPI AnsiUpper(LPSTR lpszString)
{
    if (is_char_in_pointer(lpszString))
        return reinterpret_cast<LPSTR>(
            static_cast<uintptr_t>(ansi_upper(static_cast<unsigned char>(reinterpret_cast<uintptr_t>(lpszString)))));
    for (char* p = lpszString; *p; ++p)
        *p = static_cast<char>(ansi_upper(static_cast<unsigned char>(*p)));
    return lpszString;
}

LPSTR WINAPI AnsiLower(LPSTR lpszString)
{
    if (is_char_in_pointer(lpszString))
        return reinterpret_cast<LPSTR>(
            static_cast<uintptr_t>(ansi_lower(static_cast<unsigned char>(reinterpret_cast<uintptr_t>(lpszString)))));
    for (char* p = lpszString; *p; ++p)
        *p = static_cast<char>(ansi_lower(static_cast<unsigned char>(*p)));
    return lpszString;
}

BOOL WINAPI IsCharAlpha(char ch)
{
    return is_alpha(static_cast<unsigned char>(ch));
}
BOOL WINAPI IsCharUpper(char ch)
{
    return is_upper(static_cast<unsigned char>(ch));
}
BOOL WINAPI IsCharLower(char ch)
{
    return is_lower(static_cast<unsigned char>(ch));
}

// %[-][0][#][width][.precision][l|h]type with the types d i u x X s c and
// %% for a percent sign.  A character after % that is no type is copied.
int CDECL wsprintf(LPSTR lpszOutput, LPCSTR lpszFormat, ...)
{
    if (!lpszOutput)
        return 0;
    Out o{lpszOutput};
    if (!lpszFormat) {
        lpszOutput[0] = '\0';
        return 0;
    }
    va_list ap;
    va_start(ap, lpszFormat);
    for (const char* f = lpszFormat; *f; ++f) {
        if (*f != '%') {
            o.put(*f);
            continue;
        }
        ++f;
        FieldFormat s;
        for (;; ++f) {
            if (*f == '-')
                s.left = true;
            else if (*f == '0')
                s.zero = true;
            else if (*f == '#')
                s.alt = true;
            else
                break;
        }
        for (; *f >= '0' && *f <= '9'; ++f)
            s.width = s.width < 10000 ? s.width * 10 + (*f - '0') : s.width;
        if (*f == '.') {
            s.precision = 0;
            for (++f; *f >= '0' && *f <= '9'; ++f)
                s.precision = s.precision < 10000 ? s.precision * 10 + (*f - '0') : s.precision;
        }
        if (*f == 'l' || *f == 'L') {
            s.is_long = true;
            ++f;
        } else if (*f == 'h') {
            ++f;
        }
        switch (*f) {
        case '\0':
            --f;  // a lone % at the end: the loop ends on the terminator
            break;
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X': emit_number(o, s, *f, ap); break;
        case 's': {
            const char* str = va_arg(ap, const char*);
            if (!str)
                str = "(null)";
            int len = 0;
            while (str[len] && (s.precision < 0 || len < s.precision))
                ++len;
            FieldFormat plain = s;
            plain.precision = -1;
            plain.zero = false;
            emit_field(o, plain, "", str, len);
            break;
        }
        case 'c': {
            char c = static_cast<char>(va_arg(ap, int));
            FieldFormat plain = s;
            plain.precision = -1;
            plain.zero = false;
            emit_field(o, plain, "", &c, 1);
            break;
        }
        default: o.put(*f); break;
        }
    }
    va_end(ap);
    lpszOutput[o.n] = '\0';
    return o.n;
}
