// The conversion of one picture, the same steps for both programs.
#include "cells/convert.h"

#include <cstddef>
#include <iostream>

#include "cells/grid_limits.h"
#include "cells/match.h"
#include "cells/render.h"
#include "cells/resample.h"

namespace {

// Follows scaling_branch for the wording, so a picture already at grid size gets its size reported
// instead of a scaling message.
void print_scaling_line(uint32_t pw, uint32_t ph, uint32_t tw, uint32_t th) {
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
}

}  // namespace

const char* size_grid(const ProgramSettings& program, uint32_t gw, uint32_t gh, uint32_t pw,
                      uint32_t ph, GridSize& size) {
    // Checked before the 32-bit products below, which could otherwise wrap. With 240 columns of 8
    // x 16 glyphs, a 1920 x 1080 picture gives 68 rows, so tw = 1920 and th = 1088.
    if (const char* problem = grid_size_problem(program.columns, gw, gh, pw, ph)) return problem;
    size.rows = grid_rows(program.columns, gw, gh, pw, ph);
    size.tw = program.columns * gw;
    size.th = size.rows * gh;
    return nullptr;
}

Drawing convert_picture(const ProgramSettings& program, const GlyphSet& set,
                        std::unique_ptr<uint8_t[]> picture, uint32_t pw, uint32_t ph,
                        const GridSize& size, CellGrid& grid, CellsMatched cells_matched) {
    const size_t cells = size_t(size.rows) * program.columns;
    // Grows only: existing entries stay as seeds, and a longer grid keeps its tail, so the row
    // count is passed on separately.
    if (grid.size() < cells) grid.resize(cells, CellChoice{});

    if (program.prints_scaling) print_scaling_line(pw, ph, size.tw, size.th);
    // Ownership goes in with release() because the same buffer may come back; with get(), reset
    // would free the very picture it then holds.
    picture.reset(resample_to_grid(picture.release(), pw, ph, size.tw, size.th));
    if (program.prints_scaling) std::cout << "Creating the result image..." << std::endl;

    match_grid_rows(program, set, picture.get(), size.rows, grid.data());
    if (cells_matched) cells_matched(grid.data(), size.rows);

    Drawing drawing;
    drawing.width = size.tw;
    drawing.height = size.th;
    // The bytes start uninitialised, so render_cells has to fill the whole drawing.
    drawing.rgb.reset(new uint8_t[size_t(size.tw) * size.th * 3]);
    render_cells(set, grid.data(), size.rows, program.columns, size.tw, drawing.rgb.get());
    return drawing;
}
