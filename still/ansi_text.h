// The CellGrid of textart-still as ANSI SGR sequences and UTF-8 text.
#pragma once
#include <cstdint>

#include "cells/glyph_set.h"

// Code point of a glyph index, in the bands of textart-still's glyph sheets.
uint32_t glyph_code_point(uint8_t glyph);

// Writes rows x still_settings.columns cells to standard output, top cell row
// first.
void write_ansi_text(const CellChoice* grid, uint32_t rows);
