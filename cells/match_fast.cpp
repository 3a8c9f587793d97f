// Optimised cell search, choosing the same CellChoice as match_cell_reference
// bit for bit.
//
// What it does differently:
// - The drawn colour of an intensity depends only on the weight, the two
//   colours and the intensity, and each channel's offset from the background
//   only on the weight, the channel's foreground - background difference and
//   the intensity. Both are tabled once per glyph set (PreparedGlyphs) or per
//   weight range (BlendTable, kept per thread), with the exact palette
//   colours at lo and hi, so that the error computed from them equals the
//   ColorErrorTable entry there; the blend is the same single-precision
//   expression as in the reference.
// - The limits depend only on the pixel and the best score: the fractions are
//   added up once per cell and the limits recomputed only when the best score
//   changes.
// - Candidates are scored by a kernel, scalar or SIMD. A SIMD kernel scores a
//   contiguous run of the enumeration with the best score of the run's start.
//   Until the first candidate of the run that passes, that is every
//   candidate's true best score, so that candidate's sums are the right ones:
//   it is accepted, and the candidates after it are scored again with the
//   new best score. Within a run the candidates may be scored in any order.
// - The pass of a candidate depends only on its combination, the best score
//   and its glyph's intensities: glyphs that begin with the same pixels pass
//   through the same states there. The pass over blank (lo) pixels is
//   followed once per combination and best score and shared by all glyphs.
// - A candidate abandoned by the budget is never accepted, and after a score
//   of 0 every later candidate is abandoned at its first pixel.
// - The buffers of a cell are kept per thread: nothing is allocated per cell
//   once they are large enough.
#include "cells/match_fast.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace match_fast {

namespace {

constexpr Combo make_combo(uint32_t i) {
    // i-th candidate of a glyph: per foreground 15 (or 16 with the skipped
    // plain candidate whose colours are equal).
    uint32_t fg = 0, rest = i;
    while (rest >= 15) rest -= 15, ++fg;
    // Positions 2 bg + b of the batch, without position 2 fg.
    uint32_t pos = rest < 2 * fg ? rest : rest + 1;
    return Combo{uint8_t(fg), uint8_t(pos / 2), uint8_t(pos % 2)};
}

}  // namespace

const Combo combos[combos_per_glyph] = {
#define TEXTART_C(i) make_combo(i)
#define TEXTART_C10(i)                                                                         \
    TEXTART_C(i), TEXTART_C(i + 1), TEXTART_C(i + 2), TEXTART_C(i + 3), TEXTART_C(i + 4),      \
        TEXTART_C(i + 5), TEXTART_C(i + 6), TEXTART_C(i + 7), TEXTART_C(i + 8), TEXTART_C(i + 9)
    TEXTART_C10(0),  TEXTART_C10(10), TEXTART_C10(20), TEXTART_C10(30),
    TEXTART_C10(40), TEXTART_C10(50), TEXTART_C10(60), TEXTART_C10(70),
    TEXTART_C10(80), TEXTART_C10(90), TEXTART_C10(100), TEXTART_C10(110),
#undef TEXTART_C10
#undef TEXTART_C
};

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
    const uint8_t* under = s.glyphs->under.data() + size_t(b) * s.ms;
    // The colour of intensity W on this background starts at colours + 32 W.
    const int16_t* colours = s.blend[b]->entry[fg][0].rg + 2 * bg;
    const uint32_t raise_bit = 1u << b;
    int32_t plain = 0, underlined = 0;
    for (uint32_t n = 0; n < s.ms; ++n) {
        const PixelInfo& p = s.pixel[n];
        const int32_t limit = s.limit[n];
        const uint32_t v = mask[n];
        const int32_t e = level_error(colours + 32 * v, p);
        if (plain < limit) plain += e;
        if (underlined < limit) {
            const uint32_t u = under[n] > v ? under[n] : v;
            underlined += p.raises & raise_bit ? level_error(colours + 32 * u, p) : e;
        } else if (plain >= limit) {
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
    }
    return false;
#else
    return kernel == Kernel::scalar;
#endif
}

// What a PreparedGlyphs is built from, in the order it keeps it: the sizes
// and ranges, the two underline images' red bytes, the normal masks, the
// bold masks. True when `source` holds exactly that.
constexpr size_t source_head_size = 16;

// The head of the source: gw, gh and the glyph count n, then the four ranges.
void source_head(const MatchInputs& in, uint32_t n, uint8_t* head) {
    std::memcpy(head, &in.gw, 4);
    std::memcpy(head + 4, &in.gh, 4);
    std::memcpy(head + 8, &n, 4);
    head[12] = in.lo_n, head[13] = in.hi_n, head[14] = in.lo_b, head[15] = in.hi_b;
}

bool same_source(const MatchInputs& in, const std::vector<uint8_t>& source) {
    const uint32_t n = searched_glyphs(in), ms = in.gw * in.gh;
    if (source.size() != source_head_size + 2 * size_t(ms) * (1 + n)) return false;
    uint8_t head[source_head_size];
    source_head(in, n, head);
    const uint8_t* p = source.data();
    if (std::memcmp(p, head, source_head_size) != 0) return false;
    p += source_head_size;
    for (const uint8_t* image : {in.underline, in.underline_bold})
        for (uint32_t pos = 0; pos < ms; ++pos)
            if (*p++ != image[3 * size_t(pos)]) return false;
    for (const std::vector<GlyphMask>* list : {in.normal, in.bold})
        for (uint32_t g = 0; g < n; ++g, p += ms)
            if (std::memcmp(p, (*list)[g].data(), ms) != 0) return false;
    return true;
}

void prepare(const MatchInputs& in, PreparedGlyphs& pg) {
    const uint32_t n = searched_glyphs(in), ms = in.gw * in.gh;
    pg.glyphs = n;
    pg.ms = ms;
    pg.runs = 0;
    pg.groups = 0;
    for (uint32_t run = 0; run <= run_count; ++run) {
        pg.run_group[run] = pg.groups;
        if (run < run_count && run_start[run] < n) {
            pg.runs = run + 1;
            const uint32_t end = run_start[run + 1] < n ? run_start[run + 1] : n;
            pg.groups += (end - run_start[run] + 7) / 8;
        }
    }
    pg.lo[0] = in.lo_n, pg.hi[0] = in.hi_n, pg.lo[1] = in.lo_b, pg.hi[1] = in.hi_b;

    pg.source.assign(source_head_size, 0);
    source_head(in, n, pg.source.data());
    pg.under.resize(2 * size_t(ms));
    pg.raises.assign(ms, 0);
    pg.raise_end[0] = pg.raise_end[1] = 0;
    for (uint32_t b = 0; b < 2; ++b) {
        const uint8_t* image = b ? in.underline_bold : in.underline;
        for (uint32_t pos = 0; pos < ms; ++pos) {
            const uint8_t u = image[3 * size_t(pos)];
            pg.under[size_t(b) * ms + pos] = u;
            if (u > pg.lo[b]) {
                pg.raises[pos] |= uint8_t(1u << b);
                pg.raise_end[b] = pos + 1;
            }
        }
    }
    pg.source.insert(pg.source.end(), pg.under.begin(), pg.under.end());
    for (const std::vector<GlyphMask>* list : {in.normal, in.bold})
        for (uint32_t g = 0; g < n; ++g)
            pg.source.insert(pg.source.end(), (*list)[g].begin(), (*list)[g].begin() + ms);

    // The classes of channel differences, per weight in order of appearance.
    int32_t value[2][8];
    uint32_t count[2] = {0, 0};
    for (uint32_t b = 0; b < 2; ++b)
        for (uint32_t fg = 0; fg < 8; ++fg)
            for (uint32_t bg = 0; bg < 8; ++bg)
                for (uint32_t ch = 0; ch < 3; ++ch) {
                    const int32_t d = int32_t(palette[b][fg][ch]) - int32_t(palette[0][bg][ch]);
                    uint32_t c = 0;
                    while (c < count[b] && value[b][c] != d) ++c;
                    if (c == count[b]) value[b][count[b]++] = d;
                    pg.cls[b][fg][bg][ch] = uint8_t(c);
                }
    pg.classes = count[0] > count[1] ? count[0] : count[1];

    // The offset of each intensity, as the reference's blend computes it:
    // k = (background - foreground) * (1 / (lo - hi)), offset trunc(k * (W - lo)).
    pg.level_offset.assign(2 * size_t(pg.classes) * 256, 0);
    for (uint32_t b = 0; b < 2; ++b) {
        const int32_t lo = pg.lo[b], hi = pg.hi[b];
        if (lo == hi) continue;  // the background everywhere
        const float s = 1.0f / float(lo - hi);
        for (uint32_t c = 0; c < count[b]; ++c) {
            const float k = float(-value[b][c]) * s;
            int16_t* t = pg.level_offset.data() + (size_t(b) * pg.classes + c) * 256;
            for (int32_t w = 0; w < 256; ++w)
                t[w] = int16_t(w == lo ? 0 : w == hi ? value[b][c] : int32_t(k * float(w - lo)));
        }
    }

    // Glyph lanes for cells of up to lane_pixels_max pixels; larger glyphs
    // are searched with background lanes alone.
    pg.lanes = ms <= lane_pixels_max;
    if (!pg.lanes) {
        pg.runs = pg.groups = 0;
        pg.lo_prefix.clear();
        pg.group_key.clear();
        pg.group_prefix.clear();
        pg.group_least_prefix.clear();
        pg.lane_offset.clear();
        pg.lane_mask.clear();
        return;
    }
    pg.lo_prefix.assign(2 * size_t(n), 0);
    for (uint32_t b = 0; b < 2; ++b) {
        const std::vector<GlyphMask>& list = b ? *in.bold : *in.normal;
        for (uint32_t g = 0; g < n; ++g) {
            uint32_t p = 0;
            while (p < ms && list[g][p] == pg.lo[b]) ++p;
            pg.lo_prefix[size_t(b) * n + g] = uint16_t(p);
        }
    }

    // The groups of each run, per weight: the run's glyphs in the order of
    // their lo prefix (then of their index), eight to a group.
    const size_t lanes = size_t(pg.groups) * 8;
    pg.group_key.assign(2 * lanes, -0x40000000);
    pg.group_prefix.assign(2 * lanes, int32_t(ms + 1));
    pg.group_least_prefix.assign(2 * size_t(pg.groups), ms + 1);
    pg.lane_offset.assign(2 * size_t(pg.classes) * lanes * ms, 0);
    for (uint32_t b = 0; b < 2; ++b)
        for (uint32_t run = 0; run < run_count; ++run) {
            pg.run_reach[b][run] = 0;
            for (uint32_t g = run_start[run]; g < n && g < run_start[run + 1]; ++g)
                if (pg.lo_prefix[size_t(b) * n + g] > pg.run_reach[b][run])
                    pg.run_reach[b][run] = pg.lo_prefix[size_t(b) * n + g];
        }
    pg.lane_mask.assign(2 * lanes * ms, 0);
    for (uint32_t b = 0; b < 2; ++b) {
        const std::vector<GlyphMask>& list = b ? *in.bold : *in.normal;
        const uint16_t* prefix = pg.lo_prefix.data() + size_t(b) * n;
        for (uint32_t run = 0; run < pg.runs; ++run) {
            std::vector<uint32_t> order;
            for (uint32_t g = run_start[run]; g < n && g < run_start[run + 1]; ++g)
                order.push_back(g);
            std::stable_sort(order.begin(), order.end(),
                             [&](uint32_t x, uint32_t y) { return prefix[x] < prefix[y]; });
            for (uint32_t i = 0; i < order.size(); ++i) {
                const uint32_t g = order[i];
                const uint32_t group = pg.run_group[run] + i / 8, lane = i % 8;
                const size_t at = (size_t(b) * pg.groups + group) * 8 + lane;
                pg.group_key[at] = int32_t(g * combos_per_glyph);
                pg.group_prefix[at] = prefix[g];
                uint32_t& least = pg.group_least_prefix[size_t(b) * pg.groups + group];
                if (prefix[g] < least) least = prefix[g];
                const uint8_t* mask = list[g].data();
                uint8_t* m = const_cast<uint8_t*>(pg.masks(b, group));
                for (uint32_t pos = 0; pos < ms; ++pos) m[pos * 8 + lane] = mask[pos];
                for (uint32_t c = 0; c < pg.classes; ++c) {
                    const int16_t* t = pg.level(b, c);
                    int16_t* o = const_cast<int16_t*>(pg.offsets(b, c, group));
                    for (uint32_t pos = 0; pos < ms; ++pos) o[pos * 8 + lane] = t[mask[pos]];
                }
            }
        }
    }
}

// The per-pixel buffers of one cell, kept per thread.
struct CellBuffers {
    std::vector<PixelInfo> pixel;
    std::vector<float> fraction;
    std::vector<int32_t> limit;
    std::vector<int32_t> background_error;
    std::vector<int32_t> background_sq, shared_plain, shared_underlined;
    void reserve(uint32_t ms, bool lanes) {
        if (pixel.size() < ms) {
            pixel.resize(ms);
            fraction.resize(ms);
            limit.resize(ms);
        }
        if (lanes && background_error.size() < size_t(ms) * 32) {
            background_error.resize(size_t(ms) * 32);
            background_sq.resize(size_t(ms) * 8);
            shared_plain.resize(size_t(16) * (ms + 1) * 8);
            shared_underlined.resize(size_t(16) * (ms + 1) * 8);
        }
    }
};

}  // namespace

void CellSearch::set_limits() {
    ++version;
    float best_f = float(best);
    for (uint32_t n = 0; n < ms; ++n) {
        float f = fraction[n];
        limit[n] = f > 1.0f ? int32_t(best_f) : int32_t(f * best_f);
    }
}

void CellSearch::accept(int32_t plain, int32_t underlined, uint32_t g, uint32_t fg, uint32_t bg,
                        uint32_t b) {
    bool changed = false;
    if (plain < limit[ms - 1]) {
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
    switch (kernel) {
        case Kernel::scalar: return true;
        case Kernel::avx2: return avx2;
    }
    return false;
}

Kernel best_kernel() {
    static const Kernel best = kernel_available(Kernel::avx2) ? Kernel::avx2 : Kernel::scalar;
    return best;
}

const PreparedGlyphs& prepared_glyphs(const MatchInputs& in) {
    thread_local PreparedGlyphs kept;
    if (!same_source(in, kept.source)) prepare(in, kept);
    return kept;
}

void match_cell_with(const MatchInputs& in, const PreparedGlyphs& glyphs, uint32_t x0,
                     uint32_t y0, float f0, bool seeded, CellChoice* cell,
                     const SearchOptions& options) {
    const uint32_t n_glyphs = glyphs.glyphs;
    const uint32_t ms = glyphs.ms;
    if (n_glyphs == 0) return;
    if (ms == 0) {
        // An empty glyph has no pixel to score: leave it to the reference.
        match_cell_reference(in, x0, y0, f0, seeded, cell);
        return;
    }

    // Per pixel, in the cell's pixel order: the picture's colour, its
    // difference from every background and the budget's fraction.
    thread_local CellBuffers buffers;
    buffers.reserve(ms, glyphs.lanes);
    PixelInfo* pixel = buffers.pixel.data();
    float* fraction = buffers.fraction.data();
    int32_t* background_error = buffers.background_error.data();
    const float step = (1.0f / float(in.gh)) / float(in.gw);
    float f = f0;
    for (uint32_t n = 0; n < ms; ++n) {
        uint32_t py = n / in.gw, px = n % in.gw;
        const uint8_t* p = in.picture + 3u * ((y0 + py) * in.tw + x0 + px);
        pixel[n].rg = uint32_t(p[0]) | uint32_t(p[1]) << 16;
        pixel[n].b = p[2];
        pixel[n].raises = glyphs.raises[n];
        for (uint32_t bg = 0; bg < 8 && glyphs.lanes; ++bg) {
            int32_t* e = background_error + (size_t(bg) * ms + n) * 4;
            for (int ch = 0; ch < 3; ++ch) e[ch] = int32_t(palette[0][bg][ch]) - int32_t(p[ch]);
            e[3] = 0;
            buffers.background_sq[size_t(n) * 8 + bg] = e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
        }
        f = f + step;
        fraction[n] = f;
    }

    CellSearch s;
    s.ms = ms;
    s.masks[0] = in.normal;
    s.masks[1] = in.bold;
    s.glyphs = &glyphs;
    s.blend[0] = blend_table(0, in.lo_n, in.hi_n);
    s.blend[1] = blend_table(1, in.lo_b, in.hi_b);
    s.pixel = pixel;
    s.background_error = background_error;
    s.fraction = fraction;
    s.limit = buffers.limit.data();
    s.best = 0x3fffffff;
    s.cell = cell;
    s.stats = options.stats;
    s.background_sq = buffers.background_sq.data();
    s.shared_plain = buffers.shared_plain.data();
    s.shared_underlined = buffers.shared_underlined.data();
    s.version = 0;
    for (uint32_t fb = 0; fb < 16; ++fb) s.shared_version[fb] = 0;
    s.set_limits();

    // The seed, unless it names a glyph or colour that does not exist.
    if (seeded && seed_usable(*cell, n_glyphs))
        score_candidate(s, cell->glyph, cell->fg, cell->bg, cell->bold != 0 ? 1 : 0);

    // Once the best score is 0 every limit is 0 and nothing more is accepted.
#if defined(__x86_64__) || defined(__i386__)
    if (options.kernel == Kernel::avx2 && kernel_available(Kernel::avx2)) {
        // Background lanes for the first glyphs, then runs of glyph lanes.
        const uint32_t split = glyphs.lanes ? options.background_lane_glyphs : n_glyphs;
        for (uint32_t g = 0; g < n_glyphs && g < split && s.best != 0; ++g)
            for (uint32_t fg = 0; fg < 8 && s.best != 0; ++fg) score_batch_avx2(s, g, fg);
        for (uint32_t run = 0; run < glyphs.runs && s.best != 0; ++run)
            if (run_start[run + 1] > split)
                score_run_avx2(s, run, split > run_start[run] ? split : run_start[run]);
        return;
    }
#endif
    for (uint32_t g = 0; g < n_glyphs && s.best != 0; ++g)
        for (uint32_t fg = 0; fg < 8 && s.best != 0; ++fg) score_batch_scalar(s, g, fg);
}

}  // namespace match_fast

void match_cell_fast(const MatchInputs& in, uint32_t x0, uint32_t y0, float f0, bool seeded,
                     CellChoice* cell) {
    match_fast::SearchOptions options;
    options.kernel = match_fast::best_kernel();
    match_fast::match_cell_with(in, match_fast::prepared_glyphs(in), x0, y0, f0, seeded, cell,
                                options);
}
