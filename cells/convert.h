// One picture through the cells, as both programs convert it: the grid's
// size, resampling to it, the cell rows, the drawing.
#pragma once
#include <cstdint>
#include <memory>

#include "cells/glyph_set.h"
#include "cells/program.h"

struct GridSize {
    uint32_t rows = 0;
    uint32_t tw = 0;  // grid width in pixels, columns x gw
    uint32_t th = 0;  // grid height in pixels, rows x gh
};

// The grid of a pw x ph picture for glyphs of gw x gh pixels: the row count
// by grid_rows and the grid's pixel size. Returns nullptr, or, when a count or
// buffer length of the conversion would not fit in 32 bits, why not (and
// leaves `size` alone). gw, gh and pw are at least 1.
const char* size_grid(const ProgramSettings& program, uint32_t gw, uint32_t gh, uint32_t pw,
                      uint32_t ph, GridSize& size);

// A drawn picture: an RgbBuffer of width x height.
struct Drawing {
    std::unique_ptr<uint8_t[]> rgb;
    uint32_t width = 0;
    uint32_t height = 0;
};

// Called with the CellGrid and its row count once every cell is matched.
using CellsMatched = void (*)(const CellChoice* grid, uint32_t rows);

// Converts a pw x ph RgbBuffer on the grid `size` from size_grid:
//   1. resample_to_grid, after the scaling line when the program prints one;
//   2. "Creating the result image..." when it does;
//   3. match_grid_rows;
//   4. `cells_matched`, when given (textart-still writes its text here);
//   5. render_cells into the drawing, which is returned.
// `grid` holds the seeds and gets the choices; when it holds fewer than
// rows x columns cells it is first grown with all-zero CellChoices.
Drawing convert_picture(const ProgramSettings& program, const GlyphSet& set,
                        std::unique_ptr<uint8_t[]> picture, uint32_t pw, uint32_t ph,
                        const GridSize& size, CellGrid& grid,
                        CellsMatched cells_matched = nullptr);
