// Durations are truncated to whole hundredths and printed in the stream's
// default floating-point format (six significant digits, rounded by the stream).
#include <gtest/gtest.h>

#include <sstream>

#include "cells/elapsed.h"

namespace {

TEST(Elapsed, TruncatesToHundredthsInTheDefaultFormat) {
    const struct {
        int64_t ms;
        const char* printed;
    } cases[] = {
        {1239, "1.23"}, {999, "0.99"}, {9, "0"},     {0, "0"},           {2000, "2"},
        {3456, "3.45"}, {12000, "12"}, {10, "0.01"}, {10000567, "10000.6"}, {123456789, "123457"},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        out << hundredths_of_seconds(c.ms * 1000000 + 999999);
        EXPECT_EQ(out.str(), c.printed) << c.ms << " ms";
    }
}

}  // namespace
