// The palette and the two programs' glyph sheet tables.
#include "cells/glyph_set.h"

const Palette palette = {
    {{0, 0, 0}, {170, 0, 0}, {0, 170, 0}, {170, 85, 0},
     {0, 0, 170}, {170, 0, 170}, {0, 170, 170}, {170, 170, 170}},
    {{85, 85, 85}, {255, 85, 85}, {85, 255, 85}, {255, 255, 85},
     {85, 85, 255}, {255, 85, 255}, {85, 255, 255}, {255, 255, 255}},
};

// Rows in glyph-index order; a row's first and last code points are the two
// numbers in its sheet names.
static const GlyphSheetRow sheet_rows[] = {
    {95, "font/unicode-32-126.bmp", "font/unicode-32-126-bold.bmp"},
    {95, "font/unicode-161-255.bmp", "font/unicode-161-255-bold.bmp"},
    {14, "font/unicode-2404-2417.bmp", "font/unicode-2404-2417-bold.bmp"},
    {21, "font/unicode-2534-2554.bmp", "font/unicode-2534-2554-bold.bmp"},
};

const GlyphSheetTable frames_glyph_sheets = {sheet_rows, 2};
const GlyphSheetTable still_glyph_sheets = {sheet_rows, 4};
