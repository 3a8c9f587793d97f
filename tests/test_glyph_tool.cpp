// The glyph-sheet generator: it draws a font/ folder from the Debian fonts at a
// cell size, and that folder has to load with both programs' tables and hold
// upright, anti-aliased glyphs on one baseline.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cells/glyph_set.h"
#include "cells/program.h"
#include "image/bmp.h"
#include "tests/fixtures.h"

namespace {

#ifdef TEXTART_GLYPH_TOOL_BIN
const char* const tool_bin = TEXTART_GLYPH_TOOL_BIN;
#else
const char* const tool_bin = nullptr;
#endif

struct FontNeed {
    const char* path;
    const char* package;
};

const FontNeed font_needs[] = {
    {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", "fonts-dejavu-core"},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf", "fonts-dejavu-core"},
    {"/usr/share/fonts/truetype/lohit-devanagari/Lohit-Devanagari.ttf", "fonts-lohit-deva"},
    {"/usr/share/fonts/truetype/lohit-bengali/Lohit-Bengali.ttf", "fonts-lohit-beng-bengali"},
};

// Why the generator cannot be run here, or "" when it can.
std::string cannot_run() {
    if (!tool_bin) return "make-glyph-sheets is not built (FreeType was not found)";
    for (const FontNeed& need : font_needs)
        if (!fixtures::file_exists(need.path))
            return std::string(need.path) + " is missing (Debian package " + need.package + ")";
    return "";
}

const GlyphSheetTable& still_table = still_settings.sheets;

// The width of glyph file `k` of glyph_file_paths(still_table) in glyphs: one for
// the underline images, the row's count for a sheet.
uint32_t glyphs_in_file(size_t k) { return k < 2 ? 1 : still_table.rows[(k - 2) / 2].count; }

struct CellSize {
    uint32_t gw;
    uint32_t gh;
};

// Loads the font/ folder below `dir` with `table`; `out` gets the lines printed.
bool load_folder(const std::string& dir, const GlyphSheetTable& table, GlyphSet& set,
                 std::string& out) {
    fixtures::InFolder in(dir);
    bool ok = false;
    out = fixtures::stdout_of([&] { ok = load_glyph_set(set, table); });
    return ok;
}

// One generated folder per cell size, drawn once for all tests: 8 x 16 with no
// arguments at all (default size, current folder), every other size into a
// folder that does not exist yet.
struct Generated {
    fixtures::TempDir temp{"glyph-tool"};
    std::string dir;  // the folder holding font/
    fixtures::RunResult run;
    GlyphSet set;     // loaded with the still table
    bool loaded = false;
};

Generated& generated(const CellSize& size) {
    static std::unique_ptr<Generated> folders[2];
    const bool standard = size.gw == 8 && size.gh == 16;
    std::unique_ptr<Generated>& g = folders[standard ? 0 : 1];
    if (!g) {
        g.reset(new Generated);
        if (standard) {
            g->dir = g->temp.path();
            g->run = fixtures::run_program(tool_bin, g->dir);
        } else {
            g->dir = g->temp.path() + "/nested/out";
            g->run = fixtures::run_program(
                tool_bin, {"--width", std::to_string(size.gw), "--height", std::to_string(size.gh),
                           "nested/out"},
                g->temp.path());
        }
        std::string out;
        g->loaded = g->run.status == 0 && load_folder(g->dir, still_table, g->set, out);
    }
    return *g;
}

// Lowest and highest mask row holding a byte of at least `threshold`; -1, -1 when none does.
struct InkRows {
    int bottom = -1;
    int top = -1;
};
InkRows ink_rows(const GlyphMask& mask, uint32_t gw, uint32_t gh, uint8_t threshold) {
    InkRows rows;
    for (uint32_t r = 0; r < gh; ++r)
        for (uint32_t c = 0; c < gw; ++c)
            if (mask[r * gw + c] >= threshold) {
                if (rows.bottom < 0) rows.bottom = int(r);
                rows.top = int(r);
            }
    return rows;
}

// Number of separate runs of bytes >= threshold along mask row r.
int runs_in_row(const GlyphMask& mask, uint32_t gw, int r, uint8_t threshold) {
    int runs = 0;
    bool inside = false;
    for (uint32_t c = 0; c < gw; ++c) {
        const bool ink = mask[r * gw + c] >= threshold;
        if (ink && !inside) ++runs;
        inside = ink;
    }
    return runs;
}

uint64_t ink_sum(const GlyphMask& mask) {
    uint64_t sum = 0;
    for (uint8_t v : mask) sum += v;
    return sum;
}

class GlyphTool : public testing::TestWithParam<CellSize> {
protected:
    void SetUp() override {
        const std::string why = cannot_run();
        if (!why.empty()) GTEST_SKIP() << why;
        Generated& g = generated(GetParam());
        ASSERT_EQ(g.run.status, 0) << g.run.out;
        ASSERT_TRUE(g.loaded) << "the generated folder does not load with the still table";
        gen_ = &g;
    }
    const GlyphSet& set() const { return gen_->set; }
    uint32_t gw() const { return GetParam().gw; }
    uint32_t gh() const { return GetParam().gh; }
    // The mask row on which 'A' stands: the row just above the baseline.
    int baseline_row() const { return ink_rows(set().normal[33], gw(), gh(), 64).bottom; }

    Generated* gen_ = nullptr;
};

TEST_P(GlyphTool, WritesEveryGlyphFileAtTheCellSizeInGreyLevels) {
    const std::vector<std::string> files = glyph_file_paths(still_table);
    for (size_t k = 0; k < files.size(); ++k) {
        SCOPED_TRACE(files[k]);
        uint32_t w = 0, h = 0;
        std::unique_ptr<uint8_t[]> rgb(load_bmp((gen_->dir + "/" + files[k]).c_str(), &w, &h));
        ASSERT_TRUE(rgb);
        EXPECT_EQ(w, glyphs_in_file(k) * gw());
        EXPECT_EQ(h, gh());
        size_t coloured = 0;
        for (size_t i = 0; i < size_t(w) * h; ++i)
            coloured += rgb[3 * i] != rgb[3 * i + 1] || rgb[3 * i] != rgb[3 * i + 2];
        EXPECT_EQ(coloured, 0u) << "pixels whose red, green and blue differ";
    }
}

TEST_P(GlyphTool, LoadsWithBothTablesAndFullRanges) {
    const GlyphSheetTable* tables[] = {&frames_settings.sheets, &still_settings.sheets};
    const size_t counts[] = {190, 225};
    for (int t = 0; t < 2; ++t) {
        GlyphSet loaded;
        std::string out;
        ASSERT_TRUE(load_folder(gen_->dir, *tables[t], loaded, out)) << out;
        EXPECT_EQ(loaded.gw, gw());
        EXPECT_EQ(loaded.gh, gh());
        EXPECT_EQ(loaded.normal.size(), counts[t]);
        EXPECT_EQ(loaded.bold.size(), counts[t]);
        // Paper is black and the strongest ink white in both weights.
        EXPECT_EQ(out, "Normal color range: 0-255\nBold color range:   0-255\n");
    }
}

TEST_P(GlyphTool, GlyphsStandUprightOnOneBaseline) {
    const int base = baseline_row();
    ASSERT_GE(base, 1) << "no room below the baseline";
    for (int weight = 0; weight < 2; ++weight) {
        SCOPED_TRACE(weight ? "bold" : "normal");
        const std::vector<GlyphMask>& masks = weight ? set().bold : set().normal;
        // 'A': two legs on the baseline, one apex at the top, high in the cell.
        const InkRows a = ink_rows(masks[33], gw(), gh(), 64);
        EXPECT_EQ(runs_in_row(masks[33], gw(), a.bottom, 64), 2);
        EXPECT_EQ(runs_in_row(masks[33], gw(), a.top, 64), 1);
        EXPECT_GE(a.top, int(gh() / 2));
        // Glyphs that stand on the baseline, from every font: A, H, x,
        // the Devanagari danda and the Bengali currency numerator four.
        for (uint32_t g : {33u, 40u, 88u, 190u, 221u}) {
            EXPECT_EQ(ink_rows(masks[g], gw(), gh(), 64).bottom, base) << "glyph " << g;
        }
        // g and p reach below it.
        for (uint32_t g : {71u, 80u}) {
            EXPECT_LT(ink_rows(masks[g], gw(), gh(), 64).bottom, base) << "glyph " << g;
        }
    }
}

TEST_P(GlyphTool, SpaceIsBlankAndEveryOtherGlyphHasInk) {
    for (int weight = 0; weight < 2; ++weight) {
        const std::vector<GlyphMask>& masks = weight ? set().bold : set().normal;
        EXPECT_EQ(ink_sum(masks[0]), 0u) << "space, weight " << weight;
        for (size_t g = 1; g < masks.size(); ++g)
            EXPECT_GT(ink_sum(masks[g]), 0u) << "glyph " << g << ", weight " << weight;
    }
}

TEST_P(GlyphTool, UnderlinesLieAtTheBottomAcrossTheCell) {
    const int base = baseline_row();
    for (const uint8_t* image : {set().underline.get(), set().underline_bold.get()}) {
        int strongest = 0;
        for (uint32_t r = 0; r < gh(); ++r) {
            const uint8_t level = image[r * gw() * 3];
            for (uint32_t c = 0; c < gw(); ++c)
                EXPECT_EQ(image[(r * gw() + c) * 3], level) << "row " << r << " is not uniform";
            if (int(r) > base) {
                EXPECT_EQ(level, 0) << "row " << r << " above the baseline";
            }
            if (level > image[strongest * gw() * 3]) strongest = int(r);
        }
        EXPECT_LT(strongest, base);
        EXPECT_GE(image[strongest * gw() * 3], 128);
    }
}

TEST_P(GlyphTool, GlyphsAreAntiAliasedAndBoldIsHeavier) {
    uint32_t first = 0;
    for (uint32_t r = 0; r < still_table.row_count; first += still_table.rows[r++].count) {
        SCOPED_TRACE("range from glyph " + std::to_string(first));
        uint64_t normal_ink = 0, bold_ink = 0;
        size_t inked = 0, grey = 0;
        for (uint32_t g = first; g < first + still_table.rows[r].count; ++g) {
            normal_ink += ink_sum(set().normal[g]);
            bold_ink += ink_sum(set().bold[g]);
            for (uint8_t v : set().normal[g]) {
                inked += v != 0;
                grey += v != 0 && v != 255;
            }
        }
        EXPECT_GT(grey * 4, inked) << "fewer than a quarter of the inked pixels are grey";
        EXPECT_GT(bold_ink, normal_ink + normal_ink / 10);
    }
}

INSTANTIATE_TEST_SUITE_P(CellSizes, GlyphTool, testing::Values(CellSize{8, 16}, CellSize{4, 8}),
                         [](const testing::TestParamInfo<CellSize>& info) {
                             return std::to_string(info.param.gw) + "x" +
                                    std::to_string(info.param.gh);
                         });

// Bad arguments get one line and a non-zero exit, and nothing is written.
TEST(GlyphToolArguments, BadArgumentsAreRefusedBeforeAnythingIsWritten) {
    const std::string why = cannot_run();
    if (!why.empty()) GTEST_SKIP() << why;
    const std::vector<std::vector<std::string>> cases = {
        {"--width", "0"},      {"--height", "x"},  {"--width", "513"}, {"--height", "-4"},
        {"--width"},           {"--depth", "3"},   {"one", "two"},     {"--width", "8z"},
        {"--list", "one"},
    };
    for (const std::vector<std::string>& args : cases) {
        std::string joined;
        for (const std::string& a : args) joined += a + " ";
        SCOPED_TRACE(joined);
        fixtures::TempDir dir("glyph-tool-args");
        const fixtures::RunResult run = fixtures::run_program(tool_bin, args, dir.path());
        EXPECT_NE(run.status, 0);
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
        EXPECT_FALSE(fixtures::file_exists(dir.file("font")));
        EXPECT_FALSE(fixtures::file_exists(dir.file("one")));
    }
}

// --list names every file that a run writes, as the loading reads them, and
// writes nothing.
TEST(GlyphToolArguments, ListNamesTheGlyphFiles) {
    const std::string why = cannot_run();
    if (!why.empty()) GTEST_SKIP() << why;
    fixtures::TempDir dir("glyph-tool-list");
    const fixtures::RunResult run = fixtures::run_program(tool_bin, {"--list"}, dir.path());
    EXPECT_EQ(run.status, 0);
    std::string expected;
    for (const std::string& path : glyph_file_paths(still_table)) expected += path + "\n";
    EXPECT_EQ(run.out, expected);
    EXPECT_FALSE(fixtures::file_exists(dir.file("font")));
}

// The smallest cell, where outlines shrink to almost nothing, still gives a
// complete folder that loads.
TEST(GlyphToolArguments, OnePixelCellsGiveALoadableFolder) {
    const std::string why = cannot_run();
    if (!why.empty()) GTEST_SKIP() << why;
    fixtures::TempDir dir("glyph-tool-tiny");
    const fixtures::RunResult run =
        fixtures::run_program(tool_bin, {"--width", "1", "--height", "1"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.out;
    GlyphSet set;
    std::string out;
    ASSERT_TRUE(load_folder(dir.path(), still_table, set, out)) << out;
    EXPECT_EQ(set.gw, 1u);
    EXPECT_EQ(set.gh, 1u);
}

}  // namespace
