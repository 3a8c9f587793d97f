// libFuzzer target: the PNG reader over the bytes of a whole file.
#include <cstddef>
#include <cstdint>

#include "image/png_io.h"

namespace {

// The reader allocates the whole pixel buffer from the header, before it
// decodes any image data; that is how it must work, and a header of a few
// bytes may ask for up to 512 MiB. Such inputs would only trip the fuzzer's
// allocation limit, so inputs whose IHDR (the first chunk, which libpng
// requires) allows a buffer of more than 64 MiB are left out: at most 8
// bytes a pixel (four 16-bit channels).
bool announces_a_huge_picture(const uint8_t* data, size_t size) {
    if (size < 24) return false;
    auto u32 = [&](size_t at) {
        return uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 | uint32_t(data[at + 2]) << 8 | data[at + 3];
    };
    return uint64_t(u32(16)) * u32(20) * 8 > (uint64_t(64) << 20);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (announces_a_huge_picture(data, size)) return 0;
    uint32_t w = 0, h = 0, channels = 0, bits = 0;
    uint8_t* pixels = load_png_memory(data, size, &w, &h, &channels, &bits);
    if (pixels) {
        // Touch every byte of the buffer as the caller sizes it.
        volatile uint8_t sum = 0;
        for (size_t i = 0; i < size_t(w) * h * channels * bits / 8; ++i) sum = sum + pixels[i];
        delete[] pixels;
    }
    return 0;
}
