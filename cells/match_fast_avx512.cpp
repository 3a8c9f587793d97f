// AVX-512 kernel of the optimised cell search: the 15 candidates of one glyph
// and foreground in one vector, lanes 0-7 the normal weight's eight
// backgrounds and lanes 8-15 the bold weight's.
#include "cells/match_fast.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace match_fast {

namespace {

#define TEXTART_AVX512 __attribute__((target("avx512f,avx512bw")))

// The squared distances of the sixteen lanes from the pixel: entry e0 for
// lanes 0-7 and entry e1 for lanes 8-15 (rg: the pixel's red and green pair,
// b: its blue and 0, both broadcast).
TEXTART_AVX512 inline __m512i lane_errors(const BlendEntry& e0, const BlendEntry& e1, __m512i rg,
                                          __m512i b) {
    __m512i z0 = _mm512_load_si512(&e0), z1 = _mm512_load_si512(&e1);
    __m512i c_rg = _mm512_maskz_shuffle_i64x2(0xff, z0, z1, 0x44);  // e0.rg, e1.rg
    __m512i c_b = _mm512_maskz_shuffle_i64x2(0xff, z0, z1, 0xee);   // e0.b0, e1.b0
    __m512i d_rg = _mm512_sub_epi16(c_rg, rg);
    __m512i d_b = _mm512_sub_epi16(c_b, b);
    return _mm512_add_epi32(_mm512_madd_epi16(d_rg, d_rg), _mm512_madd_epi16(d_b, d_b));
}

}  // namespace

// All candidates of the batch are scored with the best score of its start;
// the first one accepted takes the cell, and those after it are scored again.
TEXTART_AVX512 void score_batch_avx512(CellSearch& s, uint32_t g, uint32_t fg) {
    const uint8_t *mask0 = s.mask(0, g), *mask1 = s.mask(1, g);
    const BlendEntry *colours0 = s.colours(0, fg), *colours1 = s.colours(1, fg);
    const uint8_t *under0 = s.under[0], *under1 = s.under[1];
    const uint32_t ms = s.ms;
    for (uint32_t first = 0;;) {
        uint32_t bits0 = 0, bits1 = 0;
        batch_lanes(fg, first, bits0, bits1);
        __mmask16 alive = __mmask16(bits0 | bits1 << 8);
        __m512i plain = _mm512_setzero_si512(), underlined = _mm512_setzero_si512();
        for (uint32_t n = 0; n < ms && alive; ++n) {
            __m512i limit = _mm512_set1_epi32(s.pixel[n].limit);
            __m512i rg = _mm512_set1_epi32(int(s.pixel[n].rg));
            __m512i b = _mm512_set1_epi32(int(s.pixel[n].b));
            uint32_t v0 = mask0[n], v1 = mask1[n];
            __m512i e = lane_errors(colours0[v0], colours1[v1], rg, b);
            __mmask16 add_plain = _mm512_cmpgt_epi32_mask(limit, plain);
            plain = _mm512_mask_add_epi32(plain, add_plain, plain, e);
            if (s.pixel[n].raises) {
                uint32_t u0 = under0[n] > v0 ? under0[n] : v0;
                uint32_t u1 = under1[n] > v1 ? under1[n] : v1;
                e = lane_errors(colours0[u0], colours1[u1], rg, b);
            }
            __mmask16 add_under = _mm512_cmpgt_epi32_mask(limit, underlined);
            underlined = _mm512_mask_add_epi32(underlined, add_under, underlined, e);
            // Abandoned: the underlined variant skips and the plain sum is at the limit.
            alive &= __mmask16(add_under | _mm512_cmpgt_epi32_mask(limit, plain));
        }
        __m512i last = _mm512_set1_epi32(s.pixel[ms - 1].limit);
        uint32_t pass = alive & (_mm512_cmpgt_epi32_mask(last, plain) |
                                 _mm512_cmpgt_epi32_mask(last, underlined));
        uint32_t i = first_in_order(pass & 0xffu, pass >> 8);
        if (i == batch_size) return;
        uint32_t bg = i >> 1, bold = i & 1;
        alignas(64) int32_t p[16], u[16];
        _mm512_store_si512(p, plain);
        _mm512_store_si512(u, underlined);
        s.accept(p[bg + 8 * bold], u[bg + 8 * bold], g, fg, bg, bold);
        if (s.best == 0) return;
        first = i + 1;
    }
}

}  // namespace match_fast

#endif
