// The two programs' settings and their glyph-sheet table.
#include "cells/program.h"

#include "cells/match.h"

namespace {

// Rows in glyph-index order; a row's first and last code points are the two
// numbers in its sheet names. textart-frames loads the first two.
const GlyphSheetRow sheet_rows[] = {
    {95, "font/unicode-32-126.bmp", "font/unicode-32-126-bold.bmp"},
    {95, "font/unicode-161-255.bmp", "font/unicode-161-255-bold.bmp"},
    {14, "font/unicode-2404-2417.bmp", "font/unicode-2404-2417-bold.bmp"},
    {21, "font/unicode-2534-2554.bmp", "font/unicode-2534-2554-bold.bmp"},
};

}  // namespace

const ProgramSettings frames_settings = {240, 0.07f, true, {sheet_rows, 2}, false,
                                         match_row_cells};
const ProgramSettings still_settings = {200, 0.15f, false, {sheet_rows, 4}, true,
                                        match_row_cells_exhaustive};
