// Drawing a CellGrid as pixels.
#pragma once
#include <cstdint>

#include "cells/glyph_set.h"

// Draws rows x columns cells into `out`, an RgbBuffer of tw x (rows * gh)
// pixels (tw = columns * gw), writing every byte once.
void render_cells(const GlyphSet& set, const CellChoice* grid, uint32_t rows,
                  uint32_t columns, uint32_t tw, uint8_t* out);
