/*
 * Turns photographs into grids of glyph-sized cells and, for a pan, fills in the matches that the
 * search starts from. A caller first has the sheets drawn and loaded into a GlyphSet, then passes
 * that set to still_grid or pan_grid, which decode the photo, scale it and set the search
 * parameters. The resulting Grid keeps a pointer to the set, so the set has to outlive it.
 * Failures come back as false with a reason, through an error pointer that may be null.
 */
#include "tools/real_cells.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>

#include "cells/resample.h"
#include "image/pixel_convert.h"
#include "image/png_io.h"

namespace real_cells {

namespace {

bool fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// Tests for read permission, so an unreadable file counts as absent.
bool exists(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

// The photograph as an 8-bit RGB buffer, bottom row first.
bool read_photo(const std::string& path, std::vector<uint8_t>& rgb, uint32_t& w, uint32_t& h,
                std::string* error) {
    std::ostringstream quiet;
    // What the loader prints goes into `quiet`, and from there into the error text if decoding
    // fails.
    std::streambuf* saved = std::cout.rdbuf(quiet.rdbuf());
    uint32_t channels = 0, bits = 8;
    uint8_t* pixels = load_png(path.c_str(), &w, &h, &channels, &bits);
    std::cout.rdbuf(saved);
    if (!pixels) return fail(error, "cannot read " + path + ": " + quiet.str());
    // Takes ownership before the conversion, so the pixels are freed on the failure return too.
    std::unique_ptr<uint8_t[]> owned(pixels);
    rgb.resize(size_t(w) * h * 3);
    if (!pixels_to_rgb8(pixels, size_t(w) * h, channels, bits, rgb.data()))
        return fail(error, path + " has an unsupported pixel format");
    return true;
}

// `pixels` (w x h, RGB) brought to the grid of `columns` cells.
void to_grid(const GlyphSet& set, const uint8_t* pixels, uint32_t w, uint32_t h,
             uint32_t columns, Grid& grid) {
    grid.set = &set;
    grid.columns = columns;
    grid.rows = grid_rows(columns, set.gw, set.gh, w, h);
    const uint32_t tw = columns * set.gw, th = grid.rows * set.gh;
    uint8_t* copy = new uint8_t[size_t(w) * h * 3];
    std::copy(pixels, pixels + size_t(w) * h * 3, copy);
    std::unique_ptr<uint8_t[]> scaled(resample_to_grid(copy, w, h, tw, th));
    grid.picture.assign(scaled.get(), scaled.get() + size_t(tw) * th * 3);
    // cells() multiplies columns by rows, so both must be set before this line.
    grid.start.assign(grid.cells(), CellChoice{0, 0, 0, 0, 0});
}

}  // namespace

std::string photo_path(const std::string& name) {
    return "/usr/lib/python3/dist-packages/skimage/data/" + name;
}

bool make_sheets(const std::string& tool, const std::string& dir, uint32_t gw, uint32_t gh,
                 std::string* error) {
    // This one sheet stands for the whole set, and its size is not checked: a directory should
    // serve a single gw x gh.
    if (exists(dir + "/font/unicode-2534-2554-bold.bmp")) return true;
    if (tool.empty() || !exists(tool)) return fail(error, "make-glyph-sheets is not built");
    const std::string cmd = "'" + tool + "' --width " + std::to_string(gw) + " --height " +
                            std::to_string(gh) + " '" + dir + "' >/dev/null";
    if (std::system(cmd.c_str()) != 0) return fail(error, "make-glyph-sheets failed: " + cmd);
    return true;
}

bool load_sheets(const std::string& dir, const GlyphSheetTable& table, GlyphSet& set,
                 std::string* error) {
    // The working directory belongs to the whole process, so no other thread should use relative
    // paths during the load.
    char here[4096];
    if (!getcwd(here, sizeof here) || chdir(dir.c_str()) != 0)
        return fail(error, "cannot enter " + dir);
    std::ostringstream quiet;
    std::streambuf* saved = std::cout.rdbuf(quiet.rdbuf());
    const bool ok = load_glyph_set(set, table);
    std::cout.rdbuf(saved);
    // Goes back before looking at `ok`, so that a failed load also restores the caller's
    // directory.
    if (chdir(here) != 0) return fail(error, "cannot return to " + std::string(here));
    if (!ok) return fail(error, "cannot load the glyph sheets in " + dir + ": " + quiet.str());
    return true;
}

MatchInputs Grid::inputs() const {
    return match_inputs(*set, picture.data(), columns * set->gw);
}

bool still_grid(const GlyphSet& set, const std::string& photo, Grid& grid, std::string* error) {
    std::vector<uint8_t> rgb;
    uint32_t w = 0, h = 0;
    if (!read_photo(photo, rgb, w, h, error)) return false;
    to_grid(set, rgb.data(), w, h, 200, grid);
    grid.f0 = 0.15f;
    grid.seeded = false;
    return true;
}

bool pan_grid(const GlyphSet& set, const std::string& photo, uint32_t frame,
              const std::vector<uint32_t>& seed_cells, Grid& grid, std::string* error) {
    std::vector<uint8_t> rgb;
    uint32_t w = 0, h = 0;
    if (!read_photo(photo, rgb, w, h, error)) return false;
    const uint32_t ww = w * 7 / 8, wh = ww * 9 / 16;
    if (wh == 0 || wh > h) return fail(error, photo + " is too small for the pan");
    // The window of one frame, as its own picture.
    auto window = [&](uint32_t f) {
        // For a 512 x 512 photo the window is 448 x 252 at y = 130 and moves 8 pixels per frame; x
        // stops at 64, so from frame 8 on the view stands still.
        const uint32_t x = std::min(f * (w / 64), w - ww), y = (h - wh) / 2;
        std::vector<uint8_t> out(size_t(ww) * wh * 3);
        for (uint32_t row = 0; row < wh; ++row)
            std::copy(&rgb[3 * (size_t(y + row) * w + x)], &rgb[3 * (size_t(y + row) * w + x + ww)],
                      &out[3 * size_t(row) * ww]);
        return out;
    };
    const std::vector<uint8_t> now = window(frame);
    to_grid(set, now.data(), ww, wh, 240, grid);
    grid.f0 = 0.07f;
    grid.seeded = true;
    // Frame 0 has no predecessor, so its seeds stay all zero although `seeded` is true.
    if (frame == 0) return true;

    Grid before;
    const std::vector<uint8_t> then = window(frame - 1);
    to_grid(set, then.data(), ww, wh, 240, before);
    std::vector<uint32_t> cells = seed_cells;
    if (cells.empty()) cells = sample(grid, 1);
    // Both windows have the same size, so index c means the same cell in `before` and `grid`. The
    // search reads the earlier picture but writes its choice into the start of the current one.
    const MatchInputs in = before.inputs();
#pragma omp parallel for schedule(dynamic, 1)
    // Iterations share no output as long as `seed_cells` has no duplicates; each index must also
    // be below grid.cells().
    for (int i = 0; i < int(cells.size()); ++i) {
        const uint32_t c = cells[size_t(i)];
        match_cell_fast(in, before.x0(c), before.y0(c), 0.07f, true, &grid.start[c]);
    }
    return true;
}

// The stride must be at least 1, or the loop never ends. With 10 cells, stride 4 and offset 1 the
// result is 1, 5, 9; an offset past the last cell gives an empty list.
std::vector<uint32_t> sample(const Grid& grid, uint32_t stride, uint32_t offset) {
    std::vector<uint32_t> cells;
    for (uint32_t c = offset; c < grid.cells(); c += stride) cells.push_back(c);
    return cells;
}

}  // namespace real_cells
