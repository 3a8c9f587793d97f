// What sets the two programs apart. Everything else is one code for both:
// each routine that depends on the program reads its ProgramSettings.
#pragma once
#include <cstdint>

#include "cells/glyph_set.h"

struct ProgramSettings {
    uint32_t columns;        // cells per CellGrid row
    float budget_start;      // the match budget's starting fraction
    bool seeded;             // a cell's search starts from the CellChoice it holds
    GlyphSheetTable sheets;  // the glyph sheets the program loads, in glyph-index order
    bool prints_scaling;     // prints which way the picture is scaled, and a line before matching
};

// The settings of textart-frames (seeded, the two Latin sheet rows) and of
// textart-still (unseeded, all four rows); the values stand in program.cpp.
extern const ProgramSettings frames_settings;
extern const ProgramSettings still_settings;
