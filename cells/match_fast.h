// Internals of the optimised cell search (match_cell_fast): the state of one
// cell's search and the kernels that score the 15 candidates of one glyph and
// foreground, one kernel per instruction set. Tests and benchmarks pick a
// kernel through match_cell_with.
#pragma once
#include <cstdint>
#include <vector>

#include "cells/match.h"

namespace match_fast {

enum class Kernel { scalar, avx2, avx512 };

// True when this processor can run `kernel`.
bool kernel_available(Kernel kernel);

// The kernel that match_cell_fast uses on this processor.
Kernel best_kernel();

// match_cell_fast with the given kernel (the scalar one where the processor
// lacks it).
void match_cell_with(const MatchInputs& in, uint32_t x0, uint32_t y0, float f0, bool seeded,
                     CellChoice* cell, Kernel kernel);

// The drawn colours of every intensity for one weight, lo..hi: entry
// [fg][W] holds, for the eight backgrounds, the red and green channels as
// pairs (rg[2 bg], rg[2 bg + 1]) and the blue channel at b0[2 bg] with a 0
// beside it, all as 16-bit integers, so that one SIMD load gives eight
// colours laid out for a multiply-add of the squared differences. At W == lo
// the entry holds the background colour, else at W == hi the foreground
// colour, else the blend; where lo == hi, the background everywhere.
struct BlendEntry {
    alignas(64) int16_t rg[16];
    int16_t b0[16];
};

struct BlendTable {
    BlendEntry entry[8][256];
};

// What the pass reads at one pixel besides the glyph: the limit for the
// current best score, the picture's colour and where the underline counts.
struct PixelInfo {
    int32_t limit;
    uint32_t rg;      // red | green << 16
    uint32_t b;       // blue
    uint32_t raises;  // bit 0: normal underline above lo_n, bit 1: bold above lo_b
};

// One cell's search: everything a kernel reads, the best score so far and
// the per-pixel limits that follow from it. Every mask byte is at least its
// weight's lo, so where the underline is at lo the underlined intensity is
// the mask's own and the plain error serves both variants.
struct CellSearch {
    uint32_t ms;                             // pixels in the cell
    const std::vector<GlyphMask>* masks[2];  // normal, bold
    const uint8_t* under[2];                 // underline intensity per pixel, normal and bold
    const BlendTable* blend[2];              // normal weight, bold weight
    PixelInfo* pixel;                        // per pixel, in the cell's pixel order
    const float* fraction;                   // the budget's fraction at each pixel
    int32_t best;
    CellChoice* cell;

    // Recomputes the limits from `best`.
    void set_limits();
    // The acceptance of a candidate scored to the cell's last pixel with the
    // sums `plain` and `underlined`.
    void accept(int32_t plain, int32_t underlined, uint32_t g, uint32_t fg, uint32_t bg,
                uint32_t b);

    const uint8_t* mask(uint32_t b, uint32_t g) const { return (*masks[b])[g].data(); }
    const BlendEntry* colours(uint32_t b, uint32_t fg) const { return blend[b]->entry[fg]; }
};

// The SIMD kernels score the candidates of one glyph and foreground as a
// batch: position 2 bg + b of the batch is the candidate with background bg
// and bold flag b, in the enumeration's order; position 2 fg (plain, with
// foreground equal to background) is not a candidate.
constexpr uint32_t batch_size = 16;

// The candidates at or after position `first` of the batch for foreground
// fg: bit bg of `plain` for the plain ones, of `bold` for the bold ones.
inline void batch_lanes(uint32_t fg, uint32_t first, uint32_t& plain, uint32_t& bold) {
    plain = (0xffu << ((first + 1) / 2)) & 0xffu & ~(1u << fg);
    bold = (0xffu << (first / 2)) & 0xffu;
}

// The first position of the batch whose bit is set in `plain` or `bold`
// (bit bg as above), or batch_size when none is.
inline uint32_t first_in_order(uint32_t plain, uint32_t bold) {
    auto spread = [](uint32_t x) {  // bits 0-7 to the even bits 0-14
        x = (x | x << 4) & 0x0f0fu;
        x = (x | x << 2) & 0x3333u;
        return (x | x << 1) & 0x5555u;
    };
    uint32_t order = spread(plain) | spread(bold) << 1;
    return order ? uint32_t(__builtin_ctz(order)) : batch_size;
}

// Score the batch of glyph g and foreground fg, in the enumeration's order,
// each candidate with the best score left by the ones before it. The SIMD
// kernels exist on x86 processors only.
void score_batch_scalar(CellSearch& s, uint32_t g, uint32_t fg);
void score_batch_avx2(CellSearch& s, uint32_t g, uint32_t fg);
void score_batch_avx512(CellSearch& s, uint32_t g, uint32_t fg);

}  // namespace match_fast
