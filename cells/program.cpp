// The two programs' settings.
#include "cells/program.h"

// Values bind by position, so they must follow ProgramSettings' member order.
const ProgramSettings frames_settings = {240, 0.07f, true, frames_glyph_sheets, false};
const ProgramSettings still_settings = {200, 0.15f, false, still_glyph_sheets, true};
