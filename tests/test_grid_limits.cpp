// The 32-bit limits of a picture's grid: the row count and the buffer lengths.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "cells/grid_limits.h"

namespace {

// The size check on its own, at the edges of each limit (4 x 8 glyphs and
// 240 columns unless given: tw = 960).
TEST(GridSizeCheck, RefusesExactlyThePicturesWhoseSizesPass32Bits) {
    struct Case {
        uint32_t gw, gh, fw, fh;
        const char* expected;  // the start of the reason, or nullptr
    };
    const char* none = nullptr;
    const char* row_count = "is too large: its row count";
    const char* picture = "is too large: its picture at grid size";
    const char* intermediate = "is too large: its down-scaling buffer";
    const Case cases[] = {
        {4, 8, 10, 0, none},  // no rows: an empty grid
        {4, 8, 1, 1, none},
        {4, 8, 960, 540, none},
        // The picture at grid size: th * 3 * 960 < 2^32 holds up to 186413
        // cell rows of 8, which 120 * fh / fw rows give with fw = 120.
        {4, 8, 120, 186413, none},
        {4, 8, 120, 186414, picture},
        {4, 8, 1, 2000, picture},
        // The row count: 960 * fh + 8 * fw - 1 < 2^32.
        {4, 8, 536870792, 1, none},
        {4, 8, 536870793, 1, row_count},
        {4, 8, 4294967295u, 1, row_count},
        {4, 8, 1, 4473925, row_count},
        // A wide frame, down-scaled along the rows first: its intermediate
        // picture holds fh rows of 3 * tw bytes (tw = 15360 here).
        {64, 1, 4000000, 93206, none},
        {64, 1, 4000000, 93207, intermediate},
        // Glyphs so large that the grid width, or a single cell row, does not fit.
        {20000000, 1, 1, 1, row_count},
        {1000, 5965, 4000, 1, none},
        {1000, 5966, 4000, 1, picture},
    };
    for (const Case& c : cases) {
        const char* got = grid_size_problem(240, c.gw, c.gh, c.fw, c.fh);
        const std::string label = std::to_string(c.gw) + "x" + std::to_string(c.gh) + " glyphs, " +
                                  std::to_string(c.fw) + " x " + std::to_string(c.fh);
        if (!c.expected) {
            EXPECT_EQ(got, nullptr) << label << ": " << got;
            continue;
        }
        ASSERT_NE(got, nullptr) << label;
        EXPECT_EQ(std::string(got).rfind(c.expected, 0), 0u) << label << ": " << got;
    }
}

}  // namespace
