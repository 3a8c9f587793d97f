// Optimised cell search (placeholder: forwards to the reference search).
#include "cells/match.h"

void match_cell_fast(const MatchInputs& in, uint32_t x0, uint32_t y0, float f0, bool seeded,
                     CellChoice* cell) {
    match_cell_reference(in, x0, y0, f0, seeded, cell);
}
