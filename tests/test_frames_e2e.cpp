// textart-frames run in a temporary folder with a small glyph set and small
// frames: its console bytes, its exit status and the files it writes, checked
// against the same library calls made here in the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cells/convert.h"
#include "cells/glyph_set.h"
#include "cells/match.h"
#include "cells/program.h"
#include "cells/render.h"
#include "image/png_io.h"
#include "tests/fixtures.h"
#include "tests/png_fixtures.h"

namespace {

using Bytes = std::vector<uint8_t>;
const ProgramSettings& program = frames_settings;

std::string number_text(uint32_t n) {
    char text[16];
    std::snprintf(text, sizeof text, "%05u", n);
    return text;
}

std::string missing_line(const std::string& path) {
    return "Couldn't load texture from " + path + "\n";
}

std::string input_path(uint32_t n) { return "inputs/" + number_text(n) + ".png"; }

// The progress texts of a frame of `rows` cell rows and its frame line.
std::string frame_text(uint32_t number, uint32_t rows) {
    std::string s;
    for (uint32_t r = 1; r <= rows; ++r) s += std::to_string(r) + " / " + std::to_string(rows) + "\r";
    return s + std::to_string(number) + " - #\n";
}

const std::string kGridLine = "DEBUG: Initializing previous result\n";
const std::string kEnd = "\nTime taken: # seconds\n";

// The PNG file of a frame whose samples are given as load_png delivers them:
// bottom row first, 16-bit samples most significant byte first. For colour
// type 3 `palette` holds the RGB entries and `trns` their alpha values, if any.
Bytes png_file(uint32_t w, uint32_t h, int color_type, int bit_depth, const Bytes& samples,
               const Bytes& palette = {}, const Bytes& trns = {}) {
    fixtures::PngPicture p;
    p.w = w;
    p.h = h;
    p.color_type = color_type;
    p.bit_depth = bit_depth;
    const size_t n = size_t(w) * p.file_channels(), bytes = size_t(bit_depth) / 8;
    for (uint32_t y = 0; y < h; ++y)  // file row y is buffer row h - 1 - y
        for (size_t i = 0; i < n; ++i) {
            const uint8_t* s = &samples[((h - 1 - y) * n + i) * bytes];
            p.samples.push_back(bytes == 2 ? uint16_t(s[0] << 8 | s[1]) : s[0]);
        }
    for (size_t i = 0; i + 2 < palette.size(); i += 3)
        p.palette.push_back(png_color{palette[i], palette[i + 1], palette[i + 2]});
    p.palette_alpha = trns;
    return fixtures::encode_png(p);
}

bool write_rgb_frame(const std::string& path, const Bytes& rgb, uint32_t w, uint32_t h) {
    return save_png(rgb.data(), path.c_str(), w, h) == 1;
}

// A work folder: font/ with a test glyph set of gw x gh, inputs/ and, unless
// asked otherwise, results/. `set` is the same glyph set loaded here.
class Workdir {
public:
    explicit Workdir(uint32_t gw = 4, uint32_t gh = 8, bool with_results = true) {
        EXPECT_TRUE(fixtures::write_test_font(dir_.path(), gw, gh, program.sheets));
        fixtures::make_dir(dir_.file("inputs"));
        if (with_results) fixtures::make_dir(dir_.file("results"));
        fixtures::InFolder in(dir_.path());
        ranges_ = fixtures::stdout_of([&] { loaded_ = load_glyph_set(set, program.sheets); });
        EXPECT_TRUE(loaded_) << ranges_;
    }

    std::string file(const std::string& name) const { return dir_.file(name); }
    std::string input(uint32_t n) const { return dir_.file(input_path(n)); }
    std::string result(uint32_t n) const { return dir_.file("results/" + number_text(n) + ".png"); }

    // The thread line, the empty line and the range lines.
    std::string header() const { return "Using # threads\n\n" + ranges_; }

    fixtures::RunResult run(int threads = 0) const {
        return fixtures::run_program(TEXTART_FRAMES_BIN, dir_.path(), threads);
    }

    GlyphSet set;

private:
    fixtures::TempDir dir_{"textart-frames-e2e"};
    std::string ranges_;
    bool loaded_ = false;
};

// The conversion of one frame done here through the programs' conversion
// path, `grid` being the seeds and getting the choices. Returns the drawing
// (its height in *th).
Bytes convert_here(const GlyphSet& set, CellGrid& grid, const Bytes& rgb, uint32_t fw,
                   uint32_t fh, uint32_t* th_out = nullptr) {
    GridSize size;
    EXPECT_EQ(size_grid(program, set.gw, set.gh, fw, fh, size), nullptr);
    Drawing d;
    fixtures::stdout_of([&] { d = convert_picture(program, set, fixtures::new_copy(rgb), fw, fh, size, grid); });
    if (th_out) *th_out = d.height;
    return Bytes(d.rgb.get(), d.rgb.get() + size_t(d.width) * d.height * 3);
}

// Expects results/NNNNN.png to be an 8-bit RGB picture of tw x th holding `drawing`.
void expect_result(const Workdir& w, uint32_t n, const Bytes& drawing, uint32_t th) {
    fixtures::ReadResult d;
    fixtures::read_png(d, w.result(n));
    ASSERT_TRUE(d.pixels) << "frame " << n << ": " << d.out;
    EXPECT_EQ(d.w, program.columns * w.set.gw) << "frame " << n;
    EXPECT_EQ(d.h, th) << "frame " << n;
    EXPECT_EQ(d.channels, 3u) << "frame " << n;
    EXPECT_EQ(d.bits, 8u) << "frame " << n;
    EXPECT_TRUE(d.bytes() == drawing) << "frame " << n << ": the drawing differs";
}

// ---------------------------------------------------------------------------
// Which frames are read, which are converted, and what is printed.

// A frame that cannot be read: missing, not a PNG, or cut off in its image
// data. At frame 0 it is skipped; at a later frame it ends the run, and the
// frames after it are never read.
TEST(FramesRun, FrameZeroIsSkippedAndALaterUnreadableFrameEndsTheRun) {
    const Bytes good = fixtures::random_rgb(240, 2, 7);
    struct Kind {
        const char* name;
        std::string line;  // the reader's line; an empty line stands for "the path is missing"
    };
    const Kind kinds[] = {{"missing", ""},
                          {"not a PNG", "Not a valid PNG!\n"},
                          {"cut off", "An error occured while reading the PNG file\n"}};
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        Workdir w;
        ASSERT_TRUE(write_rgb_frame(w.input(1), good, 240, 2));
        ASSERT_TRUE(write_rgb_frame(w.input(3), good, 240, 2));
        std::string bad_line[4];
        for (uint32_t n : {0u, 2u}) {
            if (kind.line.empty()) {
                bad_line[n] = missing_line(input_path(n));
                continue;
            }
            bad_line[n] = kind.line;
            if (kind.line == "Not a valid PNG!\n") {
                fixtures::write_file(w.input(n), Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0});
            } else {
                Bytes whole = fixtures::read_file(w.input(1));
                whole.resize(whole.size() / 2);
                fixtures::write_file(w.input(n), whole);
            }
        }

        fixtures::RunResult r = w.run();
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(fixtures::normalised_console(r.out), w.header() + bad_line[0] + kGridLine + frame_text(1, 1) +
                                         bad_line[2] + kEnd);
        EXPECT_FALSE(fixtures::file_exists(w.result(0)));
        EXPECT_FALSE(fixtures::file_exists(w.result(2)));
        EXPECT_FALSE(fixtures::file_exists(w.result(3)));

        CellGrid grid;
        uint32_t th = 0;
        Bytes drawing = convert_here(w.set, grid, good, 240, 2, &th);
        expect_result(w, 1, drawing, th);
    }
}

TEST(FramesRun, FramesZeroAndOneMissingEndTheRunWithNothingWritten) {
    Workdir w;
    ASSERT_TRUE(write_rgb_frame(w.input(2), fixtures::random_rgb(240, 2, 3), 240, 2));
    fixtures::RunResult r = w.run();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(fixtures::normalised_console(r.out),
              w.header() + missing_line(input_path(0)) + missing_line(input_path(1)) + kEnd);
    EXPECT_TRUE(std::filesystem::is_empty(w.file("results")));
}

// Frames 0 and 1, then a gap: the run converts the two and ends at frame 2.
// Without results/ every frame is converted and reported all the same, and
// the folder is not created.
TEST(FramesRun, MissingResultsFolderIsNotCreated) {
    Workdir w(4, 8, false);
    ASSERT_TRUE(write_rgb_frame(w.input(0), fixtures::random_rgb(240, 2, 1), 240, 2));
    ASSERT_TRUE(write_rgb_frame(w.input(1), fixtures::random_rgb(240, 2, 2), 240, 2));
    ASSERT_TRUE(write_rgb_frame(w.input(3), fixtures::random_rgb(240, 2, 3), 240, 2));
    fixtures::RunResult r = w.run();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(fixtures::normalised_console(r.out), w.header() + kGridLine + frame_text(0, 1) + frame_text(1, 1) +
                                     missing_line(input_path(2)) + kEnd);
    EXPECT_FALSE(fixtures::file_exists(w.file("results")));
}

TEST(FramesRun, MissingGlyphFileEndsTheRunWithStatusOne) {
    Workdir w;
    ASSERT_TRUE(write_rgb_frame(w.input(0), fixtures::random_rgb(240, 2, 1), 240, 2));
    const std::string last_sheet =
        glyph_sheet_path(program.sheets.rows[program.sheets.row_count - 1], true);
    std::filesystem::remove(w.file(last_sheet));
    fixtures::RunResult r = w.run();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(fixtures::normalised_console(r.out),
              "Using # threads\n\n" + missing_line(last_sheet));
    EXPECT_TRUE(std::filesystem::is_empty(w.file("results")));
}

// A frame whose grid would need buffers of 4 GiB or more gets one line and is
// treated as unreadable: skipped at frame 0, the end of the run later. With
// 4 x 8 glyphs a frame of 1 x 2000 pixels would have 240000 cell rows.
TEST(FramesRun, FrameTooLargeForTheGridIsRefusedLikeAnUnreadableOne) {
    Workdir w;
    const Bytes tall = fixtures::random_rgb(1, 2000, 5);
    ASSERT_TRUE(write_rgb_frame(w.input(0), tall, 1, 2000));
    ASSERT_TRUE(write_rgb_frame(w.input(1), fixtures::random_rgb(240, 2, 6), 240, 2));
    ASSERT_TRUE(write_rgb_frame(w.input(2), tall, 1, 2000));
    ASSERT_TRUE(write_rgb_frame(w.input(3), fixtures::random_rgb(240, 2, 6), 240, 2));
    const std::string too_large =
        " (1 x 2000) is too large: its picture at grid size needs 4 GiB or more\n";
    fixtures::RunResult r = w.run();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(fixtures::normalised_console(r.out), w.header() + "Frame inputs/00000.png" + too_large + kGridLine +
                                     frame_text(1, 1) + "Frame inputs/00002.png" + too_large +
                                     kEnd);
    EXPECT_FALSE(fixtures::file_exists(w.result(0)));
    EXPECT_TRUE(fixtures::file_exists(w.result(1)));
    EXPECT_FALSE(fixtures::file_exists(w.result(2)));
}


// ---------------------------------------------------------------------------
// What is converted: the drawings against the library calls made here.

// Every frame is matched from the choices of the frame before: a repeated
// frame (whose drawing need not repeat exactly, since the budget can accept a
// variant with the partial sum of the pixels it did not skip) and a frame
// whose cells all change. The last one is black: a search from the all-zero
// choice would keep every cell black on black, while the seeded search keeps
// each seed until a candidate beats it, and none scores 0.
TEST(FramesConvert, EveryCellStartsFromItsPreviousChoice) {
    Workdir w;
    const Bytes first = fixtures::random_rgb(240, 2, 11);
    const Bytes black(240 * 2 * 3, 0);
    ASSERT_TRUE(write_rgb_frame(w.input(0), first, 240, 2));
    ASSERT_TRUE(write_rgb_frame(w.input(1), first, 240, 2));
    ASSERT_TRUE(write_rgb_frame(w.input(2), black, 240, 2));
    fixtures::RunResult r = w.run(1);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(fixtures::normalised_console(r.out), w.header() + kGridLine + frame_text(0, 1) + frame_text(1, 1) +
                                     frame_text(2, 1) + missing_line(input_path(3)) + kEnd);

    CellGrid grid;
    uint32_t th = 0;
    const Bytes drawing0 = convert_here(w.set, grid, first, 240, 2, &th);
    expect_result(w, 0, drawing0, th);
    const Bytes drawing1 = convert_here(w.set, grid, first, 240, 2, &th);
    expect_result(w, 1, drawing1, th);
    const Bytes drawing2 = convert_here(w.set, grid, black, 240, 2, &th);
    expect_result(w, 2, drawing2, th);
    EXPECT_NE(drawing2, Bytes(drawing2.size(), 0));
}

// The first frame sizes the CellGrid (one cell row); a later frame with two
// rows adds a row of all-zero choices, a later one with one row matches and
// draws only the first row, and the second row keeps its choices for the
// frame after.
TEST(FramesConvert, LaterFramesWithMoreOrFewerRows) {
    Workdir w;
    const struct {
        uint32_t fw, fh;
    } sizes[] = {{240, 2}, {120, 2}, {240, 2}, {120, 2}};
    std::vector<Bytes> frames;
    for (uint32_t n = 0; n < 4; ++n) {
        frames.push_back(fixtures::random_rgb(sizes[n].fw, sizes[n].fh, 20 + n));
        ASSERT_TRUE(write_rgb_frame(w.input(n), frames[n], sizes[n].fw, sizes[n].fh));
    }
    fixtures::RunResult r = w.run();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(fixtures::normalised_console(r.out), w.header() + kGridLine + frame_text(0, 1) + frame_text(1, 2) +
                                     frame_text(2, 1) + frame_text(3, 2) +
                                     missing_line(input_path(4)) + kEnd);
    CellGrid grid;
    for (uint32_t n = 0; n < 4; ++n) {
        uint32_t th = 0;
        const Bytes drawing = convert_here(w.set, grid, frames[n], sizes[n].fw, sizes[n].fh, &th);
        expect_result(w, n, drawing, th);
    }
}

// A frame that already measures 960 x 8 (one cell row of 4 x 8 glyphs) is
// matched as it is: the drawing equals the one matched straight from the
// frame's own pixels.
TEST(FramesConvert, FrameAtGridSizeIsNotResampled) {
    Workdir w;
    const Bytes frame = fixtures::random_rgb(960, 8, 31);
    ASSERT_TRUE(write_rgb_frame(w.input(0), frame, 960, 8));
    fixtures::RunResult r = w.run();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(fixtures::normalised_console(r.out), w.header() + kGridLine + frame_text(0, 1) +
                                     missing_line(input_path(1)) + kEnd);

    CellGrid grid(program.columns, CellChoice{});
    fixtures::stdout_of([&] { match_grid_rows(program, w.set, frame.data(), 1, grid.data()); });
    Bytes drawing(960 * 8 * 3);
    render_cells(w.set, grid.data(), 1, program.columns, 960, drawing.data());
    expect_result(w, 0, drawing, 8);
}

// 960 x 540 with 4 x 8 glyphs: 68 cell rows, a grid of 960 x 544 pixels, so
// the frame is scaled up. The picture is black but for a band at the top and
// a block in the middle, which keeps the matching short: a black cell keeps
// its all-zero choice at once.
TEST(FramesConvert, Frame960x540ScalesUpTo68Rows) {
    Workdir w;
    Bytes frame(960 * 540 * 3, 0);
    const Bytes noise = fixtures::random_rgb(960, 540, 41);
    for (uint32_t y = 0; y < 540; ++y)
        for (uint32_t x = 0; x < 960; ++x) {
            const bool band = y >= 530;
            const bool block = y >= 250 && y < 290 && x >= 400 && x < 440;
            if (band || block)
                for (int c = 0; c < 3; ++c) frame[3 * (y * 960 + x) + c] = noise[3 * (y * 960 + x) + c];
        }
    ASSERT_TRUE(write_rgb_frame(w.input(0), frame, 960, 540));
    fixtures::RunResult r = w.run();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(fixtures::normalised_console(r.out), w.header() + kGridLine + frame_text(0, 68) +
                                     missing_line(input_path(1)) + kEnd);
    CellGrid grid;
    uint32_t th = 0;
    const Bytes drawing = convert_here(w.set, grid, frame, 960, 540, &th);
    EXPECT_EQ(th, 544u);
    expect_result(w, 0, drawing, th);
}

// Frames that are not 8-bit RGB: the channel warning for every channel count
// other than 3, and the picture brought to 8-bit RGB (the high byte of a
// 16-bit sample, grey copied to red, green and blue, alpha dropped). Each
// encoding, as frame 0 of its own run, must give the drawing of its picture
// as 8-bit RGB.
TEST(FramesConvert, OtherPixelFormatsAreBroughtToRgb) {
    Workdir w;
    const uint32_t fw = 240, fh = 2, count = fw * fh;
    const Bytes colour = fixtures::random_rgb(fw, fh, 51);
    const Bytes grey = fixtures::random_bytes(count, 52);
    const Bytes junk = fixtures::random_bytes(count * 8, 53);  // low bytes and alpha
    Bytes grey_rgb, rgb16, rgba8, rgba16, grey16, grey_alpha8, grey_alpha16;
    for (uint32_t i = 0; i < count; ++i) {
        for (int c = 0; c < 3; ++c) {
            grey_rgb.push_back(grey[i]);
            rgb16.insert(rgb16.end(), {colour[3 * i + c], junk[8 * i + c]});
            rgba8.push_back(colour[3 * i + c]);
            rgba16.insert(rgba16.end(), {colour[3 * i + c], junk[8 * i + c]});
        }
        rgba8.push_back(junk[8 * i + 3]);
        rgba16.insert(rgba16.end(), {junk[8 * i + 4], junk[8 * i + 5]});
        grey16.insert(grey16.end(), {grey[i], junk[8 * i + 6]});
        grey_alpha8.insert(grey_alpha8.end(), {grey[i], junk[8 * i + 7]});
        grey_alpha16.insert(grey_alpha16.end(), {grey[i], junk[8 * i], junk[8 * i + 1], junk[8 * i + 2]});
    }
    Bytes grey_palette, alphas;
    for (int v = 0; v < 256; ++v) {
        grey_palette.insert(grey_palette.end(), {uint8_t(v), uint8_t(v), uint8_t(v)});
        alphas.push_back(uint8_t(v * 7));
    }
    CellGrid grid_colour, grid_grey;
    uint32_t th = 0;
    const Bytes colour_drawing = convert_here(w.set, grid_colour, colour, fw, fh, &th);
    const Bytes grey_drawing = convert_here(w.set, grid_grey, grey_rgb, fw, fh);

    struct Encoding {
        const char* name;
        int color_type, bit_depth;
        const Bytes& samples;
        bool warning;
        const Bytes& drawing;
    };
    const Encoding encodings[] = {
        {"RGB 16", PNG_COLOR_TYPE_RGB, 16, rgb16, false, colour_drawing},
        {"RGBA 8", PNG_COLOR_TYPE_RGBA, 8, rgba8, true, colour_drawing},
        {"RGBA 16", PNG_COLOR_TYPE_RGBA, 16, rgba16, true, colour_drawing},
        {"grey 8", PNG_COLOR_TYPE_GRAY, 8, grey, true, grey_drawing},
        {"grey 16", PNG_COLOR_TYPE_GRAY, 16, grey16, true, grey_drawing},
        {"grey+alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, grey_alpha8, true, grey_drawing},
        {"grey+alpha 16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, grey_alpha16, true, grey_drawing},
        {"palette with tRNS", PNG_COLOR_TYPE_PALETTE, 8, grey, true, grey_drawing},
    };
    for (const Encoding& e : encodings) {
        SCOPED_TRACE(e.name);
        const bool palette = e.color_type == PNG_COLOR_TYPE_PALETTE;
        fixtures::write_file(w.input(0), png_file(fw, fh, e.color_type, e.bit_depth, e.samples,
                                                  palette ? grey_palette : Bytes(),
                                                  palette ? alphas : Bytes()));
        fixtures::RunResult r = w.run();
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(fixtures::normalised_console(r.out), w.header() + (e.warning ? "    CHANNELS IS NOT 3\n" : "") +
                                         kGridLine + frame_text(0, 1) +
                                         missing_line(input_path(1)) + kEnd);
        expect_result(w, 0, e.drawing, th);
        std::filesystem::remove(w.result(0));
    }
}

// ---------------------------------------------------------------------------
// The pictures of the PNG suites as frames: the program reads what it can,
// converts it, and ends normally, without a crash or a sanitizer report.
//
// Every file of the folders of damaged files (pngsuite/corrupt,
// png-extra/crashers, png-extra/badpal), and every other file that load_png
// refuses, is frame 0 of a run of its own. Of the other files that it reads,
// what the program does depends only on the size, the channel count and the
// sample depth (the reader's handling of each file is the image suites
// test's business), and converting one costs a full search of its cells: one
// file of each channel count and depth, and the smallest, the largest, the
// widest and the tallest picture, are converted, as frames of one run.
TEST(FramesRobustness, SuitePngsAsFrames) {
    const std::string suites = fixtures::suites_dir();
    if (suites.empty()) GTEST_SKIP() << "the image suites are not available";
    std::vector<std::string> files;
    for (const char* sub : {"pngsuite", "png-extra"}) {
        const std::filesystem::path root = std::filesystem::path(suites) / sub;
        if (!std::filesystem::exists(root)) continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
            if (entry.is_regular_file() && entry.path().extension() == ".png")
                files.push_back(entry.path().string());
    }
    if (files.empty()) GTEST_SKIP() << "no PNG files in " << suites;
    std::sort(files.begin(), files.end());

    auto damaged = [](const std::string& path) {
        for (const char* folder : {"/corrupt/", "/crashers/", "/badpal/"})
            if (path.find(folder) != std::string::npos) return true;
        return false;
    };
    std::vector<std::string> alone, together;
    std::set<std::pair<uint32_t, uint32_t>> layouts;
    std::string smallest, largest, widest, tallest;
    uint64_t fewest = UINT64_MAX, most = 0;
    double widest_aspect = 0, tallest_aspect = 0;
    for (const std::string& path : files) {
        if (damaged(path)) {
            alone.push_back(path);
            continue;
        }
        fixtures::ReadResult d;
        fixtures::read_png(d, path);
        if (!d.pixels) {
            alone.push_back(path);
            continue;
        }
        if (layouts.insert({d.channels, d.bits}).second) together.push_back(path);
        const uint64_t pixels = uint64_t(d.w) * d.h;
        const double aspect = double(d.w) / d.h;
        if (pixels < fewest) fewest = pixels, smallest = path;
        if (pixels > most) most = pixels, largest = path;
        if (aspect > widest_aspect) widest_aspect = aspect, widest = path;
        if (1 / aspect > tallest_aspect) tallest_aspect = 1 / aspect, tallest = path;
    }
    for (const std::string& path : {smallest, largest, widest, tallest})
        if (!path.empty() && std::find(together.begin(), together.end(), path) == together.end())
            together.push_back(path);

    // Glyphs 1 pixel wide keep the suite's small pictures to few cells.
    Workdir w(1, 40);
    auto check_run = [&](const std::string& names) {
        const fixtures::RunResult r = w.run();
        EXPECT_EQ(r.status, 0) << names << "\n" << r.out;
        EXPECT_NE(r.out.find("\nTime taken: "), std::string::npos) << names << "\n" << r.out;
    };
    for (const std::string& path : alone) {
        std::filesystem::copy_file(path, w.input(0), std::filesystem::copy_options::overwrite_existing);
        check_run(path);
    }
    std::filesystem::remove(w.input(0));
    std::string names;
    for (uint32_t n = 0; n < together.size(); ++n) {
        std::filesystem::copy_file(together[n], w.input(n));
        names += "\n  " + input_path(n) + ": " + together[n];
    }
    check_run(names);
    for (uint32_t n = 0; n < together.size(); ++n)
        EXPECT_TRUE(fixtures::file_exists(w.result(n))) << together[n];
}

}  // namespace
