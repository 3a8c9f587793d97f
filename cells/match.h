// Choosing the CellChoice of every cell of one cell row.
#pragma once
#include <cstdint>
#include <vector>

#include "cells/glyph_set.h"

// Everything one cell's search reads besides its own CellChoice.
struct MatchInputs {
    const uint8_t* underline;            // normal underline image, RgbBuffer gw x gh
    const uint8_t* underline_bold;       // bold underline image, RgbBuffer gw x gh
    const std::vector<GlyphMask>* normal;
    const std::vector<GlyphMask>* bold;  // as long as *normal
    const uint8_t* picture;              // RgbBuffer tw pixels wide
    uint32_t gw, gh, tw;
    uint8_t lo_n, hi_n, lo_b, hi_b;
};

// The inputs of a glyph set's search over a picture tw pixels wide.
MatchInputs match_inputs(const GlyphSet& set, const uint8_t* picture, uint32_t tw);

// Glyph indices are 8-bit: a set never holds more than 255 glyphs, and any
// beyond the 255th are not searched. Both searches score this many glyphs.
uint32_t searched_glyphs(const MatchInputs& in);

// A seed the search can draw: its glyph is one of the n searched ones and its
// colours are 0-7. No other seed is scored.
bool seed_usable(const CellChoice& seed, uint32_t n);

// One cell, the straightforward transcription of the scoring rules. The cell
// covers pixel columns x0 .. x0+gw-1 and pixel rows y0 .. y0+gh-1. With
// `seeded` the cell's CellChoice is scored first; otherwise it is not read.
// f0 is the budget's starting fraction.
void match_cell_reference(const MatchInputs& in, uint32_t x0, uint32_t y0, float f0,
                          bool seeded, CellChoice* cell);

// The same search, optimised; gives the same CellChoice bit for bit.
void match_cell_fast(const MatchInputs& in, uint32_t x0, uint32_t y0, float f0, bool seeded,
                     CellChoice* cell);

// One cell row r, its pixel rows first_row .. end_row - 1, with the settings
// of textart-frames (frames_settings: each cell seeded with its CellChoice).
void match_row_cells(const uint8_t* underline, const uint8_t* underline_bold,
                     const std::vector<GlyphMask>& normal, const std::vector<GlyphMask>& bold,
                     CellChoice* grid, const uint8_t* picture, uint32_t gw, uint32_t tw,
                     uint32_t mask_size, uint32_t r, uint32_t first_row, uint32_t end_row,
                     uint8_t lo_n, uint8_t hi_n, uint8_t lo_b, uint8_t hi_b);

// The same with the settings of textart-still (still_settings: no seed).
void match_row_cells_exhaustive(const uint8_t* underline, const uint8_t* underline_bold,
                                const std::vector<GlyphMask>& normal,
                                const std::vector<GlyphMask>& bold, CellChoice* grid,
                                const uint8_t* picture, uint32_t gw, uint32_t tw,
                                uint32_t mask_size, uint32_t r, uint32_t first_row,
                                uint32_t end_row, uint8_t lo_n, uint8_t hi_n, uint8_t lo_b,
                                uint8_t hi_b);

struct ProgramSettings;

// Every cell row of a picture of `rows` cell rows, bottom row first, with the
// program's settings, as the programs run them. Before each row it prints
// the row's progress line, the row number from 1, " / ", the number of rows
// and "\r"; a row is begun only when every column of the row before is done,
// and each row's columns are handed out one at a time. The same choices as
// the program's row routine (match_row_cells or match_row_cells_exhaustive)
// called row after row.
void match_grid_rows(const ProgramSettings& program, const GlyphSet& set,
                     const uint8_t* picture, uint32_t rows, CellChoice* grid);
