// Real cells for the tests and benchmarks of the cell search: glyph sheets
// drawn by make-glyph-sheets, photographs of python3-skimage brought to grid
// size the way the two programs do, and (for textart-frames) the seeds that a
// pan over the photograph leaves from its previous frame.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "cells/glyph_set.h"
#include "cells/match.h"

namespace real_cells {

// Where python3-skimage keeps its sample photographs.
std::string photo_path(const std::string& name);  // e.g. "astronaut.png"

// Draws the gw x gh glyph sheets with make-glyph-sheets (the program at
// `tool`) into dir/font/ unless they are there already. False, with the
// reason in `error`, when that fails.
bool make_sheets(const std::string& tool, const std::string& dir, uint32_t gw, uint32_t gh,
                 std::string* error);

// Loads dir/font/ with one program's sheet table; the glyph loading's lines
// are not printed.
bool load_sheets(const std::string& dir, const GlyphSheetTable& table, GlyphSet& set,
                 std::string* error);

// A picture at grid size and everything the search of its cells reads.
struct Grid {
    const GlyphSet* set = nullptr;
    uint32_t columns = 0, rows = 0;
    float f0 = 0.0f;
    bool seeded = false;
    std::vector<uint8_t> picture;  // columns * gw x rows * gh pixels
    CellGrid start;                // the CellChoices before the search (seeds)

    MatchInputs inputs() const;
    uint32_t cells() const { return columns * rows; }
    // The cell's position in pixels.
    uint32_t x0(uint32_t cell) const { return (cell % columns) * set->gw; }
    uint32_t y0(uint32_t cell) const { return (cell / columns) * set->gh; }
};

// textart-still's setting: the whole photograph on 200 columns, f0 = 0.15,
// no seeds. `set` holds the still table's glyphs and must outlive `grid`.
bool still_grid(const GlyphSet& set, const std::string& photo, Grid& grid, std::string* error);

// textart-frames' setting: frame `frame` of a pan over the photograph (a
// window of 7/8 of its width and 9/16 of that high, moved 1/64 of the width
// to the right per frame), on 240 columns, f0 = 0.07, each cell seeded with
// the choice it got in the frame before, itself matched from all-zero seeds
// (frame >= 1). Only the cells listed in `seed_cells` get seeds (all cells
// when it is empty); the others start all zero. `set` holds the frames
// table's glyphs.
bool pan_grid(const GlyphSet& set, const std::string& photo, uint32_t frame,
              const std::vector<uint32_t>& seed_cells, Grid& grid, std::string* error);

// Every `stride`-th cell of the grid, starting at `offset`.
std::vector<uint32_t> sample(const Grid& grid, uint32_t stride, uint32_t offset = 0);

}  // namespace real_cells
