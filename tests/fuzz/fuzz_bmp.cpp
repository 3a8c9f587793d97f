// libFuzzer target: the BMP reader over the bytes of a whole file.
#include <cstddef>
#include <cstdint>

#include "image/bmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint32_t w = 0, h = 0;
    uint8_t* rgb = load_bmp_memory(data, size, "fuzz.bmp", &w, &h);
    if (rgb) {
        // Touch every byte the reader promises, so that a buffer shorter than
        // w x h x 3 shows as an overflow here.
        volatile uint8_t sum = 0;
        for (size_t i = 0; i < size_t(w) * h * 3; ++i) sum = sum + rgb[i];
        delete[] rgb;
    }
    return 0;
}
