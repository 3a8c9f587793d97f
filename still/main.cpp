// textart-still: converts "example.bmp" into character cells on a grid of 200
// columns, prints the cells as ANSI text and draws them into "result.bmp".
//
// Console: the thread line and an empty line, the two range lines of the
// glyph set, one scaling line, "Creating the result image...", a progress
// line per cell row (each overwriting the last), the ANSI text and the time
// line. An input that cannot be read, or a picture whose grid cannot be
// sized, ends the run with one line and exit status 1 before anything is
// converted.
#include <omp.h>

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <memory>
#include <vector>

#include "cells/elapsed.h"
#include "cells/glyph_set.h"
#include "cells/grid_limits.h"
#include "cells/match.h"
#include "cells/render.h"
#include "cells/resample.h"
#include "image/bmp.h"
#include "still/ansi_text.h"

namespace {

constexpr uint32_t columns = 200;
const char* const picture_path = "example.bmp";
const char* const result_path = "result.bmp";

struct GridSize {
    uint32_t rows = 0;
    uint32_t tw = 0;  // grid width in pixels, 200 * gw
    uint32_t th = 0;  // grid height in pixels, rows * row height
};

// Sizes the grid of a pw x ph picture for glyphs gw wide and cell rows uh
// high. The row count and every byte and cell count that the run derives
// from it are unsigned 32-bit values; a picture for which one of them would
// wrap, or that has no columns, is refused with one line. uh is at least 1:
// the glyph loading refuses an underline image of height 0.
bool size_grid(uint32_t gw, uint32_t uh, uint32_t pw, uint32_t ph, GridSize& grid) {
    if (pw == 0) {
        std::cout << "Picture " << picture_path << " has a width of 0: nothing to convert"
                  << std::endl;
        return false;
    }
    if (const char* problem = grid_size_problem(columns, gw, uh, pw, ph)) {
        std::cout << "Picture " << picture_path << " (" << pw << " x " << ph << ") " << problem
                  << std::endl;
        return false;
    }
    grid.rows = grid_rows(columns, gw, uh, pw, ph);
    grid.tw = columns * gw;
    grid.th = grid.rows * uh;
    return true;
}

// Brings the picture (pw x ph, owned) to tw x th, after the line that says
// which way it goes.
uint8_t* scale_to_grid(uint8_t* picture, uint32_t pw, uint32_t ph, uint32_t tw, uint32_t th) {
    switch (scaling_branch(pw, ph, tw, th)) {
    case ScalingBranch::Up:
        std::cout << "Scaling up from " << pw << " x " << ph << " to " << tw << " x " << th
                  << std::endl;
        break;
    case ScalingBranch::Same:
        std::cout << "Image size is " << pw << " x " << ph << std::endl;
        break;
    case ScalingBranch::Down:
        std::cout << "Scaling down from " << pw << " x " << ph << " to " << tw << " x " << th
                  << std::endl;
        break;
    }
    return resample_to_grid(picture, pw, ph, tw, th);
}

}  // namespace

int main() {
    const int64_t start = wall_clock_ns();
    std::cout << "Using " << omp_get_max_threads() << " threads" << std::endl << std::endl;

    GlyphSet set;
    if (!load_glyph_set_underlines(set)) return 1;
    const uint32_t gw = set.gw;
    const uint32_t gh = set.gh;  // the bold underline image's height

    uint32_t pw = 0, ph = 0;
    std::unique_ptr<uint8_t[]> picture(load_bmp(picture_path, &pw, &ph));
    if (!picture) return 1;

    GridSize size;
    if (!size_grid(gw, gh, pw, ph, size)) return 1;
    const uint32_t rows = size.rows;
    CellGrid grid(size_t(rows) * columns, CellChoice{});

    // The sheets are refused unless they are gh high, the row height the grid
    // was sized with.
    if (!load_glyph_set_sheets(set, still_glyph_sheets)) return 1;
    const uint32_t tw = size.tw;
    const uint32_t th = size.th;

    picture.reset(scale_to_grid(picture.release(), pw, ph, tw, th));

    std::cout << "Creating the result image..." << std::endl;
    // Row after row, each with its progress line (match_row_cells_exhaustive
    // row by row).
    match_grid_rows(set, grid.data(), picture.get(), rows, true);

    write_ansi_text(grid.data(), rows);

    uint8_t* result = new uint8_t[size_t(tw) * th * 3];
    render_cells(set, grid.data(), rows, columns, tw, result);
    save_bmp(result, result_path, tw, th);

    std::cout << std::endl << "Time taken: " << seconds_since(start) << " seconds" << std::endl;

    // Released in this order: the result, the cells, the bold and the normal
    // masks, the picture, the bold and the normal underline image.
    delete[] result;
    CellGrid().swap(grid);
    std::vector<GlyphMask>().swap(set.bold);
    std::vector<GlyphMask>().swap(set.normal);
    picture.reset();
    set.underline_bold.reset();
    set.underline.reset();
    return 0;
}
