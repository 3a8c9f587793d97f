// PNG reading through libpng into a bottom-up pixel buffer.
//
// Palettes, grey samples below 8 bits and tRNS transparency are expanded;
// everything else (channel count, 16-bit samples, alpha) is delivered as the
// file has it. The rows come out bottom-up because the row pointers handed to
// libpng run backwards through the buffer.
#include <csetjmp>
#include <fstream>
#include <iostream>

#include "image/png_io.h"

namespace {

// The version string the structures are created with; libpng accepts any
// 1.6.x here.
constexpr const char* png_version = "1.6.30";

// libpng's flag for a tRNS chunk in png_get_valid.
constexpr png_uint_32 info_trns = 0x10;

}  // namespace

void png_stream_read(png_structp png, png_bytep data, png_size_t length) {
    std::istream* in = static_cast<std::istream*>(png_get_io_ptr(png));
    in->read(reinterpret_cast<char*>(data), std::streamsize(length));
    if (in->gcount() != std::streamsize(length)) png_error(png, "the file ends too early");
}

uint8_t* load_png(const char* path, uint32_t* width, uint32_t* height, uint32_t* channels,
                  uint32_t* bits_per_sample) {
    std::ifstream file(path, std::ios::binary);
    if (file.bad() || !file.is_open()) {
        std::cout << "Couldn't load texture from " << path << std::endl;
        return nullptr;
    }
    png_byte signature[8] = {};
    file.read(reinterpret_cast<char*>(signature), 8);
    if (png_sig_cmp(signature, 0, 8) != 0) {
        std::cout << "Not a valid PNG!" << std::endl;
        return nullptr;
    }
    png_structp png = png_create_read_struct(png_version, nullptr, nullptr, nullptr);
    if (!png) {
        std::cout << "Couldn't initialize png read struct" << std::endl;
        return nullptr;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        std::cout << "Couldn't initialize png info struct" << std::endl;
        png_destroy_read_struct(&png, nullptr, nullptr);
        return nullptr;
    }

    // Both are assigned after the recovery point is set, so they must keep
    // their values across libpng's long jump.
    png_bytep* volatile rows = nullptr;
    uint8_t* volatile pixels = nullptr;
    if (setjmp(*png_set_longjmp_fn(png, longjmp, sizeof(jmp_buf)))) {
        png_destroy_read_struct(&png, &info, nullptr);
        delete[] rows;
        delete[] pixels;
        std::cout << "An error occured while reading the PNG file" << std::endl;
        return nullptr;
    }

    png_set_read_fn(png, static_cast<std::istream*>(&file), png_stream_read);
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);

    const uint32_t w = png_get_image_width(png, info);
    const uint32_t h = png_get_image_height(png, info);
    uint32_t bits = png_get_bit_depth(png, info);
    uint32_t chans = png_get_channels(png, info);
    const int color_type = png_get_color_type(png, info);
    if (color_type == PNG_COLOR_TYPE_GRAY && bits < 8) {
        png_set_expand_gray_1_2_4_to_8(png);
        bits = 8;
    } else if (color_type == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(png);
        chans = 3;
        bits = 8;
    }
    if (png_get_valid(png, info, info_trns) != 0) {
        png_set_tRNS_to_alpha(png);
        chans += 1;
    }

    // The buffer size in bits, and every row offset, must stay below 2^32.
    // (w * h < 2^62, so the pixel count itself cannot wrap in 64 bits.)
    if (uint64_t(w) * h > 0xFFFFFFFFu / (bits * chans)) png_error(png, "image too large");
    const uint32_t stride = bits * w * chans / 8;

    // Let libpng work out the rows it will deliver (all passes of an
    // interlaced file combined) and make sure they are the rows the buffer is
    // sized for, so that it never writes past the buffer.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != stride) png_error(png, "unexpected row size");

    // An allocation failure passes to the caller once the structures and the
    // row pointers are released.
    try {
        rows = new png_bytep[h];
        pixels = new uint8_t[size_t(uint64_t(w) * h * bits * chans / 8)];
    } catch (...) {
        delete[] rows;
        png_destroy_read_struct(&png, &info, nullptr);
        throw;
    }
    for (uint32_t k = 0; k < h; ++k) rows[k] = pixels + (h - 1 - k) * stride;
    png_read_image(png, rows);

    delete[] rows;
    png_destroy_read_struct(&png, &info, nullptr);
    *width = w;
    *height = h;
    *channels = chans;
    if (bits_per_sample) *bits_per_sample = bits;
    file.close();
    return pixels;
}
