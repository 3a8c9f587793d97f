// Glyph set, palette and the choice of one character cell.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Two rows of eight colours in ANSI order (black, red, green, yellow/brown,
// blue, magenta, cyan, white), each red, green, blue. palette[0] is the normal
// row (every background, the foreground of cells that are not bold),
// palette[1] the bright row (the foreground of bold cells). Colour k of the
// sixteen (0-7 normal, 8-15 bright) is palette[k / 8][k % 8].
using Palette = uint8_t[2][8][3];
extern const Palette palette;

// The choice for one cell. All zero is the starting value.
struct CellChoice {
    uint8_t glyph;
    uint16_t fg;
    uint16_t bg;
    uint8_t bold;
    uint8_t underline;
};

// The CellChoices of one picture, row-major, cell rows x columns; cell row 0
// covers the bottom band of the picture.
using CellGrid = std::vector<CellChoice>;

// The intensities of one glyph, gw x gh bytes, mask row 0 = bottom row.
using GlyphMask = std::vector<uint8_t>;

// One range of code points, `count` glyphs from the code point `first` on.
// Its two sheets are named after the range (glyph_sheet_path).
struct GlyphSheetRow {
    uint32_t first;
    uint32_t count;
};

// Rows in glyph-index order: row r's first glyph follows the last of row r - 1.
struct GlyphSheetTable {
    const GlyphSheetRow* rows;
    uint32_t row_count;
};

// The ranges of code points in glyph-index order: printable ASCII, the
// printable part of Latin-1, Devanagari punctuation and digits, Bengali
// digits and signs. textart-frames loads the first two, textart-still all four.
inline constexpr GlyphSheetRow glyph_sheet_rows[] = {{32, 95}, {161, 95}, {2404, 14}, {2534, 21}};
inline constexpr GlyphSheetTable frames_glyph_sheets{glyph_sheet_rows, 2};
inline constexpr GlyphSheetTable still_glyph_sheets{glyph_sheet_rows, 4};

// The underline images of the normal and the bold weight, one glyph each.
extern const char* const underline_path;
extern const char* const underline_bold_path;

// "font/unicode-FIRST-LAST.bmp", or "font/unicode-FIRST-LAST-bold.bmp" for
// the bold sheet, LAST being first + count - 1.
std::string glyph_sheet_path(const GlyphSheetRow& row, bool bold);

// Every glyph file of a table in the order the loading reads them: the two
// underline images, then each row's normal and bold sheet.
std::vector<std::string> glyph_file_paths(const GlyphSheetTable& table);

struct GlyphSet {
    std::vector<GlyphMask> normal;  // glyph index = position
    std::vector<GlyphMask> bold;    // as long as `normal`
    std::unique_ptr<uint8_t[]> underline;       // RgbBuffer, gw x gh, red byte used
    std::unique_ptr<uint8_t[]> underline_bold;  // RgbBuffer, gw x gh, red byte used
    uint32_t gw = 0;
    uint32_t gh = 0;  // the bold underline image's height, which every sheet must have
    uint8_t lo_n = 255, hi_n = 0, lo_b = 255, hi_b = 0;
};

// First stage: reads the normal and the bold underline image and
// fixes gw and gh from the bold one. Returns false after the reader's line, or
// after one line naming the file when the bold image has a width or height of
// 0 or the two images differ in size; nothing is kept then.
bool load_glyph_set_underlines(GlyphSet& set);

// Second stage: reads the table's sheets, cuts the masks, fixes gh, takes the
// intensity ranges and prints the two range lines. Returns false (and releases
// what it read) after one line naming the file when a file cannot be read or
// the files disagree in size.
bool load_glyph_set_sheets(GlyphSet& set, const GlyphSheetTable& table);

// Both stages back to back.
bool load_glyph_set(GlyphSet& set, const GlyphSheetTable& table);
