// Drawing a CellGrid as pixels, one cell row per work item.
#include "cells/render.h"

#include <cstddef>

namespace {

// Draws one cell whose lowest pixel row starts at `dst` (row stride `stride`
// bytes). V is the mask byte, or the underline's red byte where the cell is
// underlined and that is larger. Each channel is B + ((B - F) * (V - lo)) /
// (lo - hi) in single precision: the product, the quotient and the sum each
// rounded on its own, and the sum truncated toward zero once. (B - F) / (lo -
// hi) is (F - B) / (hi - lo) with both signs turned, so this is the blend
// from B at lo to F at hi with the same roundings. The matchers truncate the
// offset before adding B instead, so a drawn channel can be one below the
// channel they scored.
void draw_cell(const GlyphSet& set, const CellChoice& cell, uint8_t* dst, size_t stride) {
    const uint32_t gw = set.gw, gh = set.gh;
    const bool bold = cell.bold != 0;
    const uint8_t* mask = (bold ? set.bold : set.normal)[cell.glyph].data();
    const uint8_t* under = cell.underline ? (bold ? set.underline_bold : set.underline).get()
                                          : nullptr;
    const uint8_t lo_byte = bold ? set.lo_b : set.lo_n;
    const uint8_t hi_byte = bold ? set.hi_b : set.hi_n;
    const uint8_t* bg = palette[0][cell.bg];
    const uint8_t* fg = palette[bold ? 1 : 0][cell.fg];

    if (lo_byte == hi_byte) {
        // No blend in an empty range: the whole cell is background.
        for (uint32_t k = 0; k < gh; ++k) {
            uint8_t* px = dst + k * stride;
            for (uint32_t x = 0; x < gw; ++x, px += 3) {
                px[0] = bg[0];
                px[1] = bg[1];
                px[2] = bg[2];
            }
        }
        return;
    }

    const float lo = float(lo_byte);
    const float span = lo - float(hi_byte);
    float b[3], d[3];
    for (int ch = 0; ch < 3; ++ch) {
        b[ch] = float(bg[ch]);
        d[ch] = b[ch] - float(fg[ch]);
    }
    for (uint32_t k = 0; k < gh; ++k) {
        uint8_t* px = dst + k * stride;
        const size_t row = size_t(k) * gw;
        for (uint32_t x = 0; x < gw; ++x, px += 3) {
            const size_t pos = row + x;
            uint8_t v = mask[pos];
            if (under && under[pos * 3] >= v) v = under[pos * 3];
            const float t = float(v) - lo;
            for (int ch = 0; ch < 3; ++ch) {
                const float p = d[ch] * t;
                const float q = p / span;
                const float s = b[ch] + q;
                px[ch] = uint8_t(int(s));
            }
        }
    }
}

}  // namespace

void render_cells(const GlyphSet& set, const CellChoice* grid, uint32_t rows, uint32_t columns,
                  uint32_t tw, uint8_t* out) {
    const size_t stride = size_t(tw) * 3;
    const size_t band = stride * set.gh;
#pragma omp parallel for schedule(static)
    for (uint32_t i = 0; i < rows; ++i) {
        const CellChoice* line = grid + size_t(i) * columns;
        uint8_t* base = out + size_t(i) * band;
        for (uint32_t c = 0; c < columns; ++c)
            draw_cell(set, line[c], base + size_t(c) * set.gw * 3, stride);
    }
}
