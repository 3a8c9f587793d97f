// The two programs' settings.
#include "cells/program.h"

#include "cells/match.h"

const ProgramSettings frames_settings = {240, 0.07f, true, frames_glyph_sheets, false,
                                         match_row_cells};
const ProgramSettings still_settings = {200, 0.15f, false, still_glyph_sheets, true,
                                        match_row_cells_exhaustive};
