// The cell search: budget limits, ties, skipped pixels, the blend, the seed,
// the row routines, and a cross-check against a naive transcription.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "cells/match.h"
#include "cells/program.h"
#include "tests/fixtures.h"

namespace {

// A glyph set built by hand: every mask and underline byte starts at 0.
struct TestSet {
    uint32_t gw, gh;
    std::vector<GlyphMask> normal, bold;
    std::vector<uint8_t> underline, underline_bold;  // RgbBuffers gw x gh, red byte used
    uint8_t lo_n = 0, hi_n = 255, lo_b = 0, hi_b = 255;

    TestSet(uint32_t w, uint32_t h, uint32_t glyphs)
        : gw(w), gh(h), normal(glyphs, GlyphMask(w * h, 0)), bold(glyphs, GlyphMask(w * h, 0)),
          underline(3 * w * h, 0), underline_bold(3 * w * h, 0) {}

    MatchInputs inputs(const std::vector<uint8_t>& picture, uint32_t tw) const {
        return MatchInputs{underline.data(), underline_bold.data(), &normal, &bold, picture.data(),
                           gw, gh, tw, lo_n, hi_n, lo_b, hi_b};
    }
};

using CellMatcher = void (*)(const MatchInputs&, uint32_t, uint32_t, float, bool, CellChoice*);
struct NamedMatcher {
    const char* name;
    CellMatcher run;
};
const NamedMatcher matchers[] = {{"reference", match_cell_reference}, {"fast", match_cell_fast}};

constexpr CellChoice zero_choice{0, 0, 0, 0, 0};

using fixtures::choice;

// Searches the one cell that fills `picture` (gw x gh) with every matcher and
// expects `expected` from each.
void expect_choice(const TestSet& set, const std::vector<uint8_t>& picture, float f0, bool seeded,
                   CellChoice start, CellChoice expected) {
    const MatchInputs in = set.inputs(picture, set.gw);
    for (const NamedMatcher& m : matchers) {
        SCOPED_TRACE(m.name);
        CellChoice cell = start;
        m.run(in, 0, 0, f0, seeded, &cell);
        EXPECT_EQ(cell, expected);
    }
}

void set_pixel(std::vector<uint8_t>& picture, uint32_t pos, int r, int g, int b) {
    picture[3 * pos] = uint8_t(r);
    picture[3 * pos + 1] = uint8_t(g);
    picture[3 * pos + 2] = uint8_t(b);
}

// A pixel whose squared distance from black is exactly `e`; false when `e`
// is no sum of three squares of bytes.
bool pixel_at_distance(int e, int rgb[3]) {
    for (int r = 255; r >= 0; --r)
        for (int g = r; g >= 0; --g) {
            const int rest = e - r * r - g * g;
            if (rest < 0) continue;
            for (int b = g; b >= 0 && b * b >= rest; --b)
                if (b * b == rest) {
                    rgb[0] = r, rgb[1] = g, rgb[2] = b;
                    return true;
                }
        }
    return false;
}

// The cell's picture is black except for a few pixels, and the black-on-black
// start (the seed, or unseeded the first candidate, glyph 0 black on black
// bold) scores exactly `best`. One later candidate, glyph 0 bold bright red on
// black, draws intensity 1 at the last pixel as (1, 0, 0), which the picture
// holds there, and so scores best - 1 if its pass survives. Whether it
// survives depends on the exact limit at one pixel: the errors at the listed
// pixels (shared by every black-drawing candidate) push its sum to just below
// or exactly onto that limit.
TEST(MatchBudget, ExactLimitsDecideWhetherACandidateSurvives) {
    struct PixelError {
        uint32_t pixel;  // from 1, in the cell's pixel order
        int error;
    };
    struct Row {
        uint32_t gw, gh;
        int best;
        float f0;
        std::vector<PixelError> errors;
        bool survives;
    } rows[] = {
        // 8 x 16, 0.07: limits 85 at the 2nd pixel, 93 at the 3rd, 999 at the
        // 119th, 1000 at the 120th.
        {8, 16, 1000, 0.07f, {{1, 84}}, true},
        {8, 16, 1000, 0.07f, {{1, 85}}, false},
        {8, 16, 1000, 0.07f, {{1, 84}, {2, 8}}, true},
        {8, 16, 1000, 0.07f, {{1, 84}, {2, 9}}, false},
        {8, 16, 1000, 0.07f, {{117, 990}, {118, 8}}, true},
        {8, 16, 1000, 0.07f, {{117, 990}, {118, 9}}, false},
        {8, 16, 1000, 0.07f, {{117, 990}, {118, 8}, {119, 1}}, true},
        // 8 x 16, 0.15: 165 at the 2nd, 173 at the 3rd, 993 at the 108th,
        // 1000 at the 109th.
        {8, 16, 1000, 0.15f, {{1, 164}}, true},
        {8, 16, 1000, 0.15f, {{1, 165}}, false},
        {8, 16, 1000, 0.15f, {{1, 164}, {2, 8}}, true},
        {8, 16, 1000, 0.15f, {{1, 164}, {2, 9}}, false},
        {8, 16, 1000, 0.15f, {{106, 984}, {107, 8}}, true},
        {8, 16, 1000, 0.15f, {{106, 984}, {107, 9}}, false},
        {8, 16, 1000, 0.15f, {{106, 984}, {107, 5}, {108, 10}}, true},
        // 5 x 11, 0.07, best 1100: the step (1/11)/5 makes the limit 117 at
        // the 2nd pixel, where a step of 1/55 would give 116.
        {5, 11, 1100, 0.07f, {{1, 116}}, true},
        {5, 11, 1100, 0.07f, {{1, 117}}, false},
    };
    for (const Row& row : rows) {
        const uint32_t pixels = row.gw * row.gh, last = pixels - 1;
        TestSet set(row.gw, row.gh, 1);
        set.lo_b = 0, set.hi_b = 128;  // k = 255/128 and 85/128: exact blends
        set.bold[0][last] = 1;
        std::vector<uint8_t> picture(3 * pixels, 0);
        int shared = 0;
        for (const PixelError& pe : row.errors) {
            int rgb[3];
            ASSERT_TRUE(pixel_at_distance(pe.error, rgb));
            set_pixel(picture, pe.pixel - 1, rgb[0], rgb[1], rgb[2]);
            shared += pe.error;
        }
        // The rest of the best - 1 that every black-drawing candidate pays, on
        // the pixels just before the last one, where the limit is the best.
        int rest = row.best - 1 - shared;
        for (uint32_t pos = last - 1; rest > 0; --pos) {
            int part = rest, rgb[3];
            while (!pixel_at_distance(part, rgb)) --part;
            set_pixel(picture, pos, rgb[0], rgb[1], rgb[2]);
            rest -= part;
        }
        set_pixel(picture, last, 1, 0, 0);

        for (bool seeded : {true, false}) {
            SCOPED_TRACE(testing::Message()
                         << row.gw << " x " << row.gh << ", f0 " << row.f0 << ", first error "
                         << row.errors[0].error << " at pixel " << row.errors[0].pixel
                         << ", seeded " << seeded);
            const CellChoice start = seeded ? zero_choice : choice(0, 0, 0, 1, 0);
            expect_choice(set, picture, row.f0, seeded, zero_choice,
                          row.survives ? choice(0, 1, 0, 1, 0) : start);
        }
    }
}

// Above 2^24 the best score rounds when converted to float: 18495831 becomes
// 18495832, so an equal score passes "below the limit". On a 32 x 40 cell of
// grey, every flat-brown candidate scores 18495831, and each one in turn
// replaces the last, its underlined variant (same sum) included.
TEST(MatchBudget, BestScoreAbove2To24IsComparedAfterRoundingToFloat) {
    TestSet set(32, 40, 1);
    std::vector<uint8_t> picture(3 * 32 * 40, 85);
    picture[2] = 84;
    int32_t brown_score = 0;
    for (size_t i = 0; i < picture.size(); i += 3) {
        const int d[3] = {170 - picture[i], 85 - picture[i + 1], 0 - picture[i + 2]};
        brown_score += d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    }
    ASSERT_EQ(brown_score, 18495831);
    ASSERT_EQ(static_cast<int32_t>(static_cast<float>(brown_score)), brown_score + 1);

    // The last flat-brown candidate of the enumeration, underlined.
    expect_choice(set, picture, 0.07f, true, zero_choice, choice(0, 7, 3, 1, 1));
    expect_choice(set, picture, 0.15f, false, zero_choice, choice(0, 7, 3, 1, 1));
}

// Glyph 0 bold bright red on black, underlined at the first two pixels, draws
// there (15, 5, 5) over its plain variant's black. With the picture holding
// (15, 5, 5) at those pixels and (15, 15, 0) at the 127th (shared by every
// black-drawing candidate), the black seed scores 275 + 275 + 450 = 1000.
TEST(MatchBudget, AVariantThatSkipsPixelsIsAcceptedWithTheSmallerSum) {
    TestSet set(8, 16, 1);
    set.lo_b = 0, set.hi_b = 128;
    set.underline_bold[3 * 0] = 8;
    set.underline_bold[3 * 1] = 8;
    std::vector<uint8_t> picture(3 * 128, 0);
    set_pixel(picture, 0, 15, 5, 5);
    set_pixel(picture, 1, 15, 5, 5);
    set_pixel(picture, 126, 15, 15, 0);

    // The plain variant adds 275 at the 1st pixel, skips the 2nd (limit 85)
    // while the exact underlined variant keeps the candidate alive, adds again
    // from the 27th pixel on (limit 280) and ends at 275 + 450 = 725 < 1000,
    // though its drawing is the seed's. The underline at the last pixel,
    // (31, 10, 10), keeps the underlined variant out.
    set.underline_bold[3 * 127] = 16;
    expect_choice(set, picture, 0.07f, true, zero_choice, choice(0, 1, 0, 1, 0));

    // Without that underline the underlined variant ends at 450: accepted,
    // since the plain variant's 725 (which includes the 450 it added after
    // skipping) is the best score it must beat.
    set.underline_bold[3 * 127] = 0;
    expect_choice(set, picture, 0.07f, true, zero_choice, choice(0, 1, 0, 1, 1));
}

// The candidate is abandoned at the pixel where the underlined sum is at or
// above the limit and the plain sum reaches it by its own addition there.
TEST(MatchBudget, AbandonmentTakesThePlainSumAfterItsAddition) {
    TestSet set(8, 16, 1);
    set.lo_b = 0, set.hi_b = 128;
    set.bold[0][127] = 1;             // bright red on black: (1, 0, 0)
    set.underline_bold[3 * 0] = 8;    // (15, 5, 5) over black: 275 for the underlined variant
    std::vector<uint8_t> picture(3 * 128, 0);
    int rgb[3];
    ASSERT_TRUE(pixel_at_distance(86, rgb));
    set_pixel(picture, 1, rgb[0], rgb[1], rgb[2]);  // plain: 0 + 86 >= 85 at the 2nd pixel
    ASSERT_TRUE(pixel_at_distance(913, rgb));
    set_pixel(picture, 126, rgb[0], rgb[1], rgb[2]);
    set_pixel(picture, 127, 1, 0, 0);
    // Black scores 86 + 913 + 1 = 1000; glyph 0 bold bright red would score
    // 999 with its plain variant had it not been abandoned at the 2nd pixel.
    expect_choice(set, picture, 0.07f, true, zero_choice, zero_choice);
}

TEST(MatchSearch, BlackAreaKeepsTheZeroSeedOrTakesTheFirstCandidate) {
    TestSet set(3, 5, 3);
    std::vector<uint8_t> bytes = fixtures::random_bytes(2 * 3 * 15, 7);
    for (uint32_t g = 0; g < 3; ++g)
        for (uint32_t p = 0; p < 15; ++p) {
            set.normal[g][p] = bytes[g * 15 + p];
            set.bold[g][p] = g == 0 ? 0 : bytes[45 + g * 15 + p];
        }
    set.underline[3 * 14] = 255;
    set.underline_bold[3 * 14] = 255;
    const std::vector<uint8_t> black(3 * 15, 0);
    expect_choice(set, black, 0.07f, true, zero_choice, zero_choice);
    // Glyph 0's bold mask is all lo: the first candidate scores 0.
    expect_choice(set, black, 0.15f, false, choice(2, 5, 6, 0, 1), choice(0, 0, 0, 1, 0));
}

// Glyphs 0 and 1 are identical (only lo and hi bytes, so every drawn colour is
// a palette colour); the picture is glyph 1 drawn in the seed's colours,
// exactly (score 0) or off by one in one channel (score 1). The underline only
// marks pixels the mask already covers, so each underlined variant ties with
// its plain one.
TEST(MatchSearch, EqualScoresKeepTheEarlierCandidate) {
    struct Row {
        const char* what;
        CellChoice seed;
        int noise;
        CellChoice seeded_result, unseeded_result;
    } rows[] = {
        {"score 0", choice(1, 2, 5, 0, 0), 0, choice(1, 2, 5, 0, 0), choice(0, 2, 5, 0, 0)},
        {"score 1", choice(1, 2, 5, 0, 0), 1, choice(1, 2, 5, 0, 0), choice(0, 2, 5, 0, 0)},
        {"seed underlined", choice(1, 2, 5, 0, 1), 1, choice(1, 2, 5, 0, 0),
         choice(0, 2, 5, 0, 0)},
        {"seed bold 2", choice(1, 6, 3, 2, 0), 1, choice(1, 6, 3, 1, 0), choice(0, 6, 3, 1, 0)},
        {"bold fg equals bg", choice(1, 4, 4, 1, 1), 0, choice(1, 4, 4, 1, 0),
         choice(0, 4, 4, 1, 0)},
    };
    const uint32_t gw = 4, gh = 8, pixels = gw * gh;
    TestSet set(gw, gh, 2);
    const std::vector<uint8_t> bits = fixtures::random_bytes(2 * pixels, 11);
    for (uint32_t p = 0; p < pixels; ++p) {
        set.normal[0][p] = set.normal[1][p] = bits[p] < 128 ? 0 : 255;
        set.bold[0][p] = set.bold[1][p] = bits[pixels + p] < 128 ? 0 : 255;
        set.underline[3 * p] = p < gw ? set.normal[0][p] : 0;
        set.underline_bold[3 * p] = p < gw ? set.bold[0][p] : 0;
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const bool bold = row.seed.bold != 0;
        std::vector<uint8_t> picture(3 * pixels);
        for (uint32_t p = 0; p < pixels; ++p) {
            const bool ink = (bold ? set.bold : set.normal)[1][p] == 255;
            const uint8_t* c = ink ? palette[bold ? 1 : 0][row.seed.fg] : palette[0][row.seed.bg];
            set_pixel(picture, p, c[0], c[1], c[2]);
        }
        picture[3 * 5] = uint8_t(picture[3 * 5] == 0 ? row.noise : picture[3 * 5] - row.noise);
        expect_choice(set, picture, 0.07f, true, row.seed, row.seeded_result);
        expect_choice(set, picture, 0.15f, false, row.seed, row.unseeded_result);
    }
}

// Two glyphs on a one-pixel cell: glyph 0's intensity draws a colour one
// step off the picture, glyph 1's draws it exactly by the blend's rule (and
// would tie with glyph 0 by a misreading of it).
// - lo 0, hi 255, normal black on red: background red 170 towards 0 gives
//   170 + trunc(-2/3) = 170 at intensity 1 and 170 + trunc(-4/3) = 169 at
//   intensity 2 (truncating the whole sum would give 169 and 168).
// - lo 0, hi 100, bold bright black on black: k = (0 - 85) * (1 / -100) =
//   0.84999996f, so intensity 60 gives 50 (85 / 100 in one division would
//   give 51, as intensity 61 does either way).
TEST(MatchSearch, BlendFollowsTheScoringRule) {
    struct Row {
        const char* what;
        bool bold;
        uint8_t hi, off, exact;  // range 0..hi; glyph 0's and glyph 1's intensity
        std::vector<uint8_t> picture;
        CellChoice result;
    } rows[] = {
        {"offset truncated", false, 255, 1, 2, {169, 0, 0}, choice(1, 0, 1, 0, 0)},
        {"k formed as (B - F) * (1 / (lo - hi))", true, 100, 61, 60, {50, 50, 50},
         choice(1, 0, 0, 1, 0)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TestSet set(1, 1, 2);
        (row.bold ? set.hi_b : set.hi_n) = row.hi;
        std::vector<GlyphMask>& masks = row.bold ? set.bold : set.normal;
        masks[0][0] = row.off;
        masks[1][0] = row.exact;
        expect_choice(set, row.picture, 0.07f, true, zero_choice, row.result);
        expect_choice(set, row.picture, 0.15f, false, zero_choice, row.result);
    }
}

// A weight whose lo equals hi draws its background everywhere: its bytes equal
// lo, which is tested before hi, and no blend divides by lo - hi even for a
// byte that is not lo. On white, the bold weight (range 7-7) cannot reach
// bright white, so the first flat grey wins.
TEST(MatchSearch, WeightWithLoEqualToHiScoresTheBackground) {
    for (uint8_t byte : {7, 200}) {
        SCOPED_TRACE(int(byte));
        TestSet set(2, 2, 2);
        set.lo_n = set.hi_n = 0;
        set.lo_b = set.hi_b = 7;
        for (uint32_t g = 0; g < 2; ++g) set.bold[g].assign(4, byte);
        for (uint32_t p = 0; p < 4; ++p) set.underline_bold[3 * p] = byte;
        const std::vector<uint8_t> white(3 * 4, 255);
        expect_choice(set, white, 0.07f, true, zero_choice, choice(0, 0, 7, 0, 0));
        expect_choice(set, white, 0.15f, false, zero_choice, choice(0, 0, 7, 0, 0));
    }
}

// Glyph indices are 8 bits wide: a list longer than 255 is searched up to
// glyph 254 (the search ends), and glyph 260, which alone could draw bright
// white, is not reached.
TEST(MatchSearch, GlyphsPast255AreNotSearched) {
    TestSet set(1, 1, 300);
    set.bold[260][0] = 255;
    const std::vector<uint8_t> white = {255, 255, 255};
    expect_choice(set, white, 0.15f, false, zero_choice, choice(0, 0, 7, 0, 0));
    set.bold[254][0] = 255;
    expect_choice(set, white, 0.15f, false, zero_choice, choice(254, 7, 0, 1, 0));
}

// A seed that names a glyph or colour that does not exist is not scored: the
// search runs as if unseeded.
TEST(MatchSearch, UnusableSeedIsSkipped) {
    TestSet set(2, 3, 2);
    set.normal[1] = {0, 255, 255, 0, 40, 0};
    const std::vector<uint8_t> picture = fixtures::random_rgb(2, 3, 5);
    CellChoice unseeded = zero_choice;
    match_cell_reference(set.inputs(picture, 2), 0, 0, 0.07f, false, &unseeded);
    for (CellChoice seed : {choice(2, 1, 1, 0, 0), choice(0, 8, 1, 0, 0), choice(1, 1, 9, 1, 0)})
        expect_choice(set, picture, 0.07f, true, seed, unseeded);
}

TEST(MatchSearch, NoGlyphsLeavesTheCellAsItIs) {
    TestSet set(3, 5, 0);
    const std::vector<uint8_t> picture = fixtures::random_rgb(3, 5, 3);
    const CellChoice odd = choice(9, 300, 12, 7, 3);
    expect_choice(set, picture, 0.07f, true, odd, odd);
    expect_choice(set, picture, 0.15f, false, odd, odd);
}

// ---------------------------------------------------------------------------
// The row routines: placement, seeds, earlier content and threads.

// Each program's row routine with the settings it has to search with.
struct RowCase {
    const ProgramSettings* program;
    uint32_t columns;
    bool seeded;
    float f0;
    decltype(&match_row_cells) run;  // the program's row routine
};
const RowCase row_cases[] = {{&frames_settings, 240, true, 0.07f, match_row_cells},
                             {&still_settings, 200, false, 0.15f, match_row_cells_exhaustive}};

TEST(MatchRow, EachProgramHasItsColumnsBudgetAndSeed) {
    for (const RowCase& rc : row_cases) {
        SCOPED_TRACE(rc.columns);
        EXPECT_EQ(rc.program->columns, rc.columns);
        EXPECT_EQ(rc.program->seeded, rc.seeded);
        EXPECT_EQ(rc.program->budget_start, rc.f0);
    }
}

// A 3 x 5 set of `glyphs` masks with bytes from 10 to 200 (both present).
TestSet random_set(uint32_t glyphs, uint32_t seed) {
    TestSet set(3, 5, glyphs);
    set.lo_n = set.lo_b = 10;
    set.hi_n = set.hi_b = 200;
    const std::vector<uint8_t> b = fixtures::random_bytes(size_t(2 * glyphs + 2) * 15, seed);
    auto level = [](uint8_t v) { return uint8_t(v < 90 ? 10 : v < 170 ? 200 : 10 + (v - 170)); };
    for (uint32_t g = 0; g < glyphs; ++g)
        for (uint32_t p = 0; p < 15; ++p) {
            set.normal[g][p] = level(b[(2 * g) * 15 + p]);
            set.bold[g][p] = level(b[(2 * g + 1) * 15 + p]);
        }
    for (uint32_t p = 0; p < 15; ++p) {
        set.underline[3 * p] = p < 3 ? 200 : 10;
        set.underline_bold[3 * p] = p / 3 == 1 ? 200 : 10;
    }
    return set;
}

std::vector<CellChoice> random_seeds(size_t n, uint32_t glyphs, uint32_t seed) {
    const std::vector<uint8_t> b = fixtures::random_bytes(5 * n, seed);
    std::vector<CellChoice> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = choice(b[5 * i] % glyphs, b[5 * i + 1] % 8, b[5 * i + 2] % 8, b[5 * i + 3] % 3,
                        b[5 * i + 4] % 2);
    return out;
}

void run_row(const RowCase& rc, const TestSet& set, std::vector<CellChoice>& grid,
             const std::vector<uint8_t>& picture, uint32_t r) {
    rc.run(set.underline.data(), set.underline_bold.data(), set.normal, set.bold, grid.data(),
           picture.data(), set.gw, rc.columns * set.gw, set.gw * set.gh, r, r * set.gh,
           r * set.gh + set.gh, set.lo_n, set.hi_n, set.lo_b, set.hi_b);
}

// Every cell of row 1 is what the one-cell search gives at its place, the
// other rows are untouched, and the thread count changes nothing.
TEST(MatchRow, EachCellIsSearchedAtItsPlaceWithAnyThreadCount) {
    const TestSet set = random_set(4, 21);
    for (const RowCase& rc : row_cases) {
        SCOPED_TRACE(rc.columns);
        const uint32_t tw = rc.columns * set.gw, rows = 3;
        const std::vector<uint8_t> picture = fixtures::random_rgb(tw, rows * set.gh, 22);
        const std::vector<CellChoice> before = random_seeds(rows * rc.columns, 4, 23);

        std::vector<CellChoice> expected = before;
        const MatchInputs in = set.inputs(picture, tw);
        for (uint32_t c = 0; c < rc.columns; ++c)
            match_cell_reference(in, c * set.gw, set.gh, rc.f0, rc.seeded,
                                 &expected[rc.columns + c]);

        const int default_threads = omp_get_max_threads();
        for (int threads : {1, 8}) {
            SCOPED_TRACE(threads);
            omp_set_num_threads(threads);
            std::vector<CellChoice> grid = before;
            run_row(rc, set, grid, picture, 1);
            for (size_t i = 0; i < grid.size(); ++i) {
                SCOPED_TRACE(i);
                ASSERT_EQ(grid[i], expected[i]);
            }
        }
        omp_set_num_threads(default_threads);
    }
}

TEST(MatchRow, UnseededRowIgnoresEarlierContent) {
    const TestSet set = random_set(3, 31);
    const RowCase& rc = row_cases[1];
    const uint32_t tw = rc.columns * set.gw;
    const std::vector<uint8_t> picture = fixtures::random_rgb(tw, set.gh, 32);
    std::vector<CellChoice> from_zero(rc.columns, zero_choice);
    run_row(rc, set, from_zero, picture, 0);
    std::vector<CellChoice> from_garbage(rc.columns);
    const std::vector<uint8_t> junk = fixtures::random_bytes(sizeof(CellChoice) * rc.columns, 33);
    std::memcpy(from_garbage.data(), junk.data(), junk.size());
    run_row(rc, set, from_garbage, picture, 0);
    for (uint32_t c = 0; c < rc.columns; ++c) ASSERT_EQ(from_garbage[c], from_zero[c]) << c;
}

TEST(MatchRow, BlackRowKeepsZeroSeedsAndNoGlyphsKeepsEverything) {
    const TestSet set = [] {
        TestSet s = random_set(3, 41);
        s.lo_n = s.lo_b = 0;  // black is an exact level now
        s.bold[0].assign(15, 0);
        return s;
    }();
    const TestSet empty(3, 5, 0);
    for (const RowCase& rc : row_cases) {
        SCOPED_TRACE(rc.columns);
        const std::vector<uint8_t> black(3 * rc.columns * set.gw * set.gh, 0);
        std::vector<CellChoice> grid(rc.columns, zero_choice);
        run_row(rc, set, grid, black, 0);
        const CellChoice want = rc.seeded ? zero_choice : choice(0, 0, 0, 1, 0);
        for (uint32_t c = 0; c < rc.columns; ++c) ASSERT_EQ(grid[c], want) << c;

        const std::vector<CellChoice> before = random_seeds(rc.columns, 3, 42);
        grid = before;
        run_row(rc, empty, grid, fixtures::random_rgb(rc.columns * 3, 5, 43), 0);
        for (uint32_t c = 0; c < rc.columns; ++c) ASSERT_EQ(grid[c], before[c]) << c;
    }
}

// ---------------------------------------------------------------------------
// Cross-check: a naive transcription of the scoring rules, with nothing
// shared with the matcher. It draws every pixel of both variants first, then
// runs the budget over those errors.

struct NaiveCandidate {
    int glyph, fg, bg;
    bool bold;
};

void naive_drawn(int intensity, int lo, int hi, const uint8_t fgc[3], const uint8_t bgc[3],
                 int out[3]) {
    for (int ch = 0; ch < 3; ++ch) {
        if (lo == hi || intensity == lo) {
            out[ch] = bgc[ch];
        } else if (intensity == hi) {
            out[ch] = fgc[ch];
        } else {
            const float s = 1.0f / float(lo - hi);
            const float k = float(int(bgc[ch]) - int(fgc[ch])) * s;
            const float offset = k * float(intensity - lo);
            out[ch] = int(bgc[ch]) + int(offset);
        }
    }
}

CellChoice naive_match(const MatchInputs& in, uint32_t x0, uint32_t y0, float f0, bool seeded,
                       CellChoice cell) {
    const int n = int(in.normal->size());
    if (n == 0) return cell;
    std::vector<NaiveCandidate> order;
    if (seeded) order.push_back({cell.glyph, cell.fg, cell.bg, cell.bold != 0});
    for (int g = 0; g < n; ++g)
        for (int fg = 0; fg < 8; ++fg)
            for (int bg = 0; bg < 8; ++bg) {
                if (fg != bg) order.push_back({g, fg, bg, false});
                order.push_back({g, fg, bg, true});
            }

    const int pixels = int(in.gw * in.gh);
    const float step = (1.0f / float(in.gh)) / float(in.gw);
    int best = 0x3fffffff;
    std::vector<int> plain_err(pixels), ul_err(pixels);
    for (const NaiveCandidate& cand : order) {
        const GlyphMask& mask = cand.bold ? (*in.bold)[cand.glyph] : (*in.normal)[cand.glyph];
        const uint8_t* ul = cand.bold ? in.underline_bold : in.underline;
        const int lo = cand.bold ? in.lo_b : in.lo_n;
        const int hi = cand.bold ? in.hi_b : in.hi_n;
        const uint8_t* fgc = cand.bold ? palette[1][cand.fg] : palette[0][cand.fg];
        const uint8_t* bgc = palette[0][cand.bg];
        for (int i = 0; i < pixels; ++i) {
            const uint32_t x = x0 + uint32_t(i) % in.gw, y = y0 + uint32_t(i) / in.gw;
            const uint8_t* pic = in.picture + 3 * (size_t(y) * in.tw + x);
            const int with_ul = std::max(int(mask[i]), int(ul[3 * i]));
            int a[3], b[3];
            naive_drawn(mask[i], lo, hi, fgc, bgc, a);
            naive_drawn(with_ul, lo, hi, fgc, bgc, b);
            plain_err[i] = ul_err[i] = 0;
            for (int ch = 0; ch < 3; ++ch) {
                plain_err[i] += (a[ch] - pic[ch]) * (a[ch] - pic[ch]);
                ul_err[i] += (b[ch] - pic[ch]) * (b[ch] - pic[ch]);
            }
        }
        float fraction = f0;
        int plain = 0, underlined = 0, limit = 0;
        for (int i = 0; i < pixels; ++i) {
            fraction += step;
            limit = fraction > 1.0f ? int(float(best)) : int(fraction * float(best));
            if (plain < limit) plain += plain_err[i];
            if (underlined < limit) {
                underlined += ul_err[i];
            } else if (plain >= limit) {
                break;
            }
        }
        if (plain < limit) {
            cell = CellChoice{uint8_t(cand.glyph), uint16_t(cand.fg), uint16_t(cand.bg),
                              uint8_t(cand.bold), 0};
            best = plain;
        }
        const int cut = int((fraction > 1.0f ? 1.0f : fraction) * float(best));
        if (underlined < cut) {
            cell = CellChoice{uint8_t(cand.glyph), uint16_t(cand.fg), uint16_t(cand.bg),
                              uint8_t(cand.bold), 1};
            best = underlined;
        }
    }
    return cell;
}

TEST(MatchCrossCheck, RandomCellsAgreeWithANaiveTranscription) {
    std::mt19937 rng(20240611);
    auto below = [&](uint32_t n) { return uint32_t(rng() % n); };
    for (int iter = 0; iter < 400; ++iter) {
        const bool big = iter % 100 == 99;  // a few cells past 2^24 of error
        const uint32_t gw = big ? 40 : 1 + below(5), gh = big ? 40 : 1 + below(8);
        const uint32_t glyphs = big ? 1 : 1 + below(6);
        TestSet set(gw, gh, glyphs);
        const uint32_t pixels = gw * gh;
        auto range = [&](uint8_t& lo, uint8_t& hi) {
            lo = uint8_t(below(4) == 0 ? 0 : below(200));
            hi = below(6) == 0 ? lo : uint8_t(lo + 1 + below(255u - lo));
        };
        range(set.lo_n, set.hi_n);
        range(set.lo_b, set.hi_b);
        auto level = [&](uint8_t lo, uint8_t hi, int ends) {
            const uint32_t r = below(10);
            if (int(r) < ends) return r % 2 ? hi : lo;
            return uint8_t(lo + below(uint32_t(hi - lo) + 1));
        };
        for (uint32_t g = 0; g < glyphs; ++g)
            for (uint32_t p = 0; p < pixels; ++p) {
                set.normal[g][p] = level(set.lo_n, set.hi_n, 7);
                set.bold[g][p] = level(set.lo_b, set.hi_b, 7);
            }
        for (uint32_t p = 0; p < pixels; ++p) {
            set.underline[3 * p] = below(3) ? set.lo_n : level(set.lo_n, set.hi_n, 5);
            set.underline_bold[3 * p] = below(3) ? set.lo_b : level(set.lo_b, set.hi_b, 5);
        }

        // The cell sits somewhere in a picture of up to 3 x 3 cells.
        const uint32_t cols = 1 + below(3), rows = 1 + below(3);
        const uint32_t c = below(cols), r = below(rows), tw = cols * gw;
        std::vector<uint8_t> picture(3 * size_t(tw) * rows * gh);
        const uint32_t kind = big ? 2 : below(3);
        const uint8_t* base = palette[below(2)][below(8)];
        for (size_t i = 0; i < picture.size(); ++i) {
            if (kind == 0) {
                picture[i] = uint8_t(rng());  // anything
            } else if (kind == 1) {
                // Near one palette colour: small scores, close contests.
                const int v = int(base[i % 3]) + int(below(9)) - 4;
                picture[i] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
            } else {
                picture[i] = uint8_t(below(2) ? 255 - below(3) : below(3));  // far from grey
            }
        }

        const MatchInputs in = set.inputs(picture, tw);
        const uint32_t x0 = c * gw, y0 = r * gh;
        const CellChoice seed = choice(below(glyphs), below(8), below(8),
                                       below(3) == 0 ? 0 : 1 + below(3), below(2));
        const CellChoice junk = choice(below(256), below(1000), below(1000), below(256), below(256));
        struct Setting {
            float f0;
            bool seeded;
            CellChoice start;
        };
        for (const Setting& st : {Setting{0.07f, true, seed}, Setting{0.15f, false, junk}}) {
            SCOPED_TRACE(testing::Message() << "case " << iter << ", " << gw << " x " << gh
                                            << ", " << glyphs << " glyphs, f0 " << st.f0);
            const CellChoice want = naive_match(in, x0, y0, st.f0, st.seeded, st.start);
            for (const NamedMatcher& m : matchers) {
                SCOPED_TRACE(m.name);
                CellChoice got = st.start;
                m.run(in, x0, y0, st.f0, st.seeded, &got);
                ASSERT_EQ(got, want);
                if (st.seeded) {  // the seed's underline flag is not read
                    CellChoice flipped = st.start;
                    flipped.underline ^= 1;
                    m.run(in, x0, y0, st.f0, st.seeded, &flipped);
                    ASSERT_EQ(flipped, want);
                }
            }
        }
    }
}

}  // namespace
