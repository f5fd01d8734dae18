// The span stores that drawing and the screen share: a solid store of n
// pixels, and the comparing store that reports what it changed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <emmintrin.h>

namespace gdi {

// Solid fills are most of what the platform draws (whole screens cleared,
// faces of regions filled row by row), and they are bound by memory: whole
// aligned vector stores keep every store inside one cache line.
using SpanFill = void (*)(uint32_t* p, std::ptrdiff_t n, uint32_t color);
typedef uint32_t Pixels8 __attribute__((vector_size(32), aligned(32), may_alias));

// Inlined into code built for the baseline instruction set and into code
// built for AVX2: a 32-byte store is two stores there and one here.  The
// first and the last eight pixels are stored unaligned, overlapping the
// aligned stores in between, so a row of any length takes no scalar loop.
__attribute__((always_inline)) inline void fill_pixels(uint32_t* p, std::ptrdiff_t n, uint32_t color)
{
    typedef uint32_t Pixels4 __attribute__((vector_size(16), may_alias));
    if (n < 8) {
        if (n >= 4) {
            const Pixels4 v = {color, color, color, color};
            std::memcpy(p, &v, sizeof v);
            std::memcpy(p + n - 4, &v, sizeof v);
        } else {
            for (std::ptrdiff_t i = 0; i < n; ++i)
                p[i] = color;
        }
        return;
    }
    const Pixels8 v = {color, color, color, color, color, color, color, color};
    uint32_t* last = p + n - 8;
    std::memcpy(p, &v, sizeof v);
    std::memcpy(last, &v, sizeof v);
    uint32_t* a = reinterpret_cast<uint32_t*>((reinterpret_cast<uintptr_t>(p) + 32) & ~uintptr_t{31});
    for (; a + 24 < last; a += 32) {
        reinterpret_cast<Pixels8*>(a)[0] = v;
        reinterpret_cast<Pixels8*>(a)[1] = v;
        reinterpret_cast<Pixels8*>(a)[2] = v;
        reinterpret_cast<Pixels8*>(a)[3] = v;
    }
    for (; a < last; a += 8)
        *reinterpret_cast<Pixels8*>(a) = v;
}

// A solid fill on the screen stores only over pixels that differ from its
// colour and reports each stretch [a, b) it changed, so that repainting
// what is already there, as the clear of a black screen is around the
// face, writes and shows nothing.  Thirty-two pixels are compared at a
// time, since most of what a clear reads already holds its colour; a
// block with any change is stored whole (its other pixels hold the colour
// anyway) and its changed stretches are read off a mask.
template <class Run>
__attribute__((always_inline)) inline void fill_changed(uint32_t* p, std::ptrdiff_t n, uint32_t color, Run&& run)
{
    const __m128i v = _mm_set1_epi32(static_cast<int>(color));
    std::ptrdiff_t start = -1, end = 0;  // the stretch still growing
    // Bit k of m: pixel i + k differs.
    const auto take = [&](std::ptrdiff_t i, uint64_t m) {
        while (m) {
            const int a = __builtin_ctzll(m);
            const int len = __builtin_ctzll(~(m >> a));
            const std::ptrdiff_t from = i + a, to = from + len;
            if (start >= 0 && from == end) {
                end = to;
            } else {
                if (start >= 0)
                    run(start, end);
                start = from, end = to;
            }
            m &= ~(((uint64_t{1} << len) - 1) << a);
        }
    };
    const auto close = [&] {
        if (start >= 0)
            run(start, end);
        start = -1;
    };
    const auto differ4 = [&](const uint32_t* q) {
        return ~static_cast<unsigned>(_mm_movemask_ps(
                   _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), v)))) &
            0xFu;
    };
    std::ptrdiff_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m128i all = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), v), any = all;
        for (int k = 4; k < 32; k += 4) {
            const __m128i eq = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + k)), v);
            all = _mm_and_si128(all, eq);
            any = _mm_or_si128(any, eq);
        }
        const int same_all = _mm_movemask_epi8(all), same_any = _mm_movemask_epi8(any);
        if (same_all == 0xFFFF) {
            close();
            continue;
        }
        if (same_any == 0) {
            // Every pixel changes: the inside of a shape cleared or
            // repainted, most of what changes at all.
            for (int k = 0; k < 32; k += 4)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i + k), v);
            if (start >= 0 && end == i) {
                end = i + 32;
            } else {
                if (start >= 0)
                    run(start, end);
                start = i, end = i + 32;
            }
            continue;
        }
        uint64_t m = 0;
        for (int k = 0; k < 32; k += 4)
            m |= uint64_t{differ4(p + i + k)} << k;
        for (int k = 0; k < 32; k += 4)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i + k), v);
        take(i, m);
    }
    if (n >= 8) {
        // Eight at a time, the last eight overlapping the ones before:
        // those hold the colour by now and compare equal.
        while (i < n) {
            if (i + 8 > n)
                i = n - 8;
            const uint64_t m = differ4(p + i) | differ4(p + i + 4) << 4;
            if (m) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), v);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i + 4), v);
                take(i, m);
            } else {
                close();
            }
            i += 8;
        }
    } else {
        for (; i < n; ++i) {
            if (p[i] != color) {
                p[i] = color;
                take(i, 1);
            } else {
                close();
            }
        }
    }
    close();
}

}  // namespace gdi
