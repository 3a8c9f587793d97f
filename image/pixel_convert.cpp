#include "image/pixel_convert.h"

bool pixels_to_rgb8(const uint8_t* pixels, size_t pixel_count, uint32_t channels,
                    uint32_t bits_per_sample, uint8_t* rgb) {
    if (channels < 1 || channels > 4) return false;
    if (bits_per_sample != 8 && bits_per_sample != 16) return false;
    const size_t sample_bytes = bits_per_sample / 8;
    const size_t pixel_bytes = channels * sample_bytes;
    // Grey (with or without alpha) has one colour sample; RGB (with or
    // without alpha) has three. The first byte of a sample is its most
    // significant one at either depth.
    const bool grey = channels < 3;
    for (size_t i = 0; i < pixel_count; ++i) {
        const uint8_t* p = pixels + i * pixel_bytes;
        uint8_t* out = rgb + 3 * i;
        if (grey) {
            out[0] = out[1] = out[2] = p[0];
        } else {
            out[0] = p[0];
            out[1] = p[sample_bytes];
            out[2] = p[2 * sample_bytes];
        }
    }
    return true;
}
