// Optimised cell search, choosing the same CellChoice as match_cell_reference
// bit for bit.
//
// What it does differently:
// - The drawn colour of an intensity depends only on the weight, the two
//   colours and the intensity, so the colours of all 256 intensities are
//   tabled once per weight range (BlendTable, kept per thread). The table
//   holds the exact palette colours at lo and hi, so the error computed from
//   it equals the ColorErrorTable entry there; the blend is the same
//   single-precision expression as in the reference.
// - The limits depend only on the pixel and the best score: the fractions are
//   added up once per cell and the limits recomputed only when the best score
//   changes.
// - A glyph's candidates are scored by a kernel, scalar or SIMD. The SIMD
//   kernels score the 15 candidates of one glyph and foreground at once with
//   the best score of the batch's start; when one of them is accepted, the
//   ones before it saw the right best score, the acceptance is applied, and
//   the candidates after it are scored again with the new best score.
// - A candidate abandoned by the budget is never accepted, and after a score
//   of 0 every later candidate is abandoned at its first pixel.
#include "cells/match_fast.h"

#include <memory>

namespace match_fast {

namespace {

void fill_blend_table(BlendTable& t, uint8_t lo, uint8_t hi, uint32_t bright) {
    for (uint32_t fg = 0; fg < 8; ++fg) {
        const uint8_t* F = palette[bright][fg];
        for (uint32_t bg = 0; bg < 8; ++bg) {
            const uint8_t* B = palette[0][bg];
            float k[3] = {0.0f, 0.0f, 0.0f};
            if (lo != hi) {
                float s = 1.0f / float(int32_t(lo) - int32_t(hi));
                for (int ch = 0; ch < 3; ++ch) k[ch] = float(int32_t(B[ch]) - int32_t(F[ch])) * s;
            }
            for (uint32_t w = 0; w < 256; ++w) {
                int32_t c[3];
                for (int ch = 0; ch < 3; ++ch) {
                    if (w == lo || lo == hi)
                        c[ch] = B[ch];
                    else if (w == hi)
                        c[ch] = F[ch];
                    else
                        c[ch] = int32_t(B[ch]) + int32_t(k[ch] * float(int32_t(w) - int32_t(lo)));
                }
                BlendEntry& e = t.entry[fg][w];
                e.rg[2 * bg] = int16_t(c[0]);
                e.rg[2 * bg + 1] = int16_t(c[1]);
                e.b0[2 * bg] = int16_t(c[2]);
                e.b0[2 * bg + 1] = 0;
            }
        }
    }
}

// The blend table of one weight and range, built once per thread and range.
const BlendTable* blend_table(uint32_t bright, uint8_t lo, uint8_t hi) {
    struct Slot {
        std::unique_ptr<BlendTable> table;
        int key = -1;
    };
    thread_local Slot slots[2];
    Slot& slot = slots[bright];
    int key = lo << 8 | hi;
    if (slot.key != key) {
        if (!slot.table) slot.table.reset(new BlendTable);
        fill_blend_table(*slot.table, lo, hi, bright);
        slot.key = key;
    }
    return slot.table.get();
}

// Squared RGB distance between the colour c (red, green at c[0], c[1], blue
// at c[16], as laid out in a BlendEntry) and the pixel.
inline int32_t level_error(const int16_t* c, const PixelInfo& p) {
    const int32_t dr = int32_t(c[0]) - int32_t(p.rg & 0xffff);
    const int32_t dg = int32_t(c[1]) - int32_t(p.rg >> 16);
    const int32_t db = int32_t(c[16]) - int32_t(p.b);
    return dr * dr + dg * dg + db * db;
}

// One candidate, scalar: the scoring pass, then the acceptance.
void score_candidate(CellSearch& s, uint32_t g, uint32_t fg, uint32_t bg, uint32_t b) {
    const uint8_t* mask = (*s.masks[b])[g].data();
    const uint8_t* under = s.under[b];
    // The colour of intensity W on this background starts at colours + 32 W.
    const int16_t* colours = s.blend[b]->entry[fg][0].rg + 2 * bg;
    const uint32_t raise_bit = 1u << b;
    int32_t plain = 0, underlined = 0;
    for (uint32_t n = 0; n < s.ms; ++n) {
        const PixelInfo& p = s.pixel[n];
        const uint32_t v = mask[n];
        const int32_t e = level_error(colours + 32 * v, p);
        if (plain < p.limit) plain += e;
        if (underlined < p.limit) {
            const uint32_t u = under[n] > v ? under[n] : v;
            underlined += p.raises & raise_bit ? level_error(colours + 32 * u, p) : e;
        } else if (plain >= p.limit) {
            return;  // abandoned: both sums are at the limit, which no acceptance passes
        }
    }
    s.accept(plain, underlined, g, fg, bg, b);
}

bool cpu_has(Kernel kernel) {
#if defined(__x86_64__) || defined(__i386__)
    switch (kernel) {
        case Kernel::scalar: return true;
        case Kernel::avx2: return __builtin_cpu_supports("avx2");
        case Kernel::avx512:
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    }
    return false;
#else
    return kernel == Kernel::scalar;
#endif
}

}  // namespace

void CellSearch::set_limits() {
    float best_f = float(best);
    for (uint32_t n = 0; n < ms; ++n) {
        float f = fraction[n];
        pixel[n].limit = f > 1.0f ? int32_t(best_f) : int32_t(f * best_f);
    }
}

void CellSearch::accept(int32_t plain, int32_t underlined, uint32_t g, uint32_t fg, uint32_t bg,
                        uint32_t b) {
    bool changed = false;
    if (plain < pixel[ms - 1].limit) {
        *cell = CellChoice{uint8_t(g), uint16_t(fg), uint16_t(bg), uint8_t(b), 0};
        best = plain;
        changed = true;
    }
    float f = fraction[ms - 1];
    float m = f > 1.0f ? 1.0f : f;
    if (underlined < int32_t(m * float(best))) {
        *cell = CellChoice{uint8_t(g), uint16_t(fg), uint16_t(bg), uint8_t(b), 1};
        best = underlined;
        changed = true;
    }
    if (changed) set_limits();
}

void score_batch_scalar(CellSearch& s, uint32_t g, uint32_t fg) {
    for (uint32_t bg = 0; bg < 8; ++bg) {
        if (fg != bg) score_candidate(s, g, fg, bg, 0);
        score_candidate(s, g, fg, bg, 1);
    }
}

bool kernel_available(Kernel kernel) {
    static const bool avx2 = cpu_has(Kernel::avx2);
    static const bool avx512 = cpu_has(Kernel::avx512);
    switch (kernel) {
        case Kernel::scalar: return true;
        case Kernel::avx2: return avx2;
        case Kernel::avx512: return avx512;
    }
    return false;
}

Kernel best_kernel() {
    static const Kernel best = kernel_available(Kernel::avx512) ? Kernel::avx512
                               : kernel_available(Kernel::avx2) ? Kernel::avx2
                                                                : Kernel::scalar;
    return best;
}

void match_cell_with(const MatchInputs& in, uint32_t x0, uint32_t y0, float f0, bool seeded,
                     CellChoice* cell, Kernel kernel) {
    // Glyph indices are 8-bit: glyphs past the 255th are not searched.
    const uint32_t n_glyphs = in.normal->size() > 255 ? 255u : uint32_t(in.normal->size());
    const uint32_t ms = in.gw * in.gh;
    if (n_glyphs == 0) return;
    if (ms == 0) {
        // An empty glyph has no pixel to score: leave it to the reference.
        match_cell_reference(in, x0, y0, f0, seeded, cell);
        return;
    }

    // Per pixel, in the cell's pixel order: the picture's colour, the two
    // underline intensities and the budget's fraction.
    std::unique_ptr<PixelInfo[]> pixel(new PixelInfo[ms]);
    std::unique_ptr<float[]> fraction(new float[ms]);
    std::unique_ptr<uint8_t[]> under(new uint8_t[2 * size_t(ms)]);
    const float step = (1.0f / float(in.gh)) / float(in.gw);
    float f = f0;
    for (uint32_t n = 0; n < ms; ++n) {
        uint32_t py = n / in.gw, px = n % in.gw;
        const uint8_t* p = in.picture + 3u * ((y0 + py) * in.tw + x0 + px);
        under[n] = in.underline[3u * n];
        under[ms + n] = in.underline_bold[3u * n];
        pixel[n].limit = 0;
        pixel[n].rg = uint32_t(p[0]) | uint32_t(p[1]) << 16;
        pixel[n].b = p[2];
        pixel[n].raises = (under[n] > in.lo_n ? 1u : 0u) | (under[ms + n] > in.lo_b ? 2u : 0u);
        f = f + step;
        fraction[n] = f;
    }

    CellSearch s;
    s.ms = ms;
    s.masks[0] = in.normal;
    s.masks[1] = in.bold;
    s.under[0] = under.get();
    s.under[1] = under.get() + ms;
    s.blend[0] = blend_table(0, in.lo_n, in.hi_n);
    s.blend[1] = blend_table(1, in.lo_b, in.hi_b);
    s.pixel = pixel.get();
    s.fraction = fraction.get();
    s.best = 0x3fffffff;
    s.cell = cell;
    s.set_limits();

    // The seed, unless it names a glyph or colour that does not exist.
    if (seeded && cell->glyph < n_glyphs && cell->fg < 8 && cell->bg < 8)
        score_candidate(s, cell->glyph, cell->fg, cell->bg, cell->bold != 0 ? 1 : 0);
    void (*score_batch)(CellSearch&, uint32_t, uint32_t) = score_batch_scalar;
#if defined(__x86_64__) || defined(__i386__)
    if (kernel_available(kernel) && kernel == Kernel::avx512) score_batch = score_batch_avx512;
    if (kernel_available(kernel) && kernel == Kernel::avx2) score_batch = score_batch_avx2;
#endif
    // Once the best score is 0 every limit is 0 and nothing more is accepted.
    for (uint32_t g = 0; g < n_glyphs && s.best != 0; ++g)
        for (uint32_t fg = 0; fg < 8 && s.best != 0; ++fg) score_batch(s, g, fg);
}

}  // namespace match_fast

void match_cell_fast(const MatchInputs& in, uint32_t x0, uint32_t y0, float f0, bool seeded,
                     CellChoice* cell) {
    match_fast::match_cell_with(in, x0, y0, f0, seeded, cell, match_fast::best_kernel());
}
