// Bringing a decoded PNG pixel buffer to an 8-bit RGB buffer.
#pragma once
#include <cstddef>
#include <cstdint>

// Converts `pixel_count` pixels of `channels` samples each (1 grey; 2 grey,
// alpha; 3 red, green, blue; 4 red, green, blue, alpha), every sample
// `bits_per_sample` bits wide (8, or 16 with the most significant byte first,
// as load_png delivers them), into 3 * pixel_count bytes of red, green, blue
// at `rgb`. A 16-bit sample keeps its most significant byte, grey is copied to
// red, green and blue, and alpha is dropped. The pixel order is kept, so a
// bottom-up buffer stays bottom-up. Returns false, writing nothing, for a
// channel count outside 1-4 or a sample depth other than 8 or 16.
bool pixels_to_rgb8(const uint8_t* pixels, size_t pixel_count, uint32_t channels,
                    uint32_t bits_per_sample, uint8_t* rgb);
