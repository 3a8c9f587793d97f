// Choosing the CellChoice of a cell: the budgeted search over every glyph,
// colour pair and bold flag, each scored with and without underline.
#include "cells/match.h"

#include <omp.h>

#include <algorithm>
#include <iostream>
#include <vector>

#include "cells/match_fast.h"
#include "cells/program.h"

namespace {

// What one candidate draws with: its glyph's mask in the candidate's weight
// (normal or bold), that weight's underline image and range, and its two
// colours with their rows of the colour error table.
struct Weight {
    const uint8_t* mask;       // gw x gh intensities
    const uint8_t* underline;  // RgbBuffer gw x gh, red byte used
    int32_t lo, hi;
    const uint8_t* fg;         // foreground colour, red green blue
    const uint8_t* bg;         // background colour, red green blue
    uint32_t fg_row, bg_row;   // their rows of the colour error table
    // Per channel (bg - fg) * (1 / (lo - hi)): the reciprocal rounded to float
    // first, then the product, as the scoring rule forms it (one division
    // would round differently). Set only when lo != hi, else 0.
    float k[3];
};

Weight candidate_weight(const MatchInputs& in, uint32_t g, uint32_t fg, uint32_t bg, bool bold) {
    Weight w;
    w.mask = bold ? (*in.bold)[g].data() : (*in.normal)[g].data();
    w.underline = bold ? in.underline_bold : in.underline;
    w.lo = bold ? in.lo_b : in.lo_n;
    w.hi = bold ? in.hi_b : in.hi_n;
    w.fg = palette[bold ? 1 : 0][fg];
    w.bg = palette[0][bg];
    w.fg_row = bold ? fg + 8 : fg;
    w.bg_row = bg;
    w.k[0] = w.k[1] = w.k[2] = 0.0f;
    if (w.lo != w.hi) {
        const float s = 1.0f / static_cast<float>(w.lo - w.hi);
        for (int ch = 0; ch < 3; ++ch)
            w.k[ch] = static_cast<float>(int32_t(w.bg[ch]) - int32_t(w.fg[ch])) * s;
    }
    return w;
}

// Squared distance of one drawn intensity from the picture's pixel `pix`:
// the table's exact entries for lo (background) and hi (foreground), the
// blend otherwise. A weight whose lo equals hi draws the background only.
int32_t level_error(const Weight& w, int32_t v, const int32_t* table, uint32_t cell_pixels,
                    uint32_t pos, const uint8_t* pix) {
    if (v == w.lo || w.lo == w.hi) return table[w.bg_row * cell_pixels + pos];
    if (v == w.hi) return table[w.fg_row * cell_pixels + pos];
    const float d = static_cast<float>(v - w.lo);
    int32_t err = 0;
    for (int ch = 0; ch < 3; ++ch) {
        // The offset is truncated before the background is added.
        const int32_t channel = int32_t(w.bg[ch]) + static_cast<int32_t>(w.k[ch] * d);
        const int32_t diff = channel - int32_t(pix[ch]);
        err += diff * diff;
    }
    return err;
}

// Per-cell search state.
struct Search {
    const MatchInputs& in;
    uint32_t x0, y0;
    uint32_t cell_pixels;
    float f0;
    float step;
    const int32_t* table;  // 16 rows of cell_pixels squared distances
    int32_t best;
    CellChoice* cell;
};

// The budget limit at a pixel whose fraction is `fraction`.
int32_t budget_limit(float fraction, int32_t best) {
    const float best_f = static_cast<float>(best);
    if (fraction > 1.0f) return static_cast<int32_t>(best_f);
    return static_cast<int32_t>(fraction * best_f);
}

void accept(Search& s, uint32_t g, uint32_t fg, uint32_t bg, bool bold, bool underline,
            int32_t sum) {
    s.cell->glyph = static_cast<uint8_t>(g);
    s.cell->fg = static_cast<uint16_t>(fg);
    s.cell->bg = static_cast<uint16_t>(bg);
    s.cell->bold = bold ? 1 : 0;
    s.cell->underline = underline ? 1 : 0;
    s.best = sum;
}

// Scores one candidate, both variants in one pass, and accepts the variants
// that beat the best score.
void score_candidate(Search& s, uint32_t g, uint32_t fg, uint32_t bg, bool bold) {
    const MatchInputs& in = s.in;
    const Weight w = candidate_weight(in, g, fg, bg, bold);

    float fraction = s.f0;
    int32_t plain = 0;
    int32_t underlined = 0;
    int32_t limit = 0;

    for (uint32_t y = s.y0; y < s.y0 + in.gh; ++y) {
        bool abandoned = false;
        for (uint32_t x = s.x0; x < s.x0 + in.gw; ++x) {
            const uint32_t pos = (y - s.y0) * in.gw + (x - s.x0);
            const uint8_t* pix = in.picture + 3u * (y * in.tw + x);

            fraction = fraction + s.step;
            limit = budget_limit(fraction, s.best);

            const int32_t v = w.mask[pos];
            bool plain_added = false;
            int32_t plain_error = 0;
            if (plain < limit) {
                plain_error = level_error(w, v, s.table, s.cell_pixels, pos, pix);
                plain += plain_error;
                plain_added = true;
            }
            if (underlined < limit) {
                const int32_t u = w.underline[3u * pos];
                const int32_t l = u > v ? u : v;
                if (l == v && plain_added)
                    underlined += plain_error;
                else
                    underlined += level_error(w, l, s.table, s.cell_pixels, pos, pix);
            } else if (plain >= limit) {
                abandoned = true;
                break;
            }
        }
        if (abandoned) break;
    }

    // Acceptance: the plain variant against the last limit, then the
    // underlined one against the cut taken again from the best score, which
    // the plain variant may just have lowered.
    if (plain < limit) accept(s, g, fg, bg, bold, false, plain);
    const float m = fraction > 1.0f ? 1.0f : fraction;
    const int32_t cut = static_cast<int32_t>(m * static_cast<float>(s.best));
    if (underlined < cut) accept(s, g, fg, bg, bold, true, underlined);
}

// The 16 rows of the cell's colour error table: normal colours 0-7, bright
// colours 8-15, each gw x gh entries in the cell's pixel order.
void fill_color_errors(const MatchInputs& in, uint32_t x0, uint32_t y0, int32_t* table) {
    const uint32_t cell_pixels = in.gw * in.gh;
    for (uint32_t k = 0; k < 16; ++k) {
        const uint8_t* c = palette[k / 8][k % 8];
        for (uint32_t y = y0; y < y0 + in.gh; ++y) {
            for (uint32_t x = x0; x < x0 + in.gw; ++x) {
                const uint32_t pos = (y - y0) * in.gw + (x - x0);
                const uint8_t* pix = in.picture + 3u * (y * in.tw + x);
                int32_t err = 0;
                for (int ch = 0; ch < 3; ++ch) {
                    const int32_t diff = int32_t(c[ch]) - int32_t(pix[ch]);
                    err += diff * diff;
                }
                table[k * cell_pixels + pos] = err;
            }
        }
    }
}

// The order in which the columns of cell row r are handed out: the cells
// whose pixels spread most first. Their searches take longest (more
// candidates come close), and handing them out first keeps the threads from
// waiting at the end of the row for one late long cell. The order changes no
// result: every cell is searched on its own.
void column_order(const MatchInputs& in, uint32_t r, uint32_t columns, uint16_t* order) {
    std::vector<int64_t> spread(columns);
    const uint32_t n = in.gw * in.gh;
    for (uint32_t c = 0; c < columns; ++c) {
        int64_t sum[3] = {0, 0, 0}, squares[3] = {0, 0, 0};
        for (uint32_t y = r * in.gh; y < (r + 1) * in.gh; ++y) {
            const uint8_t* p = in.picture + 3 * (size_t(y) * in.tw + size_t(c) * in.gw);
            for (uint32_t i = 0; i < 3 * in.gw; ++i) {
                sum[i % 3] += p[i];
                squares[i % 3] += int64_t(p[i]) * p[i];
            }
        }
        spread[c] = 0;
        for (int ch = 0; ch < 3; ++ch) spread[c] += int64_t(n) * squares[ch] - sum[ch] * sum[ch];
        order[c] = uint16_t(c);
    }
    std::stable_sort(order, order + columns,
                     [&](uint16_t a, uint16_t b) { return spread[a] > spread[b]; });
}

// The columns of one row, one work item per column, handed out one at a
// time (in `order`) to the threads of the enclosing parallel region;
// returns when every column is done.
void match_columns(const MatchInputs& in, const match_fast::PreparedGlyphs& glyphs,
                   CellChoice* row, uint32_t columns, uint32_t first_row, float f0, bool seeded,
                   const uint16_t* order) {
    match_fast::SearchOptions options;
    options.kernel = match_fast::best_kernel();
#pragma omp for schedule(dynamic, 1)
    for (int i = 0; i < int(columns); ++i) {
        const uint32_t c = order[i];
        match_fast::match_cell_with(in, glyphs, c * in.gw, first_row, f0, seeded, row + c,
                                    options);
    }
}

// Matches cell row r with the program's settings: in a parallel region of
// its own, or among the threads of the region it is called in.
void match_row(const MatchInputs& in, CellChoice* grid, uint32_t r, uint32_t first_row,
               const ProgramSettings& program) {
    const uint32_t columns = program.columns;
    CellChoice* row = grid + r * columns;
    std::vector<uint16_t> order(columns);
    column_order(in, r, columns, order.data());
    const match_fast::PreparedGlyphs& glyphs = match_fast::prepared_glyphs(in);
    const float f0 = program.budget_start;
    // Inside a region the loop of match_columns binds to it; a region opened
    // here, even an inactive one, would be a team of its own.
    if (omp_in_parallel()) {
        match_columns(in, glyphs, row, columns, first_row, f0, program.seeded, order.data());
        return;
    }
#pragma omp parallel
    match_columns(in, glyphs, row, columns, first_row, f0, program.seeded, order.data());
}

}  // namespace

MatchInputs match_inputs(const GlyphSet& set, const uint8_t* picture, uint32_t tw) {
    return MatchInputs{set.underline.get(), set.underline_bold.get(), &set.normal, &set.bold,
                       picture, set.gw, set.gh, tw, set.lo_n, set.hi_n, set.lo_b, set.hi_b};
}

uint32_t searched_glyphs(const MatchInputs& in) {
    const size_t n = in.normal->size();
    return n > 255 ? 255u : static_cast<uint32_t>(n);
}

bool seed_usable(const CellChoice& seed, uint32_t n) {
    return seed.glyph < n && seed.fg < 8 && seed.bg < 8;
}

void match_cell_reference(const MatchInputs& in, uint32_t x0, uint32_t y0, float f0,
                          bool seeded, CellChoice* cell) {
    const uint32_t cell_pixels = in.gw * in.gh;
    std::vector<int32_t> table(16u * cell_pixels);
    fill_color_errors(in, x0, y0, table.data());

    const uint32_t n = searched_glyphs(in);
    if (n == 0) return;

    Search s{in, x0, y0, cell_pixels, f0, 0.0f, table.data(), 0x3fffffff, cell};
    s.step = (1.0f / static_cast<float>(in.gh)) / static_cast<float>(in.gw);

    // The seed first (its underline flag is not read: both variants are
    // scored), even when it is a combination the enumeration leaves out.
    if (seeded) {
        const CellChoice seed = *cell;
        if (seed_usable(seed, n)) score_candidate(s, seed.glyph, seed.fg, seed.bg, seed.bold != 0);
    }
    for (uint32_t g = 0; g < n; ++g)
        for (uint32_t fg = 0; fg < 8; ++fg)
            for (uint32_t bg = 0; bg < 8; ++bg) {
                if (fg != bg) score_candidate(s, g, fg, bg, false);
                score_candidate(s, g, fg, bg, true);
            }
}

// The mask size, gw x gh, is not read: the cell's size follows from gw and
// its pixel rows.
void match_row_cells(const uint8_t* underline, const uint8_t* underline_bold,
                     const std::vector<GlyphMask>& normal, const std::vector<GlyphMask>& bold,
                     CellChoice* grid, const uint8_t* picture, uint32_t gw, uint32_t tw,
                     uint32_t /*mask_size*/, uint32_t r, uint32_t first_row, uint32_t end_row,
                     uint8_t lo_n, uint8_t hi_n, uint8_t lo_b, uint8_t hi_b) {
    const MatchInputs in{underline, underline_bold, &normal, &bold, picture,
                         gw, end_row - first_row, tw, lo_n, hi_n, lo_b, hi_b};
    match_row(in, grid, r, first_row, frames_settings);
}

void match_row_cells_exhaustive(const uint8_t* underline, const uint8_t* underline_bold,
                                const std::vector<GlyphMask>& normal,
                                const std::vector<GlyphMask>& bold, CellChoice* grid,
                                const uint8_t* picture, uint32_t gw, uint32_t tw,
                                uint32_t /*mask_size*/, uint32_t r, uint32_t first_row,
                                uint32_t end_row, uint8_t lo_n, uint8_t hi_n, uint8_t lo_b,
                                uint8_t hi_b) {
    const MatchInputs in{underline, underline_bold, &normal, &bold, picture,
                         gw, end_row - first_row, tw, lo_n, hi_n, lo_b, hi_b};
    match_row(in, grid, r, first_row, still_settings);
}

void match_grid_rows(const ProgramSettings& program, const GlyphSet& set,
                     const uint8_t* picture, uint32_t rows, CellChoice* grid) {
    const uint32_t columns = program.columns;
    const MatchInputs in = match_inputs(set, picture, columns * set.gw);
    const match_fast::PreparedGlyphs& glyphs = match_fast::prepared_glyphs(in);
    std::vector<uint16_t> order(size_t(rows) * columns);
    // One parallel region for the whole picture: the end of each row's loop
    // is the barrier before the next row. One thread prints a row's progress
    // line while the others start on its columns.
#pragma omp parallel
    {
#pragma omp for schedule(static)
        for (int r = 0; r < int(rows); ++r)
            column_order(in, uint32_t(r), columns, order.data() + size_t(r) * columns);
        for (uint32_t r = 0; r < rows; ++r) {
#pragma omp single nowait
            std::cout << r + 1 << " / " << rows << "\r" << std::flush;
            match_columns(in, glyphs, grid + size_t(r) * columns, columns, r * set.gh,
                          program.budget_start, program.seeded,
                          order.data() + size_t(r) * columns);
        }
    }
}
