// textart-still run as a program in a temporary folder with a small glyph set:
// its console bytes, result.bmp, the refusals and odd pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cells/convert.h"
#include "cells/glyph_set.h"
#include "cells/program.h"
#include "image/bmp.h"
#include "still/ansi_text.h"
#include "tests/fixtures.h"

namespace {

using Bytes = std::vector<uint8_t>;

const ProgramSettings& program = still_settings;
// The glyph size of most runs: small cells keep the exhaustive search quick.
constexpr uint32_t kGw = 2, kGh = 4;

// The threads value is passed on as given. Only the thread count test sets it, to 1 and 5.
fixtures::RunResult run_still(const fixtures::TempDir& dir, int threads = 0) {
    return fixtures::run_program(TEXTART_STILL_BIN, dir.path(), threads);
}

// The thread line as it reads once the count is normalised to #. The full expected console is
// built on it, and the refusal and suite tests cut it off before they look at what follows.
const std::string kHeader = "Using # threads\n\n";

struct Picture {
    uint32_t w = 0, h = 0;
    Bytes rgb;
};

Picture random_picture(uint32_t w, uint32_t h, uint32_t seed) {
    return {w, h, fixtures::random_rgb(w, h, seed)};
}

// A folder with the glyph files and example.bmp.
void prepare(const fixtures::TempDir& dir, const Picture& pic, uint32_t gw = kGw,
             uint32_t gh = kGh) {
    // A fatal assertion leaves only the function it stands in, and that function must return void.
    // After a failure here the caller goes on with the failure recorded.
    ASSERT_TRUE(fixtures::write_test_font(dir.path(), gw, gh, program.sheets));
    ASSERT_TRUE(save_bmp(pic.rgb.data(), dir.file("example.bmp").c_str(), pic.w, pic.h));
}

// If the conversion gives no picture, only the defaults come back: an empty console, no bitmap
// bytes and 0 rows.
struct Expected {
    std::string console;  // normalised
    Bytes result_bmp;
    uint32_t rows = 0;
};

// What a run in `dir` has to print and write: the glyph set loaded there and
// the picture put through the programs' conversion path in this process.
Expected expected_run(const fixtures::TempDir& dir, const Picture& pic) {
    Expected e;
    // The glyph file names and expected.bmp below are relative, so they need dir as the working
    // folder for the rest of this function.
    fixtures::InFolder in(dir.path());
    GlyphSet set;
    GridSize size;
    CellGrid grid;
    Drawing drawing;
    // The objects the lambda fills are declared outside it, because they are read after the
    // capture ends. An early return leaves drawing.rgb null, and the check below then shows the
    // captured text as the reason.
    const std::string out = fixtures::stdout_of([&] {
        if (!load_glyph_set(set, program.sheets)) return;
        // The two checks have opposite senses: load_glyph_set returns true on success, while a
        // true result from size_grid means the picture was refused.
        if (size_grid(program, set.gw, set.gh, pic.w, pic.h, size)) return;
        drawing = convert_picture(program, set, fixtures::new_copy(pic.rgb), pic.w, pic.h, size,
                                  grid, write_ansi_text);
    });
    EXPECT_TRUE(drawing.rgb) << out;
    if (!drawing.rgb) return e;
    EXPECT_TRUE(save_bmp(drawing.rgb.get(), "expected.bmp", drawing.width, drawing.height));
    // The picture goes through save_bmp and back, so a test can compare whole files, header and
    // padding included.
    e.result_bmp = fixtures::read_file("expected.bmp");
    // Removed again so that the program finds only the prepared files in the folder.
    std::remove("expected.bmp");
    e.rows = size.rows;
    e.console = kHeader + out + "\nTime taken: # seconds\n";
    return e;
}

// Reads a little-endian value: the bytes 90 01 00 00 (hex) give 0x190 = 400. Each byte is widened
// to unsigned before its shift, so a top byte of 0x80 or more does not run into a sign bit. The
// caller makes sure that at + 3 lies inside b.
uint32_t field32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

// ---------------------------------------------------------------------------
// Whole runs

struct RunCase {
    const char* what;
    uint32_t pw, ph;
    // Cell rows, set by hand. A part of a row counts as a whole one: 200 x 5 becomes 10 pixels
    // high at width 400, 10 / 4 = 2.5, so 3 rows and a height of 12.
    uint32_t rows;
    // Width alone does not decide the wording: 401 x 3 to 400 x 4 counts as scaling up.
    const char* scaling_line;
};

// With 2 x 4 glyphs the grid is 400 pixels wide.
const RunCase kRuns[] = {
    {"narrower and lower", 100, 2, 2, "Scaling up from 100 x 2 to 400 x 8"},
    {"grid size", 400, 8, 2, "Image size is 400 x 8"},
    {"wider and higher", 800, 16, 2, "Scaling down from 800 x 16 to 400 x 8"},
    {"as wide, height not a whole number of cell rows", 400, 7, 2,
     "Scaling up from 400 x 7 to 400 x 8"},
    {"one pixel wider, lower than a cell row", 401, 3, 1, "Scaling up from 401 x 3 to 400 x 4"},
    {"three rows", 200, 5, 3, "Scaling up from 200 x 5 to 400 x 12"},
    {"height 0", 64, 0, 0, "Scaling up from 64 x 0 to 400 x 0"},
};

TEST(StillRun, ConsoleAndResultMatchTheCellsOfTheGrid) {
    for (const RunCase& c : kRuns) {
        SCOPED_TRACE(c.what);
        fixtures::TempDir dir("textart-still");
        // The seed formula gives each case in the table a different seed, for example 702 for 100
        // x 2.
        const Picture pic = random_picture(c.pw, c.ph, c.pw * 7 + c.ph);
        prepare(dir, pic);
        const Expected want = expected_run(dir, pic);
        // The expectation comes from the same conversion code as the program, so a change in that
        // code would alter both sides alike. The row count and scaling line from the table are the
        // independent check.
        EXPECT_EQ(want.rows, c.rows);
        // The newline in front and the line after it make this match a complete line in its place,
        // not part of a longer one.
        EXPECT_NE(want.console.find(std::string("\n") + c.scaling_line +
                                    "\nCreating the result image...\n"),
                  std::string::npos)
            << want.console;

        const fixtures::RunResult run = run_still(dir);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(fixtures::normalised_console(run.out), want.console);
        const Bytes result = fixtures::read_file(dir.file("result.bmp"));
        EXPECT_EQ(result, want.result_bmp);
        // Guards the reads at offsets 18 and 22, the width and height fields of the bitmap header.
        ASSERT_GE(result.size(), 54u);
        EXPECT_EQ(field32(result, 18), program.columns * kGw);
        EXPECT_EQ(field32(result, 22), c.rows * kGh);
        // No cell rows: the bitmap is its header alone.
        if (c.rows == 0) {
            EXPECT_EQ(result.size(), 54u);
        }
    }
}

TEST(StillRun, ThreadCountChangesNothingButTheThreadLine) {
    fixtures::TempDir dir("textart-still");
    prepare(dir, random_picture(150, 4, 5));
    const fixtures::RunResult one = run_still(dir, 1);
    // Read before the second run, which writes to the same file name.
    const Bytes one_result = fixtures::read_file(dir.file("result.bmp"));
    const fixtures::RunResult many = run_still(dir, 5);
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(many.status, 0);
    // 17 is the length of the compared text with both newlines. The raw output is used here, since
    // normalising hides the count.
    EXPECT_EQ(one.out.compare(0, 17, "Using 1 threads\n\n"), 0) << one.out.substr(0, 40);
    EXPECT_EQ(many.out.compare(0, 17, "Using 5 threads\n\n"), 0) << many.out.substr(0, 40);
    EXPECT_EQ(fixtures::normalised_console(one.out), fixtures::normalised_console(many.out));
    EXPECT_EQ(one_result, fixtures::read_file(dir.file("result.bmp")));
    // Two empty reads would also compare equal, so this makes sure there was a result.
    EXPECT_FALSE(one_result.empty());
}

TEST(StillRun, UnwritableResultStillEndsWithStatusZero) {
    fixtures::TempDir dir("textart-still");
    const Picture pic = random_picture(64, 0, 1);
    prepare(dir, pic);
    // A folder that already has the result's name keeps the program from creating the file.
    // expected_run is not affected, as it saves under another name.
    fixtures::make_dir(dir.file("result.bmp"));
    const Expected want = expected_run(dir, pic);
    const fixtures::RunResult run = run_still(dir);
    EXPECT_EQ(run.status, 0);
    // The expected console is that of a successful run, so the failed save must add no text.
    EXPECT_EQ(fixtures::normalised_console(run.out), want.console);
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("result.bmp")));
}

// ---------------------------------------------------------------------------
// Refusals: one line after the thread line, nothing converted, status 1.

// A 24-bit bitmap header of w x h with no pixel bytes.
Bytes empty_bitmap(uint32_t w, uint32_t h) {
    // Fields not set below stay 0, among them the file size and the compression. The pixel offset
    // is 54, the 14-byte file header plus the 40-byte info header.
    Bytes b(54, 0);
    b[0] = 'B';
    b[1] = 'M';
    b[10] = 54;
    b[14] = 40;
    for (int i = 0; i < 4; ++i) {
        // Lowest byte first, the reverse of field32: 0x80000000 is stored as 00 00 00 80.
        b[18 + i] = uint8_t(w >> (8 * i));
        b[22 + i] = uint8_t(h >> (8 * i));
    }
    b[26] = 1;
    b[28] = 24;
    return b;
}

// The glyph files that the refusals spoil.
const GlyphSheetRow& kThirdRow = program.sheets.rows[2];
// Found through row_count, so the case still aims at the last row if the table grows.
const GlyphSheetRow& kLastRow = program.sheets.rows[program.sheets.row_count - 1];

struct RefusalCase {
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    const char* what;
    // Changes the prepared folder (a 2 x 4 glyph set and a 100 x 2 picture).
    void (*spoil)(const fixtures::TempDir& dir);
    // Held without its newline, which the test adds. It is a std::string because some lines are
    // put together from glyph file paths.
    std::string line;  // "" where only the count of lines is checked
};

const RefusalCase kRefusals[] = {
    {"no example.bmp", [](const fixtures::TempDir& d) { std::remove(d.file("example.bmp").c_str()); },
     "Couldn't load texture from example.bmp"},
    {"no normal underline image",
     [](const fixtures::TempDir& d) { std::remove(d.file(underline_path).c_str()); },
     std::string("Couldn't load texture from ") + underline_path},
    {"no bold sheet of the last row",
     [](const fixtures::TempDir& d) { std::remove(d.file(glyph_sheet_path(kLastRow, true)).c_str()); },
     "Couldn't load texture from " + glyph_sheet_path(kLastRow, true)},
    {"width 0",
     [](const fixtures::TempDir& d) { fixtures::write_file(d.file("example.bmp"), empty_bitmap(0, 5)); },
     "Picture example.bmp has a width of 0: nothing to convert"},
    {"row count beyond 32 bits",
     [](const fixtures::TempDir& d) {
         // With height 0 the header alone is a complete file, however wide the picture. The
         // expected line shows the width read as unsigned.
         fixtures::write_file(d.file("example.bmp"), empty_bitmap(0x80000000u, 0));
     },
     "Picture example.bmp (2147483648 x 0) is too large: its row count does not fit in 32 bits"},
    {"picture at grid size beyond 32 bits",
     [](const fixtures::TempDir& d) {
         // At 400 pixels wide the picture would be 9000 x 400 = 3,600,000 high and need 400 x
         // 3,600,000 x 3 = 4,320,000,000 bytes, just over the 4,294,967,296 of 4 GiB. The source
         // file itself stays small.
         const Bytes rgb(3 * 9000, 128);
         save_bmp(rgb.data(), d.file("example.bmp").c_str(), 1, 9000);
     },
     "Picture example.bmp (1 x 9000) is too large: its picture at grid size needs 4 GiB or more"},
    {"bold underline image of height 0",
     [](const fixtures::TempDir& d) {
         fixtures::write_file(d.file(underline_bold_path), empty_bitmap(kGw, 0));
     },
     ""},
    {"sheet lower than the underline images",
     [](const fixtures::TempDir& d) {
         // The width is right for the row's glyph count, so the height, 3 instead of 4, is the
         // only mismatch.
         const uint32_t w = kThirdRow.count * kGw, h = kGh - 1;
         const Bytes rgb(3 * w * h, 0);
         save_bmp(rgb.data(), d.file(glyph_sheet_path(kThirdRow, false)).c_str(), w, h);
     },
     ""},
};

TEST(StillRun, RefusedInputEndsAfterOneLineWithStatusOne) {
    for (const RefusalCase& c : kRefusals) {
        SCOPED_TRACE(c.what);
        fixtures::TempDir dir("textart-still");
        prepare(dir, random_picture(100, 2, 3));
        c.spoil(dir);
        const fixtures::RunResult run = run_still(dir);
        EXPECT_EQ(run.status, 1);
        const std::string out = fixtures::normalised_console(run.out);
        // Fatal, because substr below throws if the output is shorter than the header.
        ASSERT_EQ(out.compare(0, kHeader.size(), kHeader), 0) << out;
        const std::string rest = out.substr(kHeader.size());
        // Exactly one line, from the reader, the loader or the grid sizing.
        EXPECT_EQ(rest.find('\n'), rest.size() - 1) << rest;
        if (!c.line.empty()) {
            EXPECT_EQ(rest, c.line + "\n");
        }
        // prepare writes no result.bmp, so one found here would come from the refused run.
        EXPECT_FALSE(fixtures::file_exists(dir.file("result.bmp")));
    }
}

// ---------------------------------------------------------------------------
// Every bitmap of the suite as the picture: converted, or refused with one line.

TEST(StillRun, EverySuiteBitmapIsConvertedOrRefusedCleanly) {
    const std::string suites = fixtures::suites_dir();
    if (suites.empty()) GTEST_SKIP() << "the image suites are not installed";
    // Glyphs one pixel wide keep the grid small: these pictures, about twice
    // as wide as high, take two cell rows of 200 x 64 pixels.
    fixtures::TempDir dir("textart-still-suite");
    // A picture twice as wide as high becomes 200 x 100, and 100 / 64 rounds up to two rows.
    ASSERT_TRUE(fixtures::write_test_font(dir.path(), 1, 64, program.sheets));
    int files = 0, converted = 0;
    for (const char* group : {"g", "q", "b", "x"}) {
        const std::string folder = suites + "/bmpsuite/" + group;
        if (!fixtures::file_exists(folder)) continue;
        std::vector<std::string> paths;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().extension() == ".bmp") paths.push_back(entry.path().string());
        // Directory order is unspecified; sorting gives the same sequence on each run.
        std::sort(paths.begin(), paths.end());
        for (const std::string& path : paths) {
            SCOPED_TRACE(path);
            ++files;
            fixtures::write_file(dir.file("example.bmp"), fixtures::read_file(path));
            // The folder is shared by all pictures, so a result left by an earlier one would spoil
            // the file checks below.
            std::remove(dir.file("result.bmp").c_str());
            const fixtures::RunResult run = run_still(dir);
            const std::string out = fixtures::normalised_console(run.out);
            ASSERT_EQ(out.compare(0, kHeader.size(), kHeader), 0) << out;
            if (run.status == 0) {
                ++converted;
                // The colour reset must come directly before the time line, so the cell text ends
                // with the terminal's colours restored.
                EXPECT_NE(out.find("\x1b[0m\nTime taken: # seconds\n"), std::string::npos);
                EXPECT_TRUE(fixtures::file_exists(dir.file("result.bmp")));
            } else {
                EXPECT_EQ(run.status, 1);
                const std::string rest = out.substr(kHeader.size());
                EXPECT_EQ(rest.find('\n'), rest.size() - 1) << rest;
                EXPECT_FALSE(fixtures::file_exists(dir.file("result.bmp")));
            }
        }
    }
    // Without these two checks the test would pass if no group folder was found or if every
    // picture was refused.
    EXPECT_GT(files, 0);
    EXPECT_GT(converted, 0);
}

}  // namespace
