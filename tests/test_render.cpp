// Drawing cell grids: colours, weights, underline, placement and threads.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "cells/glyph_set.h"
#include "cells/render.h"
#include "tests/fixtures.h"

namespace {

constexpr uint32_t gw = 4, gh = 8, cell_pixels = gw * gh;

std::unique_ptr<uint8_t[]> rgb_from_red(const std::vector<uint8_t>& red) {
    std::unique_ptr<uint8_t[]> rgb(new uint8_t[red.size() * 3]);
    for (size_t i = 0; i < red.size(); ++i) {
        rgb[3 * i] = red[i];
        rgb[3 * i + 1] = uint8_t(255 - red[i]);  // only red counts
        rgb[3 * i + 2] = uint8_t(red[i] / 2);
    }
    return rgb;
}

// A 4 x 8 set of `glyphs` pseudo-random masks per weight with bytes inside
// lo..hi (both ends present), and underline images in the same ranges.
GlyphSet random_set(uint32_t glyphs, uint8_t lo_n, uint8_t hi_n, uint8_t lo_b, uint8_t hi_b,
                    uint32_t seed) {
    GlyphSet set;
    set.gw = gw;
    set.gh = gh;
    set.lo_n = lo_n, set.hi_n = hi_n, set.lo_b = lo_b, set.hi_b = hi_b;
    auto masks = [&](uint8_t lo, uint8_t hi, uint32_t s) {
        std::vector<uint8_t> bytes = fixtures::random_bytes(size_t(glyphs + 1) * cell_pixels, s);
        for (size_t i = 0; i < bytes.size(); ++i) {
            // Plenty of exact ends, the rest spread over the range.
            const uint32_t b = bytes[i];
            bytes[i] = b < 60 ? lo : b < 120 ? hi : uint8_t(lo + b % (hi - lo + 1u));
        }
        return bytes;
    };
    const std::vector<uint8_t> n = masks(lo_n, hi_n, seed), b = masks(lo_b, hi_b, seed + 1);
    for (uint32_t g = 0; g < glyphs; ++g) {
        set.normal.emplace_back(n.begin() + g * cell_pixels, n.begin() + (g + 1) * cell_pixels);
        set.bold.emplace_back(b.begin() + g * cell_pixels, b.begin() + (g + 1) * cell_pixels);
    }
    set.underline = rgb_from_red(std::vector<uint8_t>(n.end() - cell_pixels, n.end()));
    set.underline_bold = rgb_from_red(std::vector<uint8_t>(b.end() - cell_pixels, b.end()));
    return set;
}

// The drawing rule in exact integer arithmetic: with V inside lo..hi the
// blend B + (F - B)(V - lo)/(hi - lo) is (B(hi - V) + F(V - lo))/(hi - lo),
// never negative, and its single-precision form truncates to the same value.
uint8_t expected_channel(int b, int f, int v, int lo, int hi) {
    if (lo == hi) return uint8_t(b);
    return uint8_t((b * (hi - v) + f * (v - lo)) / (hi - lo));
}

// Expected pixel at mask position `pos` of a cell.
void expected_pixel(const GlyphSet& set, const CellChoice& cell, uint32_t pos, uint8_t out[3]) {
    const bool bold = cell.bold != 0;
    int v = (bold ? set.bold : set.normal)[cell.glyph][pos];
    if (cell.underline)
        v = std::max<int>(v, (bold ? set.underline_bold : set.underline)[3 * pos]);
    const int lo = bold ? set.lo_b : set.lo_n, hi = bold ? set.hi_b : set.hi_n;
    for (int ch = 0; ch < 3; ++ch)
        out[ch] = expected_channel(palette[0][cell.bg][ch], palette[bold][cell.fg][ch], v, lo, hi);
}

// Checks every pixel of a rows x columns drawing.
void expect_drawing(const GlyphSet& set, const std::vector<CellChoice>& grid, uint32_t rows,
                    uint32_t columns, const std::vector<uint8_t>& out) {
    const uint32_t tw = columns * gw;
    ASSERT_EQ(out.size(), size_t(tw) * rows * gh * 3);
    for (uint32_t i = 0; i < rows; ++i)
        for (uint32_t c = 0; c < columns; ++c)
            for (uint32_t k = 0; k < gh; ++k)
                for (uint32_t x = 0; x < gw; ++x) {
                    uint8_t want[3];
                    expected_pixel(set, grid[i * columns + c], k * gw + x, want);
                    const uint8_t* got = &out[((size_t(i) * gh + k) * tw + c * gw + x) * 3];
                    ASSERT_TRUE(got[0] == want[0] && got[1] == want[1] && got[2] == want[2])
                        << "cell row " << i << " column " << c << " pixel " << k << "," << x
                        << ": got " << int(got[0]) << "," << int(got[1]) << "," << int(got[2])
                        << " want " << int(want[0]) << "," << int(want[1]) << "," << int(want[2]);
                }
}

std::vector<CellChoice> random_grid(size_t cells, uint32_t glyphs, uint32_t seed) {
    const std::vector<uint8_t> r = fixtures::random_bytes(cells * 5, seed);
    std::vector<CellChoice> grid(cells);
    for (size_t i = 0; i < cells; ++i) {
        grid[i].glyph = uint8_t(r[5 * i] % glyphs);
        grid[i].fg = uint16_t(r[5 * i + 1] % 8);
        grid[i].bg = uint16_t(r[5 * i + 2] % 8);
        grid[i].bold = uint8_t(r[5 * i + 3] & 1);
        grid[i].underline = uint8_t(r[5 * i + 4] & 1);
    }
    return grid;
}

// One cell of glyph 0 drawn alone; returns its gw x gh pixels.
std::vector<uint8_t> draw_one(const GlyphSet& set, const CellChoice& cell) {
    std::vector<uint8_t> out(size_t(cell_pixels) * 3, 0xEE);
    render_cells(set, &cell, 1, 1, gw, out.data());
    return out;
}

// A set whose glyph 0 holds the given bytes in its first mask positions (the
// rest lo), with the range lo..hi in both weights.
GlyphSet flat_set(std::vector<uint8_t> normal, std::vector<uint8_t> bold, uint8_t lo, uint8_t hi,
                  uint8_t underline_value) {
    GlyphSet set;
    set.gw = gw;
    set.gh = gh;
    set.lo_n = set.lo_b = lo;
    set.hi_n = set.hi_b = hi;
    normal.resize(cell_pixels, lo);
    bold.resize(cell_pixels, lo);
    set.normal.push_back(normal);
    set.bold.push_back(bold);
    set.underline = rgb_from_red(std::vector<uint8_t>(cell_pixels, underline_value));
    set.underline_bold = rgb_from_red(std::vector<uint8_t>(cell_pixels, underline_value));
    return set;
}

CellChoice cell(uint16_t fg, uint16_t bg, uint8_t bold = 0, uint8_t underline = 0) {
    CellChoice c{};
    c.fg = fg;
    c.bg = bg;
    c.bold = bold;
    c.underline = underline;
    return c;
}

TEST(RenderCells, TruncatesTheBlendTowardZero) {
    // Intensities 2, 1, 0 and 255 over the range 0..255.
    const GlyphSet set = flat_set({2, 1, 0, 255}, {}, 0, 255, 0);
    struct Case {
        CellChoice cell;
        uint8_t red[4];
    };
    const Case cases[] = {
        // B = 170 (red), F = 0 (black): 168.67 -> 168, 169.33 -> 169.
        {cell(0, 1), {168, 169, 170, 0}},
        // B = 0, F = 170: 1.33 -> 1, 0.67 -> 0.
        {cell(1, 0), {1, 0, 0, 170}},
    };
    for (const Case& k : cases) {
        const std::vector<uint8_t> out = draw_one(set, k.cell);
        for (int p = 0; p < 4; ++p) {
            EXPECT_EQ(out[3 * p], k.red[p]) << "pixel " << p;
            EXPECT_EQ(out[3 * p + 1], 0) << "pixel " << p;
            EXPECT_EQ(out[3 * p + 2], 0) << "pixel " << p;
        }
    }
}

TEST(RenderCells, BoldTakesBrightForegroundNormalBackgroundAndBoldMask) {
    // The normal mask is all lo and the bold one all hi: a bold cell must show
    // its bright foreground everywhere, a normal cell its background.
    const GlyphSet set = flat_set({}, std::vector<uint8_t>(cell_pixels, 200), 10, 200, 10);
    struct Case {
        CellChoice cell;
        uint8_t rgb[3];
    };
    const Case cases[] = {
        {cell(0, 0, 1), {85, 85, 85}},     // dark grey over black
        {cell(7, 1, 1), {255, 255, 255}},  // bright white
        {cell(7, 1, 0), {170, 0, 0}},      // normal red background
    };
    for (const Case& k : cases) {
        const std::vector<uint8_t> out = draw_one(set, k.cell);
        for (uint32_t p = 0; p < cell_pixels; ++p)
            ASSERT_TRUE(std::equal(k.rgb, k.rgb + 3, &out[3 * p])) << "pixel " << p;
    }
    // The background of a bold cell comes from the normal row.
    GlyphSet dark = flat_set({}, {}, 10, 200, 10);
    const std::vector<uint8_t> out = draw_one(dark, cell(7, 7, 1));
    EXPECT_EQ(out[0], 170);
}

TEST(RenderCells, UnderlineTakesTheBrighterOfMaskAndUnderline) {
    // Mask 0..31 over the range 0..255, underline 16 everywhere; then an
    // underline at hi shows the pure foreground.
    std::vector<uint8_t> ramp(cell_pixels);
    for (uint32_t p = 0; p < cell_pixels; ++p) ramp[p] = uint8_t(p * 8);
    GlyphSet set = flat_set(ramp, ramp, 0, 255, 100);
    for (uint8_t bold : {0, 1}) {
        const CellChoice under = cell(2, 5, bold, 1), plain = cell(2, 5, bold, 0);
        const std::vector<uint8_t> a = draw_one(set, under), b = draw_one(set, plain);
        for (uint32_t p = 0; p < cell_pixels; ++p) {
            uint8_t want[3];
            expected_pixel(set, under, p, want);
            ASSERT_TRUE(std::equal(want, want + 3, &a[3 * p])) << "pixel " << p;
            expected_pixel(set, plain, p, want);
            ASSERT_TRUE(std::equal(want, want + 3, &b[3 * p])) << "pixel " << p;
        }
        // Underline 100 over mask 0, red of background 170 and foreground 0 or 85.
        EXPECT_EQ(a[0], (170u * 155 + (bold ? 85u : 0u) * 100) / 255);
        EXPECT_EQ(b[0], 170);               // plain: background
    }
    // Only the weight's own underline image counts.
    set.underline_bold = rgb_from_red(std::vector<uint8_t>(cell_pixels, 255));
    const std::vector<uint8_t> bold = draw_one(set, cell(2, 5, 1, 1));
    for (uint32_t p = 0; p < cell_pixels; ++p)
        ASSERT_TRUE(bold[3 * p] == 85 && bold[3 * p + 1] == 255 && bold[3 * p + 2] == 85);
    const std::vector<uint8_t> normal = draw_one(set, cell(2, 5, 0, 1));
    EXPECT_EQ(normal[0], 170u * 155 / 255);
}

TEST(RenderCells, EmptyRangeDrawsTheBackground) {
    // Normal range empty (every byte 90), bold range not.
    GlyphSet set = flat_set(std::vector<uint8_t>(cell_pixels, 90), {}, 90, 90, 90);
    set.lo_b = 0;
    set.hi_b = 255;
    set.bold[0].assign(cell_pixels, 255);
    for (uint8_t underline : {0, 1}) {
        const std::vector<uint8_t> out = draw_one(set, cell(7, 1, 0, underline));
        for (uint32_t p = 0; p < cell_pixels; ++p)
            ASSERT_TRUE(out[3 * p] == 170 && out[3 * p + 1] == 0 && out[3 * p + 2] == 0);
        const std::vector<uint8_t> bold = draw_one(set, cell(7, 1, 1, underline));
        EXPECT_EQ(bold[0], 255);
    }
    // Both ranges empty.
    set.lo_b = set.hi_b = 90;
    const std::vector<uint8_t> bold = draw_one(set, cell(7, 4, 1, 1));
    for (uint32_t p = 0; p < cell_pixels; ++p)
        ASSERT_TRUE(bold[3 * p] == 0 && bold[3 * p + 1] == 0 && bold[3 * p + 2] == 170);
}

TEST(RenderCells, NoRowsWritesNothing) {
    const GlyphSet set = random_set(3, 0, 255, 0, 255, 5);
    const std::vector<CellChoice> grid = random_grid(200, 3, 6);
    std::vector<uint8_t> out(size_t(200) * gw * gh * 3, 0xAB);
    render_cells(set, grid.data(), 0, 200, 200 * gw, out.data());
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xAB; }));
}

TEST(RenderCells, PlacesEveryCellOnBothGridWidthsWithAnyThreadCount) {
    const GlyphSet set = random_set(190, 3, 251, 17, 200, 11);
    const int default_threads = omp_get_max_threads();
    for (uint32_t columns : {200u, 240u}) {
        const uint32_t rows = 7, tw = columns * gw;
        const std::vector<CellChoice> grid = random_grid(size_t(rows) * columns, 190, columns);
        std::vector<uint8_t> first;
        for (int threads : {1, 3, 8}) {
            SCOPED_TRACE(std::to_string(columns) + " columns, " + std::to_string(threads) +
                         " threads");
            omp_set_num_threads(threads);
            std::vector<uint8_t> out(size_t(tw) * rows * gh * 3, 0xCD);
            render_cells(set, grid.data(), rows, columns, tw, out.data());
            if (first.empty()) {
                expect_drawing(set, grid, rows, columns, out);
                first = out;
            } else {
                EXPECT_TRUE(out == first);
            }
        }
    }
    omp_set_num_threads(default_threads);
}

}  // namespace
