// The ANSI text stream: the bytes of single cells, the order of cells and
// rows, and the closing reset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cells/program.h"
#include "still/ansi_text.h"
#include "tests/fixtures.h"

namespace {

const uint32_t kColumns = still_settings.columns;
const std::string kReset = "\x1b[0m";

using fixtures::choice;

std::string captured_text(const std::vector<CellChoice>& grid, uint32_t rows) {
    return fixtures::stdout_of([&] { write_ansi_text(grid.empty() ? nullptr : grid.data(), rows); });
}

struct CellCase {
    const char* what;
    CellChoice cell;
    uint32_t code_point;
    std::string bytes;  // the cell's SGR sequence and character
};

const CellCase kCells[] = {
    {"all zero", choice(0, 0, 0, 0, 0), 0x20, "\x1b[0;30;40m "},
    {"bold underlined A", choice(33, 7, 4, 1, 1), 0x41, "\x1b[0;1;4;37;44mA"},
    {"underlined only", choice(33, 1, 2, 0, 1), 0x41, "\x1b[0;4;31;42mA"},
    {"bold only", choice(33, 3, 6, 1, 0), 0x41, "\x1b[0;1;33;46mA"},
    {"flags other than 1", choice(1, 5, 7, 2, 255), 0x21, "\x1b[0;1;4;35;47m!"},
    {"glyph 94", choice(94, 0, 0, 0, 0), 0x7E, "\x1b[0;30;40m~"},
    {"glyph 95", choice(95, 0, 0, 0, 0), 0xA1, "\x1b[0;30;40m\xC2\xA1"},
    {"glyph 189", choice(189, 0, 0, 0, 0), 0xFF, "\x1b[0;30;40m\xC3\xBF"},
    {"glyph 190", choice(190, 0, 0, 0, 0), 0x964, "\x1b[0;30;40m\xE0\xA5\xA4"},
    {"glyph 203", choice(203, 0, 0, 0, 0), 0x971, "\x1b[0;30;40m\xE0\xA5\xB1"},
    {"glyph 204", choice(204, 0, 0, 0, 0), 0x9E6, "\x1b[0;30;40m\xE0\xA7\xA6"},
    {"glyph 224", choice(224, 0, 0, 0, 0), 0x9FA, "\x1b[0;30;40m\xE0\xA7\xBA"},
    {"glyph 255", choice(255, 0, 0, 0, 0), 0xA19, "\x1b[0;30;40m\xE0\xA8\x99"},
};

TEST(AnsiText, EachCellIsItsFullSequenceAndItsCharacter) {
    for (const CellCase& c : kCells) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(glyph_code_point(c.cell.glyph), c.code_point);
        // A row of 200 copies: every cell repeats its whole sequence.
        std::string expected;
        for (uint32_t i = 0; i < kColumns; ++i) expected += c.bytes;
        expected += kReset + "\n" + kReset;
        EXPECT_EQ(captured_text(std::vector<CellChoice>(kColumns, c.cell), 1), expected);
    }
}

TEST(AnsiText, RowsRunTopFirstAndCellsLeftToRight) {
    // Three rows; every cell differs from its neighbours in glyph, colours
    // and flags. The glyphs stay in the one-byte band, so that a cell's text
    // is easy to spell out here.
    const uint32_t rows = 3;
    std::vector<CellChoice> grid(rows * kColumns);
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < kColumns; ++c)
            grid[r * kColumns + c] = choice((r * 71 + c) % 95, c % 8, (c / 8 + r) % 8, c % 2,
                                            (c / 2 + r) % 2);

    std::string expected;
    for (uint32_t r = rows; r-- > 0;) {
        for (uint32_t c = 0; c < kColumns; ++c) {
            const CellChoice& k = grid[r * kColumns + c];
            expected += "\x1b[0;";
            if (k.bold) expected += "1;";
            if (k.underline) expected += "4;";
            expected += std::to_string(k.fg + 30) + ";" + std::to_string(k.bg + 40) + "m";
            expected += char(k.glyph + 32);
        }
        expected += kReset + "\n";
    }
    expected += kReset;
    EXPECT_EQ(captured_text(grid, rows), expected);

    // Only the first `rows` rows of the grid are read: one row gives the
    // bottom row alone.
    const std::string one = captured_text(grid, 1);
    EXPECT_EQ(one, expected.substr(expected.size() - one.size()));
}

TEST(AnsiText, ZeroRowsWriteTheClosingResetAlone) {
    EXPECT_EQ(captured_text({}, 0), kReset);
}

}  // namespace
