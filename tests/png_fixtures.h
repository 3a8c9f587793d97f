// PNG files for the tests, made with libpng's writer from known samples.
#pragma once
#include <png.h>

#include <cstdint>
#include <vector>

namespace fixtures {

// A picture as the file stores it: samples top row first, before packing.
struct PngPicture {
    uint32_t w = 1, h = 1;
    int color_type = PNG_COLOR_TYPE_RGB;
    int bit_depth = 8;
    int interlace = PNG_INTERLACE_NONE;
    std::vector<uint16_t> samples;   // h x w x file channels
    std::vector<png_color> palette;  // colour type 3
    std::vector<uint8_t> palette_alpha;           // tRNS of a palette picture
    bool has_trans_color = false;    // tRNS of a grey or RGB picture
    png_color_16 trans_color = {};
    bool first_rows_only = false;    // image data for two black rows only, then IEND

    uint32_t file_channels() const {
        switch (color_type) {
            case PNG_COLOR_TYPE_GRAY:
            case PNG_COLOR_TYPE_PALETTE: return 1;
            case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
            case PNG_COLOR_TYPE_RGB: return 3;
            default: return 4;
        }
    }
    bool has_trns() const { return has_trans_color || !palette_alpha.empty(); }
};

// The whole file of `p`, or no bytes (after a test failure) when libpng
// refuses it.
std::vector<uint8_t> encode_png(const PngPicture& p);

}  // namespace fixtures
