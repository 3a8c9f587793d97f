// AVX2 kernel of the optimised cell search: the 15 candidates of one glyph and
// foreground in two vectors of eight background lanes, one per weight.
#include "cells/match_fast.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace match_fast {

namespace {

#define TEXTART_AVX2 __attribute__((target("avx2")))

// The squared distances of the eight background lanes of entry e from the
// pixel (rg: its red and green pair, b: its blue and 0, both broadcast).
TEXTART_AVX2 inline __m256i lane_errors(const BlendEntry& e, __m256i rg, __m256i b) {
    __m256i d_rg = _mm256_sub_epi16(_mm256_load_si256(reinterpret_cast<const __m256i*>(e.rg)), rg);
    __m256i d_b = _mm256_sub_epi16(_mm256_load_si256(reinterpret_cast<const __m256i*>(e.b0)), b);
    return _mm256_add_epi32(_mm256_madd_epi16(d_rg, d_rg), _mm256_madd_epi16(d_b, d_b));
}

// The lanes of `bits` as all-ones 32-bit lanes, and back.
TEXTART_AVX2 inline __m256i lanes_of(uint32_t bits) {
    const __m256i bit = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    return _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(int(bits)), bit), bit);
}

TEXTART_AVX2 inline uint32_t bits_of(__m256i lanes) {
    return uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(lanes)));
}

// The state of one weight's eight lanes along the pass.
struct Lanes {
    __m256i plain, underlined, alive;
};

// One pixel of the pass for one weight's lanes: mask intensity v, underlined
// intensity u (computed again only where the underline can raise it).
TEXTART_AVX2 inline uint32_t step(Lanes& l, const BlendEntry* colours, uint32_t v, uint32_t u,
                                  bool raised, __m256i limit, __m256i rg, __m256i b) {
    __m256i e = lane_errors(colours[v], rg, b);
    __m256i add_plain = _mm256_cmpgt_epi32(limit, l.plain);
    l.plain = _mm256_add_epi32(l.plain, _mm256_and_si256(e, add_plain));
    if (raised) e = lane_errors(colours[u], rg, b);
    __m256i add_under = _mm256_cmpgt_epi32(limit, l.underlined);
    l.underlined = _mm256_add_epi32(l.underlined, _mm256_and_si256(e, add_under));
    // Abandoned: the underlined variant skips and the plain sum is at the limit.
    l.alive = _mm256_and_si256(
        l.alive, _mm256_or_si256(add_under, _mm256_cmpgt_epi32(limit, l.plain)));
    return bits_of(l.alive);
}

// The lanes that reached the last pixel with a sum below its limit.
TEXTART_AVX2 inline uint32_t passing(const Lanes& l, uint32_t alive, int32_t last) {
    __m256i last_v = _mm256_set1_epi32(last);
    return alive & bits_of(_mm256_or_si256(_mm256_cmpgt_epi32(last_v, l.plain),
                                           _mm256_cmpgt_epi32(last_v, l.underlined)));
}

}  // namespace

// All candidates of the batch are scored with the best score of its start;
// the first one accepted takes the cell, and those after it are scored again.
TEXTART_AVX2 void score_batch_avx2(CellSearch& s, uint32_t g, uint32_t fg) {
    const uint8_t *mask0 = s.mask(0, g), *mask1 = s.mask(1, g);
    const BlendEntry *colours0 = s.colours(0, fg), *colours1 = s.colours(1, fg);
    const uint8_t *under0 = s.under[0], *under1 = s.under[1];
    const uint32_t ms = s.ms;
    for (uint32_t first = 0;;) {
        uint32_t bits0 = 0, bits1 = 0;
        batch_lanes(fg, first, bits0, bits1);
        Lanes l0{_mm256_setzero_si256(), _mm256_setzero_si256(), lanes_of(bits0)};
        Lanes l1{_mm256_setzero_si256(), _mm256_setzero_si256(), lanes_of(bits1)};
        for (uint32_t n = 0; n < ms && (bits0 | bits1); ++n) {
            __m256i limit = _mm256_set1_epi32(s.pixel[n].limit);
            __m256i rg = _mm256_set1_epi32(int(s.pixel[n].rg));
            __m256i b = _mm256_set1_epi32(int(s.pixel[n].b));
            if (bits0) {
                uint32_t v = mask0[n], u = under0[n] > v ? under0[n] : v;
                bits0 = step(l0, colours0, v, u, s.pixel[n].raises & 1, limit, rg, b);
            }
            if (bits1) {
                uint32_t v = mask1[n], u = under1[n] > v ? under1[n] : v;
                bits1 = step(l1, colours1, v, u, s.pixel[n].raises & 2, limit, rg, b);
            }
        }
        const int32_t last = s.pixel[ms - 1].limit;
        uint32_t i = first_in_order(passing(l0, bits0, last), passing(l1, bits1, last));
        if (i == batch_size) return;
        uint32_t bg = i >> 1, bold = i & 1;
        alignas(32) int32_t plain[8], underlined[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(plain), bold ? l1.plain : l0.plain);
        _mm256_store_si256(reinterpret_cast<__m256i*>(underlined),
                           bold ? l1.underlined : l0.underlined);
        s.accept(plain[bg], underlined[bg], g, fg, bg, bold);
        if (s.best == 0) return;
        first = i + 1;
    }
}

}  // namespace match_fast

#endif
