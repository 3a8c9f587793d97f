#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "image/pixel_convert.h"

namespace {

struct Layout {
    const char* name;
    uint32_t channels;
    uint32_t bits;
    std::vector<uint8_t> pixels;    // two pixels as load_png delivers them
    std::vector<uint8_t> expected;  // the same two pixels as 8-bit RGB
};

// Hand-made pairs of pixels for every layout load_png delivers. 16-bit samples
// have low bytes that would change the result if they were rounded in or read
// as samples of their own.
TEST(PixelsToRgb8, EveryLayoutGivesTheExpectedBytes) {
    const std::vector<Layout> layouts = {
        {"grey 8", 1, 8, {10, 250}, {10, 10, 10, 250, 250, 250}},
        {"grey 16", 1, 16, {10, 0xff, 250, 0x80}, {10, 10, 10, 250, 250, 250}},
        {"grey+alpha 8", 2, 8, {10, 0, 250, 255}, {10, 10, 10, 250, 250, 250}},
        {"grey+alpha 16", 2, 16, {10, 0xff, 0, 7, 250, 0x80, 255, 255},
         {10, 10, 10, 250, 250, 250}},
        {"rgb 8", 3, 8, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
        {"rgb 16", 3, 16, {1, 0xff, 2, 0x80, 3, 0x7f, 4, 1, 5, 0xfe, 6, 0x81},
         {1, 2, 3, 4, 5, 6}},
        {"rgba 8", 4, 8, {1, 2, 3, 0, 4, 5, 6, 128}, {1, 2, 3, 4, 5, 6}},
        {"rgba 16", 4, 16,
         {1, 0xff, 2, 0x80, 3, 0x7f, 9, 9, 4, 1, 5, 0xfe, 6, 0x81, 0, 0},
         {1, 2, 3, 4, 5, 6}},
    };
    for (const Layout& l : layouts) {
        // Two guard bytes after the six of the output must stay untouched.
        std::vector<uint8_t> out(8, 0xaa);
        ASSERT_TRUE(pixels_to_rgb8(l.pixels.data(), 2, l.channels, l.bits, out.data())) << l.name;
        std::vector<uint8_t> want = l.expected;
        want.push_back(0xaa);
        want.push_back(0xaa);
        EXPECT_EQ(out, want) << l.name;
    }
}

TEST(PixelsToRgb8, RefusesLayoutsItDoesNotKnowWithoutWriting) {
    const std::vector<uint8_t> in(64, 7);
    const struct { uint32_t channels, bits; } bad[] = {{0, 8}, {5, 8}, {3, 1}, {3, 4}, {3, 12}, {1, 32}};
    for (const auto& b : bad) {
        std::vector<uint8_t> out(6, 0xaa);
        EXPECT_FALSE(pixels_to_rgb8(in.data(), 2, b.channels, b.bits, out.data()))
            << b.channels << " channels, " << b.bits << " bits";
        EXPECT_EQ(out, std::vector<uint8_t>(6, 0xaa));
    }
}

TEST(PixelsToRgb8, NoPixelsWritesNothing) {
    uint8_t out[3] = {1, 2, 3};
    EXPECT_TRUE(pixels_to_rgb8(nullptr, 0, 4, 16, out));
    EXPECT_EQ(out[0], 1);
}

}  // namespace
