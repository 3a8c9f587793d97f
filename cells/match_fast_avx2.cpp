// AVX2 kernels of the optimised cell search, in two layouts:
// - background lanes: the 15 candidates of one glyph and foreground in two
//   vectors of eight backgrounds, one per weight; all lanes read the same
//   mask byte, so one table load gives the eight drawn colours;
// - glyph lanes: eight glyphs of a run with the same foreground, background
//   and weight in one vector; each lane has its own intensity, and its drawn
//   channels are the background plus offsets tabled per glyph.
// In a photograph one or two colour pairs fit a cell, so most candidates are
// abandoned after a few pixels. With background lanes a vector runs as long
// as the colour pair that fits; with glyph lanes the lanes of a vector share
// the colour pair and live about equally long. Most glyphs begin with blank
// (lo) pixels, along which every glyph's pass is the same: it is followed once
// per combination (follow_shared), the glyphs whose shared pass is
// abandoned before their first inked pixel are done with, and the others
// start where their glyphs leave it, grouped by that pixel.
#include "cells/match_fast.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace match_fast {

namespace {

#define TEXTART_AVX2 __attribute__((target("avx2")))

// A glyph-lane pass takes its first kHead pixels without looking whether a
// lane is still alive, then looks every kEvery pixels: a lane that is
// abandoned stays so, and the sums of its later pixels are never read.
constexpr uint32_t kHead = 4, kEvery = 4;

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

template <bool kCount>
inline void count_step(LaneStats& st, uint32_t bits) {
    if (kCount) {
        st.vector_steps += 1;
        st.live_lane_steps += uint32_t(__builtin_popcount(bits));
    }
}

// The sums of one vector's lanes along the pass.
struct Lanes {
    __m256i plain, underlined, alive;
};

// The budget at one pixel: each variant adds its error while below the
// limit; a lane is abandoned where the underlined variant skips and the plain
// sum (after its addition) is at the limit too; l.alive keeps the others.
TEXTART_AVX2 inline void add_errors(Lanes& l, __m256i limit, __m256i plain_error,
                                        __m256i underlined_error) {
    __m256i add_plain = _mm256_cmpgt_epi32(limit, l.plain);
    l.plain = _mm256_add_epi32(l.plain, _mm256_and_si256(plain_error, add_plain));
    __m256i add_under = _mm256_cmpgt_epi32(limit, l.underlined);
    l.underlined = _mm256_add_epi32(l.underlined, _mm256_and_si256(underlined_error, add_under));
    l.alive = _mm256_and_si256(
        l.alive, _mm256_or_si256(add_under, _mm256_cmpgt_epi32(limit, l.plain)));
}

// The lanes that reached the last pixel with a sum below its limit.
TEXTART_AVX2 inline uint32_t passing(const Lanes& l, uint32_t alive, int32_t last) {
    __m256i last_v = _mm256_set1_epi32(last);
    return alive & bits_of(_mm256_or_si256(_mm256_cmpgt_epi32(last_v, l.plain),
                                           _mm256_cmpgt_epi32(last_v, l.underlined)));
}

// One pixel of the pass for one weight's background lanes: mask intensity v,
// underlined intensity u (computed again only where the underline can raise it).
TEXTART_AVX2 inline uint32_t background_step(Lanes& l, const BlendEntry* colours, uint32_t v,
                                             uint32_t u, bool raised, __m256i limit,
                                             __m256i rg, __m256i b) {
    __m256i e = lane_errors(colours[v], rg, b);
    __m256i eu = raised ? lane_errors(colours[u], rg, b) : e;
    add_errors(l, limit, e, eu);
    return bits_of(l.alive);
}

// The shared pass of the eight backgrounds of foreground and weight fb,
// followed from where it stands up to pixel `reach`: the background lanes'
// pass over a glyph that holds lo everywhere, whose underlined intensity is
// the underline's own.
TEXTART_AVX2 void follow_shared_to(CellSearch& s, uint32_t fb, uint32_t reach) {
    const uint32_t fg = fb / 2, b = fb % 2, ms = s.ms;
    const BlendEntry* colours = s.colours(b, fg);
    const uint8_t* under = s.glyphs->under.data() + size_t(b) * ms;
    const uint32_t raise_bit = 1u << b;
    int32_t* sp = s.shared_plain + size_t(fb) * (ms + 1) * 8;
    int32_t* su = s.shared_underlined + size_t(fb) * (ms + 1) * 8;
    uint32_t n = s.shared_length[fb];
    uint32_t alive = s.shared_alive[fb];
    Lanes l{_mm256_loadu_si256(reinterpret_cast<const __m256i*>(sp + 8 * n)),
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(su + 8 * n)), lanes_of(alive)};
    for (; n < reach; ++n) {
        const __m256i e =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.background_sq + 8 * n));
        const __m256i eu =
            s.pixel[n].raises & raise_bit
                ? lane_errors(colours[under[n]], _mm256_set1_epi32(int(s.pixel[n].rg)),
                              _mm256_set1_epi32(int(s.pixel[n].b)))
                : e;
        add_errors(l, _mm256_set1_epi32(s.limit[n]), e, eu);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sp + 8 * (n + 1)), l.plain);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(su + 8 * (n + 1)), l.underlined);
        const uint32_t now = bits_of(l.alive);
        for (uint32_t gone = alive & ~now; gone; gone &= gone - 1)
            s.shared_end[fb][__builtin_ctz(gone)] = n;
        alive = now;
        if (!alive) {
            ++n;
            break;
        }
    }
    s.shared_length[fb] = n;
    s.shared_alive[fb] = alive;
    for (uint32_t rest = alive; rest; rest &= rest - 1) s.shared_end[fb][__builtin_ctz(rest)] = n;
}

// The shared pass of fb, followed up to pixel `reach` (at most ms) unless
// all its lanes are abandoned before, and for the current best score.
TEXTART_AVX2 inline void follow_shared(CellSearch& s, uint32_t fb, uint32_t reach) {
    if (s.shared_version[fb] != s.version) {
        s.shared_version[fb] = s.version;
        s.shared_length[fb] = 0;
        // Plain with foreground equal to background is not a candidate.
        s.shared_alive[fb] = fb % 2 ? 0xffu : 0xffu & ~(1u << (fb / 2));
        for (uint32_t bg = 0; bg < 8; ++bg) s.shared_end[fb][bg] = 0;
        int32_t* sp = s.shared_plain + size_t(fb) * (s.ms + 1) * 8;
        int32_t* su = s.shared_underlined + size_t(fb) * (s.ms + 1) * 8;
        for (uint32_t bg = 0; bg < 8; ++bg) sp[bg] = su[bg] = 0;
    }
    if (s.shared_alive[fb] && s.shared_length[fb] < reach) follow_shared_to(s, fb, reach);
}

// All candidates of the batch are scored with the best score of its start;
// the first one accepted takes the cell, and those after it are scored again.
// Where glyph lanes are prepared, the pass of each weight begins where its
// mask leaves lo, with the shared pass's sums there.
template <bool kCount>
TEXTART_AVX2 void score_batch(CellSearch& s, uint32_t g, uint32_t fg) {
    const PreparedGlyphs& pg = *s.glyphs;
    const uint8_t *mask0 = s.mask(0, g), *mask1 = s.mask(1, g);
    const BlendEntry *colours0 = s.colours(0, fg), *colours1 = s.colours(1, fg);
    const uint8_t* under0 = pg.under.data();
    const uint8_t* under1 = under0 + s.ms;
    const uint32_t ms = s.ms;
    const uint32_t p0 = pg.lanes ? pg.lo_prefix[g] : 0;
    const uint32_t p1 = pg.lanes ? pg.lo_prefix[size_t(pg.glyphs) + g] : 0;
    const uint32_t fb0 = 2 * fg, fb1 = 2 * fg + 1;
    LaneStats st;
    for (uint32_t first = 0;;) {
        uint32_t bits0 = 0, bits1 = 0;
        batch_lanes(fg, first, bits0, bits1);
        Lanes l0{_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
        Lanes l1 = l0;
        if (pg.lanes) {
            follow_shared(s, fb0, p0);
            follow_shared(s, fb1, p1);
            for (uint32_t bg = 0; bg < 8; ++bg) {
                if (s.shared_end[fb0][bg] < p0) bits0 &= ~(1u << bg);
                if (s.shared_end[fb1][bg] < p1) bits1 &= ~(1u << bg);
            }
            const size_t at0 = (size_t(fb0) * (ms + 1) + p0) * 8,
                         at1 = (size_t(fb1) * (ms + 1) + p1) * 8;
            l0.plain = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.shared_plain + at0));
            l0.underlined =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.shared_underlined + at0));
            l1.plain = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.shared_plain + at1));
            l1.underlined =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.shared_underlined + at1));
        }
        l0.alive = lanes_of(bits0);
        l1.alive = lanes_of(bits1);
        if (kCount)
            st.candidates += uint32_t(__builtin_popcount(bits0) + __builtin_popcount(bits1));
        for (uint32_t n = p0 < p1 ? p0 : p1; n < ms && (bits0 | bits1); ++n) {
            __m256i limit = _mm256_set1_epi32(s.limit[n]);
            __m256i rg = _mm256_set1_epi32(int(s.pixel[n].rg));
            __m256i b = _mm256_set1_epi32(int(s.pixel[n].b));
            if (bits0 && n >= p0) {
                count_step<kCount>(st, bits0);
                uint32_t v = mask0[n], u = under0[n] > v ? under0[n] : v;
                bits0 = background_step(l0, colours0, v, u, s.pixel[n].raises & 1, limit, rg, b);
            }
            if (bits1 && n >= p1) {
                count_step<kCount>(st, bits1);
                uint32_t v = mask1[n], u = under1[n] > v ? under1[n] : v;
                bits1 = background_step(l1, colours1, v, u, s.pixel[n].raises & 2, limit, rg, b);
            }
        }
        const int32_t last = s.limit[ms - 1];
        uint32_t i = first_in_order(passing(l0, bits0, last), passing(l1, bits1, last));
        if (i == batch_size) break;
        uint32_t bg = i >> 1, bold = i & 1;
        alignas(32) int32_t plain[8], underlined[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(plain), bold ? l1.plain : l0.plain);
        _mm256_store_si256(reinterpret_cast<__m256i*>(underlined),
                           bold ? l1.underlined : l0.underlined);
        s.accept(plain[bg], underlined[bg], g, fg, bg, bold);
        if (s.best == 0) break;
        first = i + 1;
    }
    if (kCount) {
        st.background_steps = st.vector_steps;
        s.stats->add(st);
    }
}

// The three channel differences (background + offset - picture) of the
// glyph lanes at one pixel: o0..o2 the lanes' offsets, e the background's
// differences from the picture.
TEXTART_AVX2 inline __m256i offsets(const int16_t* o) {
    return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(o)));
}

TEXTART_AVX2 inline __m256i squared_sum(__m256i r, __m256i g, __m256i b) {
    return _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(r, r), _mm256_mullo_epi32(g, g)),
                            _mm256_mullo_epi32(b, b));
}

// One candidate combination (foreground, background, weight) for the lanes
// `start` of lane group `group`, from pixel `from` on with the shared pass's
// sums there (plain0, under0): the scoring pass. Returns the lanes that
// reached the last pixel; their sums are in `l`. A lane whose glyph still
// holds lo past `from` follows the shared pass there, as it did before.
template <bool kCount, bool kRaises>
TEXTART_AVX2 inline uint32_t glyph_lanes_pass(const CellSearch& s, uint32_t group,
                                              const Combo& combo, uint32_t start,
                                              uint32_t from, int32_t plain0, int32_t under0,
                                              Lanes& l, LaneStats& st) {
    const PreparedGlyphs& pg = *s.glyphs;
    const uint32_t b = combo.b, ms = s.ms;
    const uint8_t* cls = pg.cls[b][combo.fg][combo.bg];
    const int16_t *o0 = pg.offsets(b, cls[0], group), *o1 = pg.offsets(b, cls[1], group),
                  *o2 = pg.offsets(b, cls[2], group);
    const int16_t *t0 = pg.level(b, cls[0]), *t1 = pg.level(b, cls[1]), *t2 = pg.level(b, cls[2]);
    const uint8_t* lane_mask = pg.masks(b, group);
    const uint8_t* under = pg.under.data() + size_t(b) * ms;
    const uint8_t* raises = pg.raises.data();
    const uint32_t raise_bit = 1u << b;
    const int32_t* be = s.background_error + size_t(combo.bg) * ms * 4;
    if (kCount) st.candidates += uint32_t(__builtin_popcount(start));

    l.plain = _mm256_set1_epi32(plain0);
    l.underlined = _mm256_set1_epi32(under0);
    l.alive = lanes_of(start);
    auto step = [&](uint32_t n) __attribute__((always_inline, target("avx2"))) {
        const int32_t* e = be + 4 * n;
        const __m256i limit = _mm256_set1_epi32(s.limit[n]);
        const __m256i e0 = _mm256_set1_epi32(e[0]), e1 = _mm256_set1_epi32(e[1]),
                      e2 = _mm256_set1_epi32(e[2]);
        __m256i r = _mm256_add_epi32(offsets(o0 + 8 * n), e0);
        __m256i g = _mm256_add_epi32(offsets(o1 + 8 * n), e1);
        __m256i bl = _mm256_add_epi32(offsets(o2 + 8 * n), e2);
        const __m256i err = squared_sum(r, g, bl);
        __m256i err_under = err;
        if (kRaises && (raises[n] & raise_bit)) {
            // Where the underline is above the lane's mask byte, the lane
            // draws the underline's intensity instead.
            const uint32_t u = under[n];
            const __m256i lift = _mm256_cmpgt_epi32(
                _mm256_set1_epi32(int(u)),
                _mm256_cvtepu8_epi32(
                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(lane_mask + 8 * n))));
            r = _mm256_blendv_epi8(r, _mm256_add_epi32(_mm256_set1_epi32(t0[u]), e0), lift);
            g = _mm256_blendv_epi8(g, _mm256_add_epi32(_mm256_set1_epi32(t1[u]), e1), lift);
            bl = _mm256_blendv_epi8(bl, _mm256_add_epi32(_mm256_set1_epi32(t2[u]), e2), lift);
            err_under = squared_sum(r, g, bl);
        }
        add_errors(l, limit, err, err_under);
    };
    uint32_t n = from;
    const uint32_t head = ms - n < kHead ? ms : n + kHead;
    if (kCount) for (uint32_t i = n; i < head; ++i) count_step<kCount>(st, start);
    for (; n < head; ++n) step(n);
    uint32_t bits = bits_of(l.alive);
    while (bits && n < ms) {
        const uint32_t end = ms - n < kEvery ? ms : n + kEvery;
        if (kCount) for (uint32_t i = n; i < end; ++i) count_step<kCount>(st, bits);
        for (; n < end; ++n) step(n);
        bits = bits_of(l.alive);
    }
    return bits;
}

// The candidates of a run of glyphs are a contiguous part of the
// enumeration. All of them are scored with the best score of the run's
// start; the first one in the enumeration's order that passes (glyph first,
// then its combination) is accepted, and every candidate after it is scored
// again with the new best score. A candidate is known by its key, glyph
// index times combos_per_glyph plus its combination: those after `threshold`
// are still to be scored.
template <bool kCount>
TEXTART_AVX2 void score_run(CellSearch& s, uint32_t run, uint32_t first) {
    const PreparedGlyphs& pg = *s.glyphs;
    const uint32_t ms = s.ms;
    const uint32_t group0 = pg.run_group[run], groups = pg.run_group[run + 1] - group0;
    int32_t threshold = int32_t(first * combos_per_glyph) - 1;
    LaneStats st;
    for (bool again = false;; again = true) {
        const LaneStats before = st;
        const __m256i after = _mm256_set1_epi32(threshold);
        const int32_t last = s.limit[ms - 1];
        int32_t found = 0x7fffffff, found_plain = 0, found_underlined = 0;
        for (uint32_t c = 0; c < combos_per_glyph; ++c) {
            const uint32_t b = combos[c].b;
            const uint32_t fb = 2u * combos[c].fg + b, bg = combos[c].bg;
            follow_shared(s, fb, pg.run_reach[b][run]);
            const uint32_t end = s.shared_end[fb][bg];
            const __m256i within = _mm256_set1_epi32(int32_t(end + 1));
            const __m256i combo = _mm256_set1_epi32(int32_t(c));
            const size_t first_group = size_t(b) * pg.groups + group0;
            for (uint32_t k = 0; k < groups; ++k) {
                const size_t group = first_group + k;
                // The groups are in the order of their prefixes: the rest
                // are abandoned with the shared pass.
                if (pg.group_least_prefix[group] > end) break;
                const int32_t* key = pg.group_key.data() + group * 8;
                const int32_t* prefix = pg.group_prefix.data() + group * 8;
                const __m256i keys = _mm256_add_epi32(
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(key)), combo);
                const uint32_t start = bits_of(_mm256_and_si256(
                    _mm256_cmpgt_epi32(keys, after),
                    _mm256_cmpgt_epi32(within, _mm256_loadu_si256(
                                                   reinterpret_cast<const __m256i*>(prefix)))));
                if (!start) continue;
                // The lanes are in the order of their prefixes too.
                const uint32_t from = uint32_t(prefix[__builtin_ctz(start)]);
                const int32_t plain0 = s.shared_plain[(size_t(fb) * (ms + 1) + from) * 8 + bg];
                const int32_t under0 =
                    s.shared_underlined[(size_t(fb) * (ms + 1) + from) * 8 + bg];
                Lanes l;
                // Past the underline's last pixel the underlined variant
                // draws what the plain one does.
                const uint32_t g = uint32_t(group - size_t(b) * pg.groups);
                const uint32_t alive =
                    from >= pg.raise_end[b]
                        ? glyph_lanes_pass<kCount, false>(s, g, combos[c], start, from, plain0,
                                                          under0, l, st)
                        : glyph_lanes_pass<kCount, true>(s, g, combos[c], start, from, plain0,
                                                         under0, l, st);
                if (!alive) continue;
                uint32_t ok = passing(l, alive, last);
                if (!ok) continue;
                alignas(32) int32_t plain[8], underlined[8];
                _mm256_store_si256(reinterpret_cast<__m256i*>(plain), l.plain);
                _mm256_store_si256(reinterpret_cast<__m256i*>(underlined), l.underlined);
                for (; ok; ok &= ok - 1) {
                    const uint32_t lane = uint32_t(__builtin_ctz(ok));
                    const int32_t k_lane = key[lane] + int32_t(c);
                    if (k_lane < found) {
                        found = k_lane;
                        found_plain = plain[lane];
                        found_underlined = underlined[lane];
                    }
                }
            }
        }
        if (kCount && again) {
            st.rescored += st.candidates - before.candidates;
            st.rescored_steps += st.vector_steps - before.vector_steps;
        }
        if (found == 0x7fffffff) break;
        const Combo& combo = combos[uint32_t(found) % combos_per_glyph];
        s.accept(found_plain, found_underlined, uint32_t(found) / combos_per_glyph, combo.fg,
                 combo.bg, combo.b);
        if (s.best == 0) break;
        threshold = found;
    }
    if (kCount) s.stats->add(st);
}

}  // namespace

TEXTART_AVX2 void score_batch_avx2(CellSearch& s, uint32_t g, uint32_t fg) {
    if (s.stats)
        score_batch<true>(s, g, fg);
    else
        score_batch<false>(s, g, fg);
}

TEXTART_AVX2 void score_run_avx2(CellSearch& s, uint32_t run, uint32_t first) {
    if (s.stats)
        score_run<true>(s, run, first);
    else
        score_run<false>(s, run, first);
}

}  // namespace match_fast

#endif
