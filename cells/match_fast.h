// Internals of the optimised cell search (match_cell_fast): the glyph set laid
// out for the kernels, the state of one cell's search, and the kernels (scalar
// and AVX2). Tests and benchmarks pick a kernel and a layout through
// match_cell_with.
#pragma once
#include <cstdint>
#include <vector>

#include "cells/match.h"

namespace match_fast {

enum class Kernel { scalar, avx2 };

// True when this processor can run `kernel`.
bool kernel_available(Kernel kernel);

// The kernel that match_cell_fast uses on this processor.
Kernel best_kernel();

// How the vector lanes are used, counted by the kernels when asked to:
// vector steps (one vector over one pixel) and, of their lane steps, those
// that belonged to a candidate still being scored.
struct LaneStats {
    uint64_t vector_steps = 0;
    uint64_t live_lane_steps = 0;
    uint64_t candidates = 0;        // candidate passes started, rescoring included
    uint64_t rescored = 0;          // of which after an acceptance in their glyph-lane run
    uint64_t rescored_steps = 0;    // vector steps of those
    uint64_t background_steps = 0;  // vector steps with background lanes
    void add(const LaneStats& o) {
        background_steps += o.background_steps;
        vector_steps += o.vector_steps;
        live_lane_steps += o.live_lane_steps;
        candidates += o.candidates;
        rescored += o.rescored;
        rescored_steps += o.rescored_steps;
    }
};

// The SIMD kernels have two layouts. Background lanes: the eight backgrounds
// of one glyph, foreground and weight in one vector; all lanes read the same
// mask byte. Glyph lanes: eight glyphs of a run with the same foreground,
// background and weight in one vector, each lane with its own mask byte.
// match_cell_fast searches the first `background_lane_glyphs` glyphs with
// background lanes, where the best score still falls quickly and a
// candidate accepted in a long run would have the rest of the run scored
// again, and the others with glyph lanes.
constexpr uint32_t default_background_lane_glyphs = 8;

// Glyph lanes score runs of consecutive glyphs, each a contiguous part of
// the enumeration scored with the best score of the run's start (see
// score_run_avx2): run k holds the glyphs run_start[k] to run_start[k + 1] - 1.
// Early runs are short, as the best score still falls there and an
// acceptance has the rest of its run scored again; later ones are long, so
// that more glyphs share their vectors.
constexpr uint32_t run_start[] = {0, 8, 40, 136, 256};
constexpr uint32_t run_count = sizeof run_start / sizeof run_start[0] - 1;

// Glyph lanes are used for cells of at most this many pixels (their tables
// grow with the cell); larger cells are searched with background lanes.
constexpr uint32_t lane_pixels_max = 128 * 128;

struct SearchOptions {
    Kernel kernel = Kernel::scalar;
    uint32_t background_lane_glyphs = default_background_lane_glyphs;
    LaneStats* stats = nullptr;  // counted into when not null (SIMD kernels only)
};

// The glyph set as the kernels read it; it depends only on the glyph set,
// not on the cell, and is built once for many cells.
struct PreparedGlyphs {
    // What it was built from (compared in full before it is used again).
    std::vector<uint8_t> source;
    bool lanes = false;   // whether the glyph-lane tables below are built
    uint32_t glyphs = 0;  // searched glyphs (at most 255)
    uint32_t ms = 0;      // pixels in a cell
    uint32_t runs = 0;    // runs that hold glyphs (see run_start)
    uint32_t groups = 0;  // lane groups of eight glyphs
    uint32_t run_group[run_count + 1];  // the first group of each run
    // Per weight: lo and hi, and where the underline image lifts the
    // intensity above lo (every mask byte is at least lo, so elsewhere the
    // underlined intensity is the mask's own).
    uint8_t lo[2], hi[2];
    std::vector<uint8_t> under;   // [b][pos] the underline image's intensity
    std::vector<uint8_t> raises;  // [pos] bit b: the weight-b underline lifts it
    uint32_t raise_end[2];        // per weight: 1 + the last position it lifts, or 0
    // The drawn channel at intensity W is background + offset, where the
    // offset depends only on the weight, the channel's difference
    // foreground - background (one of a few values: its class) and W: 0 at
    // lo (and everywhere when lo == hi), the whole difference at hi, the
    // truncated blend in between.
    uint32_t classes = 0;              // classes per weight (the larger count)
    uint8_t cls[2][8][8][3];           // [b][fg][bg][channel] -> class
    std::vector<int16_t> level_offset; // [b][class][W], 256 per class
    // Glyph lanes. The glyphs of a run are put into groups of eight, per
    // weight in the order of their lo prefix (below), so that the glyphs
    // that leave a combination's shared pass early share vectors. Per group:
    // [b][group][lane] the glyph's index times combos_per_glyph (a large
    // negative number for an empty lane) and its lo prefix (ms + 1 for an
    // empty lane), [b][group] the smallest prefix, [b][class][group][pos][lane]
    // the offset at the mask's intensity and [b][group][pos][lane] the mask
    // byte.
    std::vector<int32_t> group_key;
    std::vector<int32_t> group_prefix;
    std::vector<uint32_t> group_least_prefix;
    uint32_t run_reach[2][run_count];  // [b][run] the largest lo prefix of the run's glyphs
    std::vector<int16_t> lane_offset;
    std::vector<uint8_t> lane_mask;
    // [b][g] how many of the glyph's first pixels hold lo: along them every
    // glyph's pass is the same for one combination, and is followed once
    // (the shared pass, CellSearch::shared_plain).
    std::vector<uint16_t> lo_prefix;

    const int16_t* offsets(uint32_t b, uint32_t c, uint32_t group) const {
        return lane_offset.data() + (((size_t(b) * classes + c) * groups + group) * ms) * 8;
    }
    const uint8_t* masks(uint32_t b, uint32_t group) const {
        return lane_mask.data() + ((size_t(b) * groups + group) * ms) * 8;
    }
    const int16_t* level(uint32_t b, uint32_t c) const {
        return level_offset.data() + (size_t(b) * classes + c) * 256;
    }
};
// The prepared form of in's glyph set: kept per thread and built again only
// when the glyph set differs from the one it was built from.
const PreparedGlyphs& prepared_glyphs(const MatchInputs& in);

// match_cell_fast with the given kernel (the scalar one where the processor
// lacks it) and layout. `glyphs` is prepared_glyphs(in).
void match_cell_with(const MatchInputs& in, const PreparedGlyphs& glyphs, uint32_t x0,
                     uint32_t y0, float f0, bool seeded, CellChoice* cell,
                     const SearchOptions& options);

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

// The picture's colour at one pixel, and where the underline counts.
struct PixelInfo {
    uint32_t rg;      // red | green << 16
    uint32_t b;       // blue
    uint32_t raises;  // bit 0: normal underline above lo_n, bit 1: bold above lo_b
};

// One cell's search: everything a kernel reads, the best score so far and
// the per-pixel limits that follow from it.
struct CellSearch {
    uint32_t ms;                             // pixels in the cell
    const std::vector<GlyphMask>* masks[2];  // normal, bold
    const PreparedGlyphs* glyphs;
    const BlendTable* blend[2];              // normal weight, bold weight
    const PixelInfo* pixel;                  // per pixel, in the cell's pixel order
    const int32_t* background_error;         // [bg][pos][channel 0-3] background - picture
    const float* fraction;                   // the budget's fraction at each pixel
    int32_t* limit;                          // the budget's limit at each pixel
    int32_t best;
    CellChoice* cell;
    LaneStats* stats;

    // The pass of each combination over a glyph that holds lo at every
    // pixel, for the current best score, followed as far as some glyph's lo
    // prefix reaches, for the eight backgrounds of one foreground and weight
    // (fb = 2 fg + b) at once: the sums before each pixel ([fb][pos][bg], pos
    // 0..ms), how far it has been followed (shared_length), which lanes it
    // has not abandoned (shared_alive) and where each was abandoned
    // (shared_end; shared_length for a lane not abandoned). A glyph whose
    // first p pixels hold lo passes through the same states up to pixel p;
    // when the shared pass is abandoned before p, so is the glyph's.
    const int32_t* background_sq;  // [pos][bg] the ColorErrorTable's background rows
    int32_t* shared_plain;
    int32_t* shared_underlined;
    uint32_t shared_end[16][8];
    uint32_t shared_length[16];
    uint32_t shared_alive[16];
    uint32_t shared_version[16];
    uint32_t version;  // counts the changes of the best score

    // Recomputes the limits from `best`.
    void set_limits();
    // The acceptance of a candidate scored to the cell's last pixel with the
    // sums `plain` and `underlined`.
    void accept(int32_t plain, int32_t underlined, uint32_t g, uint32_t fg, uint32_t bg,
                uint32_t b);

    const uint8_t* mask(uint32_t b, uint32_t g) const { return (*masks[b])[g].data(); }
    const BlendEntry* colours(uint32_t b, uint32_t fg) const { return blend[b]->entry[fg]; }
};

// The candidates of one glyph in the enumeration's order: foreground,
// background, then the plain weight (only where they differ) and bold.
struct Combo {
    uint8_t fg, bg, b;
};
constexpr uint32_t combos_per_glyph = 120;
extern const Combo combos[combos_per_glyph];

// The background-lane kernels score the candidates of one glyph and
// foreground as a batch: position 2 bg + b of the batch is the candidate
// with background bg and bold flag b, in the enumeration's order; position
// 2 fg (plain, with foreground equal to background) is not a candidate.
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
// each candidate with the best score left by the ones before it.
void score_batch_scalar(CellSearch& s, uint32_t g, uint32_t fg);
// The same with background lanes (AVX2).
void score_batch_avx2(CellSearch& s, uint32_t g, uint32_t fg);
// The candidates of run `run` (glyphs run_start[run] ...) from glyph
// `first` on, with glyph lanes (AVX2), each with the best score left by the
// ones before it.
void score_run_avx2(CellSearch& s, uint32_t run, uint32_t first);

}  // namespace match_fast
