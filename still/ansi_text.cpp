// ANSI text writer: every cell as a complete SGR sequence followed by its
// character in UTF-8, one text line per cell row, the top cell row first.
#include "still/ansi_text.h"

#include <cstddef>
#include <iostream>

#include "cells/program.h"

namespace {

// Appends the decimal digits of v at p; returns the position after them.
char* put_decimal(char* p, uint32_t v) {
    char digits[10];
    int n = 0;
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n > 0) *p++ = digits[--n];
    return p;
}

// "\e[0;" [ "1;" ] [ "4;" ] 30+fg ";" 40+bg "m": the reset parameter comes
// first, so nothing carries over from the cell before.
void write_sgr(const CellChoice& cell) {
    char buf[32];
    char* p = buf;
    *p++ = '\x1b';
    *p++ = '[';
    *p++ = '0';
    *p++ = ';';
    if (cell.bold != 0) {
        *p++ = '1';
        *p++ = ';';
    }
    if (cell.underline != 0) {
        *p++ = '4';
        *p++ = ';';
    }
    p = put_decimal(p, uint32_t(cell.fg) + 30);
    *p++ = ';';
    p = put_decimal(p, uint32_t(cell.bg) + 40);
    *p++ = 'm';
    std::cout.write(buf, p - buf);
}

// The code point in UTF-8, each byte handed to the stream by itself. The
// bands reach no code point above 0xFFFF.
void write_utf8(uint32_t cp) {
    if (cp <= 0x7F) {
        std::cout.put(char(cp));
    } else if (cp <= 0x7FF) {
        std::cout.put(char(0xC0 | (cp >> 6)));
        std::cout.put(char(0x80 | (cp & 0x3F)));
    } else {
        std::cout.put(char(0xE0 | (cp >> 12)));
        std::cout.put(char(0x80 | ((cp >> 6) & 0x3F)));
        std::cout.put(char(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

// The bands are the rows of textart-still's sheet table: a row's glyphs
// follow the glyphs of the rows before it and stand for the code points from
// its first one on. The last band stays open above its last glyph.
uint32_t glyph_code_point(uint8_t glyph) {
    const GlyphSheetTable& table = still_settings.sheets;
    uint32_t row = 0, band_start = 0;
    while (row + 1 < table.row_count && glyph >= band_start + table.rows[row].count)
        band_start += table.rows[row++].count;
    return glyph - band_start + table.rows[row].first;
}

void write_ansi_text(const CellChoice* grid, uint32_t rows) {
    const uint32_t columns = still_settings.columns;
    for (uint32_t r = rows; r-- > 0;) {
        const CellChoice* line = grid + size_t(r) * columns;
        for (uint32_t c = 0; c < columns; ++c) {
            write_sgr(line[c]);
            write_utf8(glyph_code_point(line[c].glyph));
        }
        std::cout << "\x1b[0m" << std::endl;
    }
    std::cout << "\x1b[0m";
}
