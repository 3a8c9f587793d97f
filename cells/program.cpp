// The two programs' settings and their glyph-sheet table.
#include "cells/program.h"

#include "cells/match.h"

namespace {

// The ranges of code points in glyph-index order: printable ASCII, the
// printable part of Latin-1, Devanagari punctuation and digits, Bengali
// digits and signs. textart-frames loads the first two.
const GlyphSheetRow sheet_rows[] = {{32, 95}, {161, 95}, {2404, 14}, {2534, 21}};

}  // namespace

const ProgramSettings frames_settings = {240, 0.07f, true, {sheet_rows, 2}, false,
                                         match_row_cells};
const ProgramSettings still_settings = {200, 0.15f, false, {sheet_rows, 4}, true,
                                        match_row_cells_exhaustive};
