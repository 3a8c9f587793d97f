// The optimised cell search against the reference search: every kernel and
// lane layout (scalar, AVX2; a kernel the processor lacks is skipped) must
// choose the same CellChoice as match_cell_reference on varied glyph sets,
// ranges, pictures and seeds and on real cells, and so must the row routines
// that run it in parallel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cells/match.h"
#include "cells/match_fast.h"
#include "cells/program.h"
#include "tests/fixtures.h"
#include "tools/real_cells.h"

namespace {

using match_fast::Kernel;

bool same(const CellChoice& a, const CellChoice& b) {
    return a.glyph == b.glyph && a.fg == b.fg && a.bg == b.bg && a.bold == b.bold &&
           a.underline == b.underline;
}

std::string show(const CellChoice& c) {
    return "{glyph " + std::to_string(c.glyph) + ", fg " + std::to_string(c.fg) + ", bg " +
           std::to_string(c.bg) + ", bold " + std::to_string(c.bold) + ", underline " +
           std::to_string(c.underline) + "}";
}

const char* kernel_name(Kernel k) {
    switch (k) {
        case Kernel::scalar: return "scalar";
        case Kernel::avx2: return "avx2";
    }
    return "?";
}

// How a generated glyph set draws its masks.
enum class Ink {
    mostly_ends,  // mostly lo and hi, some levels between (like a real font)
    any_level,    // every level of the range alike
    ends_only,    // lo and hi only: every drawn colour is a palette colour
    blank_start,  // like a font's glyphs: the first pixels (any number, at times
                  // all) at lo, then mostly lo and hi
};

// How a generated picture looks.
enum class Scene {
    noise,          // every channel random
    flat,           // one colour everywhere: ties and, on palette colours, zero scores
    low_contrast,   // a narrow band of levels
    high_contrast,  // channels 0 or 255 only
    off_palette,    // channels at least 42 away from every palette level (0, 85, 170, 255)
    near_palette,   // channels within 2 of a palette level
    nearly_flat,    // a palette colour with some channels off by 1: tiny sums that meet limits
};

// A glyph set, a picture of `columns` x `rows` cells and everything a search
// reads, owned together.
struct Scenario {
    uint32_t gw, gh, columns, rows;
    std::vector<GlyphMask> normal, bold;
    std::vector<uint8_t> underline, underline_bold, picture;
    uint8_t lo_n, hi_n, lo_b, hi_b;

    MatchInputs inputs() const {
        return MatchInputs{underline.data(), underline_bold.data(), &normal, &bold, picture.data(),
                           gw, gh, columns * gw, lo_n, hi_n, lo_b, hi_b};
    }
};

uint8_t level(std::mt19937& rng, uint8_t lo, uint8_t hi, Ink ink) {
    if (lo == hi) return lo;
    const uint32_t x = rng() % 100;
    if (ink == Ink::ends_only) return x < 60 ? lo : hi;
    if (ink == Ink::mostly_ends && x < 80) return x < 50 ? lo : hi;
    return uint8_t(lo + rng() % (uint32_t(hi) - lo + 1));
}

// An underline image: the weight's hi on mask row 1 (row 0 on one-row glyphs),
// lo elsewhere, with a few other levels of the range scattered in.
std::vector<uint8_t> make_underline(std::mt19937& rng, uint32_t gw, uint32_t gh, uint8_t lo,
                                    uint8_t hi) {
    std::vector<uint8_t> image(3 * size_t(gw) * gh);
    const uint32_t row = gh > 1 ? 1 : 0;
    for (uint32_t pos = 0; pos < gw * gh; ++pos) {
        uint8_t v = pos / gw == row ? hi : rng() % 6 == 0 ? level(rng, lo, hi, Ink::any_level) : lo;
        image[3 * pos] = image[3 * pos + 1] = image[3 * pos + 2] = v;
    }
    return image;
}

uint8_t scene_level(std::mt19937& rng, Scene scene, uint8_t flat) {
    switch (scene) {
        case Scene::noise: return uint8_t(rng());
        case Scene::flat: return flat;
        case Scene::low_contrast: return uint8_t(120 + rng() % 9);
        case Scene::high_contrast: return rng() % 2 ? 255 : 0;
        case Scene::off_palette: {
            static const uint8_t mids[] = {42, 127, 212};
            return mids[rng() % 3];
        }
        case Scene::near_palette: {
            static const uint8_t near[] = {0, 1, 2, 83, 85, 87, 168, 170, 172, 253, 255};
            return near[rng() % 11];
        }
        case Scene::nearly_flat: {
            const uint32_t x = rng() % 8;
            return uint8_t(x == 0 && flat < 255 ? flat + 1 : x == 1 && flat > 0 ? flat - 1 : flat);
        }
    }
    return 0;
}

Scenario make_scenario(uint32_t seed, uint32_t gw, uint32_t gh, uint32_t glyphs, uint8_t lo_n,
                 uint8_t hi_n, uint8_t lo_b, uint8_t hi_b, Ink ink, Scene scene) {
    std::mt19937 rng(seed);
    Scenario s{gw, gh, 3, 2, {}, {}, {}, {}, {}, lo_n, hi_n, lo_b, hi_b};
    const uint32_t ms = gw * gh;
    auto draw = [&](GlyphMask& m, uint8_t lo, uint8_t hi) {
        uint32_t blank = 0;
        if (ink == Ink::blank_start) {
            const uint32_t x = rng() % 8;
            blank = x == 0 ? ms : x < 3 ? rng() % (ms + 1) : rng() % (ms / 4 + 1);
        }
        for (uint32_t pos = 0; pos < ms; ++pos)
            m[pos] = pos < blank
                         ? lo
                         : level(rng, lo, hi, ink == Ink::blank_start ? Ink::mostly_ends : ink);
    };
    for (uint32_t g = 0; g < glyphs; ++g) {
        GlyphMask n(ms), b(ms);
        draw(n, lo_n, hi_n);
        draw(b, lo_b, hi_b);
        s.normal.push_back(n);
        s.bold.push_back(b);
    }
    s.underline = make_underline(rng, gw, gh, lo_n, hi_n);
    s.underline_bold = make_underline(rng, gw, gh, lo_b, hi_b);
    // A flat scene takes a palette colour half of the time (zero scores), a
    // nearly flat one always.
    const bool on_palette = scene == Scene::nearly_flat || rng() % 2;
    const uint8_t* colour = palette[0][rng() % 8];
    const uint8_t flat[3] = {uint8_t(on_palette ? colour[0] : rng()),
                             uint8_t(on_palette ? colour[1] : rng()),
                             uint8_t(on_palette ? colour[2] : rng())};
    s.picture.resize(3 * size_t(s.columns) * gw * s.rows * gh);
    for (size_t i = 0; i < s.picture.size(); ++i)
        s.picture[i] = scene_level(rng, scene, flat[i % 3]);
    return s;
}

// One way of running the optimised search: a kernel and the layout of its
// lanes (the glyphs searched with background lanes before glyph lanes).
struct Variant {
    const char* name;
    Kernel kernel;
    uint32_t background_lane_glyphs;
};

const Variant variants[] = {
    {"scalar", Kernel::scalar, 0},
    {"avx2", Kernel::avx2, match_fast::default_background_lane_glyphs},  // as shipped
    {"avx2_background_lanes", Kernel::avx2, 256},
    {"avx2_glyph_lanes", Kernel::avx2, 0},
    {"avx2_split_in_a_run", Kernel::avx2, match_fast::run_start[4] + 5},
};

// Searches cell (c, r) of the setup with the reference and with `v`, both
// from `seed`.
void expect_same_choice(const Scenario& s, uint32_t c, uint32_t r, bool seeded, CellChoice seed,
                        const std::string& what, const Variant& v) {
    const MatchInputs in = s.inputs();
    const float f0 = seeded ? 0.07f : 0.15f;
    CellChoice want = seed;
    match_cell_reference(in, c * s.gw, r * s.gh, f0, seeded, &want);
    CellChoice got = seed;
    match_fast::SearchOptions o;
    o.kernel = v.kernel;
    o.background_lane_glyphs = v.background_lane_glyphs;
    match_fast::match_cell_with(in, match_fast::prepared_glyphs(in), c * s.gw, r * s.gh, f0,
                                seeded, &got, o);
    ASSERT_TRUE(same(got, want)) << what << ", " << v.name << ": got " << show(got) << ", want "
                                 << show(want);
}

// The tests of one variant; skipped where the processor lacks its kernel.
class KernelMatch : public ::testing::TestWithParam<Variant> {
protected:
    void SetUp() override {
        if (!match_fast::kernel_available(GetParam().kernel))
            GTEST_SKIP() << "this processor cannot run the " << kernel_name(GetParam().kernel)
                         << " kernel";
    }
    void expect_same(const Scenario& s, uint32_t c, uint32_t r, bool seeded, CellChoice seed,
                     const std::string& what) {
        expect_same_choice(s, c, r, seeded, seed, what, GetParam());
    }
};

CellChoice random_seed(std::mt19937& rng, uint32_t glyphs) {
    CellChoice seed;
    const uint32_t kind = rng() % 8;
    // Now and then a seed the search cannot draw (glyph or colour out of range).
    seed.glyph = uint8_t(kind == 0 ? glyphs + rng() % 3 : glyphs ? rng() % glyphs : 0);
    seed.fg = uint16_t(kind == 1 ? 8 + rng() % 3 : rng() % 8);
    seed.bg = uint16_t(kind == 2 ? seed.fg : kind == 4 ? 8 + rng() % 3 : rng() % 8);
    seed.bold = uint8_t(kind == 3 ? 2 + rng() % 254 : rng() % 2);
    seed.underline = uint8_t(rng() % 2);
    return seed;
}

struct Range {
    uint8_t lo_n, hi_n, lo_b, hi_b;
};

TEST(MatchFast, KernelsAreAvailableAsReported) {
    EXPECT_TRUE(match_fast::kernel_available(Kernel::scalar));
    EXPECT_TRUE(match_fast::kernel_available(match_fast::best_kernel()));
    for (Kernel k : {Kernel::scalar, Kernel::avx2})
        std::cout << "kernel " << kernel_name(k)
                  << (match_fast::kernel_available(k) ? ": runs here" : ": not on this processor")
                  << std::endl;
    std::cout << "match_cell_fast runs " << kernel_name(match_fast::best_kernel()) << std::endl;
}

// Many small cells: glyph sizes from 1x1 to 11x13 (5x7, 7x7 and 11x13 are
// sizes whose step (1/gh)/gw differs from 1/(gw gh)), 0 to 12 glyphs, wide,
// narrow and single-level ranges, every kind of picture, random seeds.
TEST_P(KernelMatch, SmallCellsAgreeWithTheReference) {
    const uint32_t sizes[][2] = {{1, 1}, {3, 5}, {4, 8}, {8, 16}, {9, 17},
                                 {2, 3}, {5, 7}, {7, 7}, {11, 13}};
    const Range ranges[] = {{0, 255, 0, 255}, {37, 200, 37, 200}, {10, 90, 60, 250},
                            {77, 77, 0, 255}, {0, 255, 140, 140}, {5, 5, 9, 9},
                            {0, 1, 254, 255}};
    const Ink inks[] = {Ink::mostly_ends, Ink::any_level, Ink::ends_only, Ink::blank_start};
    const Scene scenes[] = {Scene::noise,         Scene::flat,        Scene::low_contrast,
                            Scene::high_contrast, Scene::off_palette, Scene::near_palette,
                            Scene::nearly_flat};
    std::mt19937 rng(20240611);
    for (uint32_t round = 0; round < 540; ++round) {
        const uint32_t* size = sizes[round % 9];
        const Range& range = ranges[rng() % 7];
        const uint32_t glyphs = size[0] * size[1] > 100 ? rng() % 5 : rng() % 13;
        const Scenario s = make_scenario(round, size[0], size[1], glyphs, range.lo_n, range.hi_n,
                                   range.lo_b, range.hi_b, inks[rng() % 4], scenes[rng() % 7]);
        const std::string what = "round " + std::to_string(round) + ", " +
                                 std::to_string(size[0]) + "x" + std::to_string(size[1]) + ", " +
                                 std::to_string(glyphs) + " glyphs";
        for (uint32_t cell = 0; cell < 2; ++cell) {
            const uint32_t c = rng() % s.columns, r = rng() % s.rows;
            ASSERT_NO_FATAL_FAILURE(expect_same(s, c, r, true, random_seed(rng, glyphs),
                                                       what + ", seeded"));
            ASSERT_NO_FATAL_FAILURE(expect_same(s, c, r, false, random_seed(rng, glyphs),
                                                       what + ", unseeded"));
        }
    }
}

// Many glyphs (up to 256, of which 255 are searched) on small cells, where the
// kernels' batches see many acceptances and many abandonments; counts on both
// sides of a multiple of 8 and of a run of glyph lanes.
TEST_P(KernelMatch, LargeGlyphSetsAgreeWithTheReference) {
    const uint32_t counts[] = {1, 17, 63, 64, 65, 120, 129, 255, 256};
    std::mt19937 rng(77);
    for (uint32_t i = 0; i < 9; ++i) {
        const uint32_t gw = 2 + i % 3, gh = 3 + i % 2;
        const Scenario s = make_scenario(100 + i, gw, gh, counts[i], 0, 255, i % 2 ? 30 : 0, 255,
                                         i % 3 ? Ink::blank_start : Ink::mostly_ends,
                                         i % 2 ? Scene::noise : Scene::low_contrast);
        const std::string what = std::to_string(counts[i]) + " glyphs";
        ASSERT_NO_FATAL_FAILURE(
            expect_same(s, 1, 1, true, random_seed(rng, counts[i]), what + ", seeded"));
        ASSERT_NO_FATAL_FAILURE(
            expect_same(s, 2, 0, false, CellChoice{0, 0, 0, 0, 0}, what + ", unseeded"));
    }
}

// 80x80 cells: scores far above 2^24, where the limit is taken from the best
// score rounded to single precision. With ends-only masks every drawn colour
// is a palette colour, and on an off-palette picture every pixel's error is at
// least 3 * 42^2, so every score exceeds 6400 * 5292 > 2^24.
TEST_P(KernelMatch, LargeCellsWithScoresAbove2To24AgreeWithTheReference) {
    struct Big {
        uint32_t gw, gh, glyphs;
        Ink ink;
        Scene scene;
    };
    const Big cases[] = {{80, 80, 2, Ink::ends_only, Scene::off_palette},
                         {80, 80, 2, Ink::mostly_ends, Scene::high_contrast},
                         {64, 96, 1, Ink::ends_only, Scene::flat},
                         {80, 80, 1, Ink::any_level, Scene::noise},
                         // more pixels than glyph lanes take: background lanes only
                         {131, 127, 1, Ink::blank_start, Scene::off_palette}};
    for (uint32_t i = 0; i < 5; ++i) {
        const Big& b = cases[i];
        const Scenario s =
            make_scenario(500 + i, b.gw, b.gh, b.glyphs, 0, 255, 0, 255, b.ink, b.scene);
        const std::string what = "big case " + std::to_string(i);
        ASSERT_NO_FATAL_FAILURE(
            expect_same(s, 1, 0, true, CellChoice{0, 3, 5, 1, 0}, what + ", seeded"));
        ASSERT_NO_FATAL_FAILURE(
            expect_same(s, 0, 1, false, CellChoice{0, 0, 0, 0, 0}, what + ", unseeded"));
    }
}

// Red, green and blue levels whose squares add up to e, if there are any.
bool levels_for_error(int32_t e, uint8_t rgb[3]) {
    for (int32_t r = 0; r < 256 && r * r <= e; ++r)
        for (int32_t g = 0; g <= r && r * r + g * g <= e; ++g) {
            const int32_t rest = e - r * r - g * g;
            int32_t b = 0;
            while (b < g && b * b < rest) ++b;
            if (b * b == rest) {
                rgb[0] = uint8_t(r), rgb[1] = uint8_t(g), rgb[2] = uint8_t(b);
                return true;
            }
        }
    return false;
}

// Colours the pixels from `pos` downwards (not below `lowest`) so that
// drawing them black costs `error` in all; false when that does not fit.
bool put_black_error(Scenario& s, int32_t error, uint32_t pos, uint32_t lowest) {
    for (; error > 0 && pos >= lowest; --pos) {
        int32_t part = std::min<int32_t>(error, 3 * 255 * 255);
        uint8_t rgb[3];
        while (!levels_for_error(part, rgb)) --part;
        for (int ch = 0; ch < 3; ++ch) s.picture[3 * pos + ch] = rgb[ch];
        error -= part;
    }
    return error == 0;
}

// The fraction grows by one rounded addition per pixel, which on a 5 x 7 cell
// (step (1/7)/5, inexact in binary) drifts from f0 + n * step. For a best
// score and a pixel where the two give different limits, a probe candidate's
// sum is put on the smaller of the two; it survives only under the larger.
// The picture is black but for the probe's error e before pixel k, the rest of
// best - 1 on pixels where the limit is the best score, and (1, 0, 0) at the
// last pixel. Every black-drawing candidate, the start among them, scores
// best; glyph 0 bold bright red on black draws (1, 0, 0) at the last pixel
// (intensity 1 of 0..128) and scores best - 1 if it survives pixel k.
TEST_P(KernelMatch, TheFractionIsSummedOnePixelAtATime) {
    const uint32_t gw = 5, gh = 7, ms = gw * gh;
    const float step = (1.0f / float(gh)) / float(gw);
    uint32_t found = 0;
    for (float f0 : {0.07f, 0.15f}) {
        const uint32_t wanted = found + 3;
        std::vector<float> fraction(ms);
        float f = f0;
        for (uint32_t n = 0; n < ms; ++n) fraction[n] = f = f + step;
        uint32_t over = 0;  // the first pixel whose fraction exceeds 1
        while (fraction[over] <= 1.0f) ++over;
        for (int32_t best = 3000; best < 100000 && found < wanted; best += 7) {
            const float best_f = float(best);
            for (uint32_t k = 1; k < over; ++k) {
                const int32_t summed = int32_t(fraction[k] * best_f);
                const int32_t multiplied = int32_t((f0 + float(k + 1) * step) * best_f);
                const int32_t e = std::min(summed, multiplied);
                uint8_t rgb[3];
                if (summed == multiplied || !levels_for_error(e, rgb)) continue;
                Scenario s{gw, gh, 1, 1, {GlyphMask(ms, 0)}, {GlyphMask(ms, 0)},
                           std::vector<uint8_t>(3 * ms, 0), std::vector<uint8_t>(3 * ms, 0),
                           std::vector<uint8_t>(3 * ms, 0), 0, 255, 0, 128};
                s.bold[0][ms - 1] = 1;
                auto put = [&](uint32_t pos, const uint8_t c[3]) {
                    for (int ch = 0; ch < 3; ++ch) s.picture[3 * pos + ch] = c[ch];
                };
                put(k - 1, rgb);
                if (!put_black_error(s, best - 1 - e, ms - 2, over)) continue;
                const uint8_t last[3] = {1, 0, 0};
                put(ms - 1, last);
                const bool survives = e < summed;
                const std::string what = "f0 " + std::to_string(f0) + ", best " +
                                         std::to_string(best) + ", pixel " + std::to_string(k);
                for (bool seeded : {true, false}) {
                    const CellChoice start = seeded ? CellChoice{0, 0, 0, 0, 0}
                                                    : CellChoice{0, 0, 0, 1, 0};
                    CellChoice want = CellChoice{0, 0, 0, 0, 0};
                    match_cell_reference(s.inputs(), 0, 0, f0, seeded, &want);
                    const CellChoice probe{0, 1, 0, 1, 0};
                    ASSERT_TRUE(same(want, survives ? probe : start)) << what << ": " << show(want);
                    ASSERT_NO_FATAL_FAILURE(expect_same(s, 0, 0, seeded,
                                                               CellChoice{0, 0, 0, 0, 0}, what));
                }
                ++found;
                break;
            }
        }
    }
    EXPECT_EQ(found, 6u);
}

// A variant whose sum is exactly at a pixel's limit skips that pixel. On an
// 8 x 16 cell with f0 0.07 and best score 880 (the black seed's), the limit is
// 68 at the 1st pixel, 75 at the 2nd and 82 at the 3rd. Glyph 0 bold, bright
// black on black, draws black but where its bold underline (8 of 0..128)
// makes it (5, 5, 5): at the 1st pixel and, in the second row, at the 121st.
// - (5, 5, 5) at the 1st pixel: the plain variant pays 75 there, exactly the
//   next limit, skips the 78 of the 2nd pixel and ends at 802, below the
//   underlined 805.
// - black at the 1st pixel and (5, 5, 5) at the 121st: the underlined variant
//   pays 75 first, skips the 50 of the 2nd pixel and saves 75 at the 121st,
//   ending at 830 while the plain variant ties with the seed.
TEST_P(KernelMatch, ASumExactlyAtTheLimitSkipsThePixel) {
    struct Row {
        uint8_t first;         // grey level of the 1st pixel
        uint8_t second[3];     // the 2nd pixel
        bool late_underline;   // underline and (5, 5, 5) at the 121st pixel
        CellChoice want;
    } rows[] = {{5, {7, 5, 2}, false, CellChoice{0, 0, 0, 1, 0}},
                {0, {5, 5, 0}, true, CellChoice{0, 0, 0, 1, 1}}};
    const uint32_t gw = 8, gh = 16, ms = gw * gh, late = 120;
    for (const Row& row : rows) {
        Scenario s{gw, gh, 1, 1, {GlyphMask(ms, 0)}, {GlyphMask(ms, 0)},
                   std::vector<uint8_t>(3 * ms, 0), std::vector<uint8_t>(3 * ms, 0),
                   std::vector<uint8_t>(3 * ms, 0), 0, 255, 0, 128};
        s.underline_bold[0] = 8;
        int32_t rest = 880;
        for (int ch = 0; ch < 3; ++ch) {
            s.picture[ch] = row.first;
            s.picture[3 + ch] = row.second[ch];
            rest -= row.first * row.first + row.second[ch] * row.second[ch];
            if (row.late_underline) {
                s.underline_bold[3 * late] = 8;
                s.picture[3 * late + ch] = 5;
                rest -= 25;
            }
        }
        ASSERT_TRUE(put_black_error(s, rest, ms - 2, late + 1));
        CellChoice want = CellChoice{0, 0, 0, 0, 0};
        match_cell_reference(s.inputs(), 0, 0, 0.07f, true, &want);
        const std::string what = "first pixel " + std::to_string(row.first);
        ASSERT_TRUE(same(want, row.want)) << what << ": " << show(want);
        ASSERT_NO_FATAL_FAILURE(expect_same(s, 0, 0, true, CellChoice{0, 0, 0, 0, 0}, what));
    }
}

// The row routines run match_cell_fast on many threads; two glyph ranges
// alternate so that the per-thread colour tables are rebuilt between rows.
TEST(MatchFast, RowsMatchedInParallelAgreeWithTheReference) {
    const Range ranges[] = {{0, 255, 0, 255}, {37, 200, 20, 180}};
    for (uint32_t pass = 0; pass < 4; ++pass) {
        const Range& range = ranges[pass % 2];
        const bool seeded = pass < 2;
        const uint32_t columns = seeded ? 240 : 200;
        Scenario s = make_scenario(900 + pass, 3, 4, 3, range.lo_n, range.hi_n, range.lo_b,
                                   range.hi_b, Ink::mostly_ends, Scene::noise);
        s.columns = columns;
        std::mt19937 rng(pass);
        s.picture.resize(3 * size_t(columns) * s.gw * s.rows * s.gh);
        for (uint8_t& v : s.picture) v = uint8_t(rng());
        std::vector<CellChoice> grid(size_t(columns) * s.rows);
        for (CellChoice& c : grid) c = random_seed(rng, 3);
        std::vector<CellChoice> want = grid;
        const MatchInputs in = s.inputs();
        const uint32_t r = 1;
        for (uint32_t c = 0; c < columns; ++c)
            match_cell_reference(in, c * s.gw, r * s.gh, seeded ? 0.07f : 0.15f, seeded,
                                 &want[r * columns + c]);
        if (seeded)
            match_row_cells(s.underline.data(), s.underline_bold.data(), s.normal, s.bold,
                            grid.data(), s.picture.data(), s.gw, in.tw, s.gw * s.gh, r,
                            r * s.gh, r * s.gh + s.gh, range.lo_n, range.hi_n, range.lo_b,
                            range.hi_b);
        else
            match_row_cells_exhaustive(s.underline.data(), s.underline_bold.data(), s.normal,
                                       s.bold, grid.data(), s.picture.data(), s.gw, in.tw,
                                       s.gw * s.gh, r, r * s.gh, r * s.gh + s.gh, range.lo_n,
                                       range.hi_n, range.lo_b, range.hi_b);
        for (size_t i = 0; i < grid.size(); ++i)
            ASSERT_TRUE(same(grid[i], want[i]))
                << "pass " << pass << ", entry " << i << ": got " << show(grid[i]) << ", want "
                << show(want[i]);
    }
}

// A GlyphSet holding the scenario's glyphs.
GlyphSet glyph_set_of(const Scenario& s) {
    GlyphSet set;
    set.normal = s.normal;
    set.bold = s.bold;
    set.underline.reset(new uint8_t[s.underline.size()]);
    set.underline_bold.reset(new uint8_t[s.underline_bold.size()]);
    std::copy(s.underline.begin(), s.underline.end(), set.underline.get());
    std::copy(s.underline_bold.begin(), s.underline_bold.end(), set.underline_bold.get());
    set.gw = s.gw;
    set.gh = s.gh;
    set.lo_n = s.lo_n, set.hi_n = s.hi_n, set.lo_b = s.lo_b, set.hi_b = s.hi_b;
    return set;
}

// A picture of `rows` cell rows in one program's setting, random seeds in
// its grid and the reference's choices for every cell.
struct GridCase {
    Scenario s;
    std::vector<CellChoice> grid, want;
};

GridCase make_grid_case(uint32_t seed, bool exhaustive, uint32_t rows) {
    GridCase g{make_scenario(seed, 3, 4, 70, 0, 255, 12, 250, Ink::blank_start, Scene::noise),
               {}, {}};
    Scenario& s = g.s;
    s.columns = exhaustive ? 200 : 240;
    s.rows = rows;
    std::mt19937 rng(seed);
    s.picture.resize(3 * size_t(s.columns) * s.gw * s.rows * s.gh);
    for (size_t i = 0; i < s.picture.size(); ++i)
        s.picture[i] = i % 7 == 0 ? uint8_t(rng()) : s.picture[i > 3 ? i - 3 : 0];
    g.grid.resize(size_t(s.columns) * s.rows);
    for (CellChoice& c : g.grid) c = random_seed(rng, 70);
    g.want = g.grid;
    const MatchInputs in = s.inputs();
    for (uint32_t r = 0; r < s.rows; ++r)
        for (uint32_t c = 0; c < s.columns; ++c)
            match_cell_reference(in, c * s.gw, r * s.gh, exhaustive ? 0.15f : 0.07f, !exhaustive,
                                 &g.want[r * s.columns + c]);
    return g;
}

void expect_same_grid(const GridCase& g, const std::string& what) {
    for (size_t i = 0; i < g.grid.size(); ++i)
        ASSERT_TRUE(same(g.grid[i], g.want[i])) << what << ", entry " << i << ": got "
                                                << show(g.grid[i]) << ", want " << show(g.want[i]);
}

// Both programs' whole pictures in one parallel region: the same choices as
// the reference, and one progress line per row, bottom row first.
TEST(MatchFast, WholePicturesMatchedInOneRegionAgreeWithTheReference) {
    for (bool exhaustive : {false, true}) {
        GridCase g = make_grid_case(exhaustive ? 31 : 32, exhaustive, 3);
        const GlyphSet set = glyph_set_of(g.s);
        const std::string out = fixtures::stdout_of(
            [&] { match_grid_rows(exhaustive ? still_settings : frames_settings, set, g.s.picture.data(), 3, g.grid.data()); });
        EXPECT_EQ(out, "1 / 3\r2 / 3\r3 / 3\r");
        ASSERT_NO_FATAL_FAILURE(expect_same_grid(g, exhaustive ? "still" : "frames"));
    }
}

// The row routines called by the threads of a region of the caller's share
// the row's columns among them.
TEST(MatchFast, RowsMatchedWithinAParallelRegionAgreeWithTheReference) {
    for (bool exhaustive : {false, true}) {
        GridCase g = make_grid_case(exhaustive ? 41 : 42, exhaustive, 2);
        const Scenario& s = g.s;
#pragma omp parallel
        for (uint32_t r = 0; r < s.rows; ++r) {
            if (exhaustive)
                match_row_cells_exhaustive(s.underline.data(), s.underline_bold.data(), s.normal,
                                           s.bold, g.grid.data(), s.picture.data(), s.gw,
                                           s.columns * s.gw, s.gw * s.gh, r, r * s.gh,
                                           r * s.gh + s.gh, s.lo_n, s.hi_n, s.lo_b, s.hi_b);
            else
                match_row_cells(s.underline.data(), s.underline_bold.data(), s.normal, s.bold,
                                g.grid.data(), s.picture.data(), s.gw, s.columns * s.gw,
                                s.gw * s.gh, r, r * s.gh, r * s.gh + s.gh, s.lo_n, s.hi_n,
                                s.lo_b, s.hi_b);
        }
        ASSERT_NO_FATAL_FAILURE(expect_same_grid(g, exhaustive ? "still" : "frames"));
    }
}

// Real cells: the glyph sheets that make-glyph-sheets draws from Debian's
// fonts at 8 x 16, and photographs of python3-skimage at grid size in both
// programs' settings (textart-frames' on the second frame of a pan, seeded
// with the first frame's choices). A sample of the cells, each searched by
// the reference once per test program; fewer in a sanitizer build.
#ifdef TEXTART_GLYPH_TOOL_BIN
const char* const glyph_tool = TEXTART_GLYPH_TOOL_BIN;
#else
const char* const glyph_tool = "";
#endif
constexpr uint32_t real_stride = fixtures::kSanitizedBuild ? 797 : 53;

struct RealCase {
    std::string name;
    real_cells::Grid grid;
    std::vector<uint32_t> cells;
    std::vector<CellChoice> want;
};

struct RealCells {
    std::string problem;  // why there are none, or ""
    fixtures::TempDir dir{"textart-real-cells"};
    GlyphSet still_set, frames_set;
    std::vector<std::unique_ptr<RealCase>> cases;
};

const RealCells& real_cells_here() {
    static RealCells* kept = [] {
        RealCells* r = new RealCells;
        std::string& error = r->problem;
        if (!real_cells::make_sheets(glyph_tool, r->dir.path(), 8, 16, &error) ||
            !real_cells::load_sheets(r->dir.path(), still_glyph_sheets, r->still_set, &error) ||
            !real_cells::load_sheets(r->dir.path(), frames_glyph_sheets, r->frames_set, &error))
            return r;
        struct Source {
            const char* photo;
            bool still;
            uint32_t offset;
        } const sources[] = {{"astronaut.png", true, 0},
                             {"coffee.png", true, 17},
                             {"astronaut.png", false, 5},
                             {"chelsea.png", false, 29}};
        for (const Source& src : sources) {
            std::unique_ptr<RealCase> c(new RealCase);
            c->name = std::string(src.still ? "still " : "frames ") + src.photo;
            const std::string photo = real_cells::photo_path(src.photo);
            bool ok;
            if (src.still) {
                ok = real_cells::still_grid(r->still_set, photo, c->grid, &error);
                if (ok) c->cells = real_cells::sample(c->grid, real_stride, src.offset);
            } else {
                real_cells::Grid first;
                ok = real_cells::pan_grid(r->frames_set, photo, 0, {}, first, &error);
                if (ok) c->cells = real_cells::sample(first, real_stride, src.offset);
                ok = ok && real_cells::pan_grid(r->frames_set, photo, 1, c->cells, c->grid, &error);
            }
            if (!ok) return r;
            const MatchInputs in = c->grid.inputs();
            c->want.resize(c->cells.size());
#pragma omp parallel for schedule(dynamic, 1)
            for (int i = 0; i < int(c->cells.size()); ++i) {
                const uint32_t cell = c->cells[size_t(i)];
                c->want[size_t(i)] = c->grid.start[cell];
                match_cell_reference(in, c->grid.x0(cell), c->grid.y0(cell), c->grid.f0,
                                     c->grid.seeded, &c->want[size_t(i)]);
            }
            r->cases.push_back(std::move(c));
        }
        return r;
    }();
    return *kept;
}

TEST_P(KernelMatch, RealCellsAgreeWithTheReference) {
    const RealCells& r = real_cells_here();
    if (!r.problem.empty()) GTEST_SKIP() << "no real cells: " << r.problem;
    const Variant& v = GetParam();
    match_fast::SearchOptions o;
    o.kernel = v.kernel;
    o.background_lane_glyphs = v.background_lane_glyphs;
    for (const std::unique_ptr<RealCase>& c : r.cases) {
        const MatchInputs in = c->grid.inputs();
        const match_fast::PreparedGlyphs& glyphs = match_fast::prepared_glyphs(in);
        for (size_t i = 0; i < c->cells.size(); ++i) {
            const uint32_t cell = c->cells[i];
            CellChoice got = c->grid.start[cell];
            match_fast::match_cell_with(in, glyphs, c->grid.x0(cell), c->grid.y0(cell),
                                        c->grid.f0, c->grid.seeded, &got, o);
            ASSERT_TRUE(same(got, c->want[i]))
                << c->name << ", cell " << cell << ", " << v.name << ": got " << show(got)
                << ", want " << show(c->want[i]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, KernelMatch, ::testing::ValuesIn(variants),
                         [](const ::testing::TestParamInfo<Variant>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
