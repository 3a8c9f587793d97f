// Loading glyph sets from font/ folders written by the tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cells/glyph_set.h"
#include "cells/program.h"
#include "image/bmp.h"
#include "tests/fixtures.h"

namespace {

// The loader reads fixed relative paths: each test works inside its own
// temporary folder and returns to the previous one afterwards.
class GlyphFolder : public ::testing::Test {
protected:
    void SetUp() override { fixtures::make_dir("font"); }

    // Loads `table`, returning the result and keeping the printed text.
    bool load(const GlyphSheetTable& table) {
        bool ok = false;
        printed_ = fixtures::stdout_of([&] { ok = load_glyph_set(set_, table); });
        return ok;
    }

    void expect_empty_set() const {
        EXPECT_TRUE(set_.normal.empty());
        EXPECT_TRUE(set_.bold.empty());
        EXPECT_FALSE(set_.underline);
        EXPECT_FALSE(set_.underline_bold);
        EXPECT_EQ(set_.gw, 0u);
        EXPECT_EQ(set_.gh, 0u);
        EXPECT_EQ(printed_.find("color range"), std::string::npos) << printed_;
    }

    fixtures::TempDir dir_{"glyphset"};
    fixtures::InFolder in_{dir_.path()};
    GlyphSet set_;
    std::string printed_;
};

using RedFn = std::function<uint8_t(uint32_t x, uint32_t y)>;

// A w x h picture whose red bytes come from `red`; green and blue differ from
// red so that reading the wrong byte shows.
void write_picture(const std::string& path, uint32_t w, uint32_t h, const RedFn& red) {
    std::vector<uint8_t> rgb(size_t(w) * h * 3 + 3);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
            p[0] = red(x, y);
            p[1] = uint8_t(255 - p[0]);
            p[2] = uint8_t(p[0] ^ 0x5a);
        }
    ASSERT_TRUE(save_bmp(rgb.data(), path.c_str(), w, h)) << path;
}

// A 4 x 8 glyph set over three rows: two glyphs on a sheet three columns
// wider than needed, a row without glyphs (sheets 1 pixel wide), one glyph.
constexpr uint32_t gw = 4, gh = 8;
const GlyphSheetRow small_rows[] = {{40, 2}, {50, 0}, {60, 1}};
const GlyphSheetTable small_table = {small_rows, 3};
const std::string sheet_a = glyph_sheet_path(small_rows[0], false);
const std::string sheet_a_bold = glyph_sheet_path(small_rows[0], true);
const std::string sheet_e = glyph_sheet_path(small_rows[1], false);
const std::string sheet_e_bold = glyph_sheet_path(small_rows[1], true);
const std::string sheet_c = glyph_sheet_path(small_rows[2], false);
const std::string sheet_c_bold = glyph_sheet_path(small_rows[2], true);

// Every file of the small set, in the order the loader reads them.
const std::vector<std::string> small_files = glyph_file_paths(small_table);

// Red bytes of the small set. Normal masks span 0..200 and the normal
// underline 30..61 and 230; bold masks 5..163, the bold underline 170..201
// and 240: each range ends at its own underline's top. Columns beyond the
// glyphs and the sheets of the empty row hold 255, which no range may contain.
uint8_t red_a(uint32_t x, uint32_t y) { return x < 8 ? uint8_t(20 + x * 8 + y) : 255; }
uint8_t red_a_bold(uint32_t x, uint32_t y) { return x < 8 ? uint8_t(100 + x * 8 + y) : 255; }
uint8_t red_c(uint32_t x, uint32_t y) {
    if (x == 1 && y == 2) return 200;  // pixel (200, 55, 146)
    if (x == 2 && y == 5) return 0;    // pixel (0, 255, 90)
    return uint8_t(90 + y * 4 + x);
}
uint8_t red_c_bold(uint32_t x, uint32_t y) { return uint8_t(5 + y * 4 + x); }
uint8_t red_under(uint32_t x, uint32_t y) { return x == 3 && y == 7 ? 230 : uint8_t(30 + y * 4 + x); }
uint8_t red_under_bold(uint32_t x, uint32_t y) { return x == 0 && y == 6 ? 240 : uint8_t(170 + y * 4 + x); }
uint8_t red_full(uint32_t, uint32_t) { return 255; }

void write_small_set() {
    write_picture(underline_path, gw, gh, red_under);
    write_picture(underline_bold_path, gw, gh, red_under_bold);
    write_picture(sheet_a, 11, gh, red_a);
    write_picture(sheet_a_bold, 11, gh, red_a_bold);
    write_picture(sheet_e, 1, gh, red_full);
    write_picture(sheet_e_bold, 1, gh, red_full);
    write_picture(sheet_c, gw, gh, red_c);
    write_picture(sheet_c_bold, gw, gh, red_c_bold);
}

// Mask byte r*gw + c of glyph `i` of a sheet is the red byte at column
// i*gw + c of picture row r (row 0 = bottom).
void expect_mask(const GlyphMask& mask, uint32_t i, const RedFn& red, const char* what) {
    ASSERT_EQ(mask.size(), size_t(gw) * gh) << what;
    for (uint32_t r = 0; r < gh; ++r)
        for (uint32_t c = 0; c < gw; ++c)
            ASSERT_EQ(mask[r * gw + c], red(i * gw + c, r)) << what << " row " << r << " col " << c;
}

TEST_F(GlyphFolder, CutsRedBytesBottomRowFirstAndTakesRangesOfEachWeight) {
    write_small_set();
    bool ok = false;
    // The first stage fixes the glyph width and the bold underline height,
    // silently: textart-still sizes its grid in between.
    EXPECT_EQ(fixtures::stdout_of([&] { ok = load_glyph_set_underlines(set_); }), "");
    ASSERT_TRUE(ok);
    EXPECT_EQ(set_.gw, gw);
    EXPECT_EQ(set_.gh, gh);
    EXPECT_EQ(fixtures::stdout_of([&] { ok = load_glyph_set_sheets(set_, small_table); }),
              "Normal color range: 0-230\n"
              "Bold color range:   5-240\n");
    ASSERT_TRUE(ok);
    EXPECT_EQ(set_.gh, gh);

    // Glyphs 0 and 1 from row 0, nothing from the empty row, glyph 2 from row 2.
    ASSERT_EQ(set_.normal.size(), 3u);
    ASSERT_EQ(set_.bold.size(), 3u);
    expect_mask(set_.normal[0], 0, red_a, "normal 0");
    expect_mask(set_.normal[1], 1, red_a, "normal 1");
    expect_mask(set_.normal[2], 0, red_c, "normal 2");
    expect_mask(set_.bold[0], 0, red_a_bold, "bold 0");
    expect_mask(set_.bold[1], 1, red_a_bold, "bold 1");
    expect_mask(set_.bold[2], 0, red_c_bold, "bold 2");
    EXPECT_EQ(set_.normal[2][2 * gw + 1], 200);
    EXPECT_EQ(set_.normal[2][5 * gw + 2], 0);

    // The underline images are kept whole, as read.
    for (uint32_t y = 0; y < gh; ++y)
        for (uint32_t x = 0; x < gw; ++x) {
            EXPECT_EQ(set_.underline[(y * gw + x) * 3], red_under(x, y));
            EXPECT_EQ(set_.underline_bold[(y * gw + x) * 3], red_under_bold(x, y));
        }
}

// A sheet is named after its first and last code point; the programs read
// these files.
TEST(GlyphFiles, NamesFollowTheRangesOfTheTable) {
    const std::vector<std::string> still = {
        "font/underline.bmp",         "font/underline-bold.bmp",
        "font/unicode-32-126.bmp",    "font/unicode-32-126-bold.bmp",
        "font/unicode-161-255.bmp",   "font/unicode-161-255-bold.bmp",
        "font/unicode-2404-2417.bmp", "font/unicode-2404-2417-bold.bmp",
        "font/unicode-2534-2554.bmp", "font/unicode-2534-2554-bold.bmp"};
    EXPECT_EQ(glyph_file_paths(still_settings.sheets), still);
    EXPECT_EQ(glyph_file_paths(frames_settings.sheets),
              std::vector<std::string>(still.begin(), still.begin() + 6));
    // A row without glyphs ends one code point before it begins.
    EXPECT_EQ(sheet_e, "font/unicode-50-49.bmp");
}

TEST_F(GlyphFolder, BothProgramTablesGiveTheirGlyphCounts) {
    struct Case {
        const GlyphSheetTable* table;
        size_t glyphs;
    };
    for (const Case& k : {Case{&frames_settings.sheets, 190}, Case{&still_settings.sheets, 225}}) {
        ASSERT_TRUE(fixtures::write_test_font(".", gw, gh, *k.table, 7));
        ASSERT_TRUE(load(*k.table)) << printed_;
        ASSERT_EQ(set_.normal.size(), k.glyphs);
        ASSERT_EQ(set_.bold.size(), k.glyphs);
        EXPECT_EQ(set_.gw, gw);
        EXPECT_EQ(set_.gh, gh);
        // Each row's first and last glyph sit where the previous rows end.
        size_t first = 0;
        for (uint32_t r = 0; r < k.table->row_count; ++r) {
            const GlyphSheetRow& row = k.table->rows[r];
            for (int weight = 0; weight < 2; ++weight) {
                const std::string path = glyph_sheet_path(row, weight != 0);
                uint32_t w = 0, h = 0;
                std::unique_ptr<uint8_t[]> sheet(load_bmp(path.c_str(), &w, &h));
                ASSERT_TRUE(sheet) << path;
                const RedFn red = [&](uint32_t x, uint32_t y) { return sheet[(size_t(y) * w + x) * 3]; };
                const std::vector<GlyphMask>& list = weight ? set_.bold : set_.normal;
                expect_mask(list[first], 0, red, path.c_str());
                expect_mask(list[first + row.count - 1], row.count - 1, red, path.c_str());
            }
            first += row.count;
        }
        EXPECT_EQ(first, k.glyphs);
    }
    EXPECT_EQ(frames_settings.sheets.rows[1].count, 95u);  // glyph 95 opens the second row
}

TEST_F(GlyphFolder, StopsAtTheFirstUnreadableFile) {
    // File k missing or too short to be a bitmap, and every later file gone
    // too: only the reader's line for file k may appear.
    const size_t n = small_files.size();
    ASSERT_EQ(n, 8u);
    for (size_t k = 0; k < n; ++k)
        for (bool garbage : {false, true}) {
            SCOPED_TRACE(small_files[k] + (garbage ? " (garbage)" : " (missing)"));
            write_small_set();
            for (size_t j = k; j < n; ++j) ASSERT_EQ(unlink(small_files[j].c_str()), 0);
            if (garbage) fixtures::write_file(small_files[k], {'B', 'M', 1, 2, 3});
            EXPECT_FALSE(load(small_table));
            EXPECT_EQ(std::count(printed_.begin(), printed_.end(), '\n'), 1) << printed_;
            EXPECT_NE(printed_.find(small_files[k]), std::string::npos) << printed_;
            expect_empty_set();
        }
}

TEST_F(GlyphFolder, RefusesFilesThatDisagreeInSize) {
    struct Case {
        std::string file;  // rewritten with the given size
        uint32_t w, h;
        std::string named;  // the file the refusal names
        std::string also = "";  // rewritten with the same size too
    };
    const std::string underline = underline_path, underline_bold = underline_bold_path;
    const Case cases[] = {
        {underline, 5, 8, underline},
        {underline, 4, 7, underline},
        {underline, 0, 0, underline},
        // gw and gh are the bold underline image's: the normal one is then off.
        {underline_bold, 5, 8, underline},
        {underline_bold, 4, 9, underline},
        {underline_bold, 0, 8, underline_bold},
        {underline_bold, 4, 0, underline_bold},
        {sheet_a, 11, 7, sheet_a},
        {sheet_a, 11, 9, sheet_a},
        {sheet_a_bold, 11, 9, sheet_a_bold},
        {sheet_c_bold, 4, 7, sheet_c_bold},
        {sheet_e, 1, 9, sheet_e},
        // Narrower than count x gw.
        {sheet_a, 7, 8, sheet_a},
        {sheet_c, 3, 8, sheet_c},
        {sheet_c_bold, 3, 8, sheet_c_bold},
        // The two sheets of a row differ in width.
        {sheet_a, 12, 8, sheet_a},
        {sheet_a_bold, 12, 8, sheet_a},
        {sheet_e_bold, 2, 8, sheet_e},
        // Empty pictures, also in the row without glyphs.
        {sheet_c, 0, 8, sheet_c},
        {sheet_e, 0, 8, sheet_e},
        {sheet_e_bold, 1, 0, sheet_e_bold},
        {sheet_e, 0, 8, sheet_e, sheet_e_bold},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.file + " " + std::to_string(k.w) + " x " + std::to_string(k.h));
        write_small_set();
        const RedFn red = [](uint32_t x, uint32_t y) { return uint8_t(x + y); };
        write_picture(k.file, k.w, k.h, red);
        if (!k.also.empty()) write_picture(k.also, k.w, k.h, red);
        EXPECT_FALSE(load(small_table));
        EXPECT_EQ(printed_.rfind("Glyph file " + k.named + " ", 0), 0u) << printed_;
        EXPECT_EQ(std::count(printed_.begin(), printed_.end(), '\n'), 1) << printed_;
        expect_empty_set();
    }
}

}  // namespace
