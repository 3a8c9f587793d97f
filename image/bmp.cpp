// BMP reading and writing.
//
// The reader takes uncompressed bitmaps of 16, 24 or 32 bits per pixel and
// keeps the file's row order (row 0 = bottom of the picture). It trusts no
// field of the header: every byte it reads lies inside the file, and a header
// that promises more than the file holds is refused before anything is
// allocated for the picture.
#include "image/bmp.h"

#include <fstream>
#include <iostream>
#include <memory>

namespace {

// The header bytes the reader looks at run up to offset 30 (the low byte of
// the compression field).
constexpr size_t header_bytes_read = 31;

// File lengths are held as signed 32-bit counts.
constexpr uint64_t max_file_size = uint64_t(1) << 31;

uint32_t read_u32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void write_u32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

void refuse(const char* name, const char* reason) {
    std::cout << "Bitmap file " << name << ' ' << reason << std::endl;
}

bool refuse_if_too_large(uint64_t size, const char* name) {
    if (size < max_file_size) return false;
    refuse(name, "is too large: 2^31 bytes or more");
    return true;
}

// A 5-bit channel v of the 16-bit format as an 8-bit level: v x 8.23 in
// double precision, truncated toward zero, which is how the format's levels
// are defined here. 8.23 lies a little above 255 / 31, so that 31 reaches 255;
// the levels are neither 255 v / 31 rounded to nearest (13 gives 106, not
// 107) nor rounded down (22 gives 181, not 180).
uint8_t level_from_5_bits(uint32_t v) { return uint8_t(unsigned(double(v) * 8.23)); }

// Bytes of padding after each stored row of w pixels.
uint32_t row_padding(uint32_t bits_per_pixel, uint32_t w) {
    switch (bits_per_pixel) {
        case 16: return (w & 1) ? 2 : 0;
        case 24: return w % 4;
        default: return 0;
    }
}

}  // namespace

uint8_t* load_bmp_memory(const uint8_t* data, size_t size, const char* name, uint32_t* width,
                         uint32_t* height) {
    if (refuse_if_too_large(size, name)) return nullptr;
    if (size < header_bytes_read) {
        refuse(name, "is too short for its header");
        return nullptr;
    }
    // Only the low bytes of the compression and bit-count fields count; the
    // compression test comes first.
    if (data[30] != 0) {
        std::cout << "Bitmap compression " << unsigned(data[30]) << " not supported!" << std::endl;
        return nullptr;
    }
    const uint32_t bits_per_pixel = data[28];
    if (bits_per_pixel != 16 && bits_per_pixel != 24 && bits_per_pixel != 32) {
        std::cout << "Bitmap format " << bits_per_pixel << " bits per pixel not supported!" << std::endl;
        return nullptr;
    }
    const uint32_t w = read_u32(data + 18);
    const uint32_t h = read_u32(data + 22);
    const uint32_t pixel_offset = read_u32(data + 10);
    if (h & 0x80000000u) {
        refuse(name, "is stored top-down (negative height), which is not supported");
        return nullptr;
    }
    const uint64_t rgb_size = uint64_t(w) * h * 3;
    if (rgb_size > 0xFFFFFFFFu) {
        refuse(name, "is too large: width x height x 3 does not fit in 32 bits");
        return nullptr;
    }
    const uint32_t bytes_per_pixel = bits_per_pixel / 8;
    const uint32_t padding = row_padding(bits_per_pixel, w);
    const uint64_t stored_row = uint64_t(w) * bytes_per_pixel + padding;
    const uint64_t pixel_area = stored_row * h;
    // An empty picture reads no pixel bytes, wherever its offset points.
    if (pixel_area != 0 && pixel_offset + pixel_area > size) {
        refuse(name, "is too short for the pixel data its header describes");
        return nullptr;
    }

    *width = w;
    *height = h;
    std::unique_ptr<uint8_t[]> rgb(new uint8_t[size_t(rgb_size)]);
    // A picture without pixels is done; its height alone (up to 2^31 - 1)
    // would otherwise cost as many turns of the row loop.
    if (rgb_size == 0) return rgb.release();
    const uint8_t* src = data + pixel_offset;
    uint8_t* dst = rgb.get();
    for (uint32_t i = 0; i < h; ++i) {
        for (uint32_t j = 0; j < w; ++j, dst += 3, src += bytes_per_pixel) {
            if (bits_per_pixel == 16) {
                const uint32_t v = uint32_t(src[0]) | uint32_t(src[1]) << 8;
                dst[0] = level_from_5_bits((v >> 10) & 31);
                dst[1] = level_from_5_bits((v >> 5) & 31);
                dst[2] = level_from_5_bits(v & 31);
            } else {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
            }
        }
        src += padding;
    }
    return rgb.release();
}

uint8_t* load_bmp(const char* path, uint32_t* width, uint32_t* height) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file.good()) {
        std::cout << "Couldn't load texture from " << path << std::endl;
        return nullptr;
    }
    const std::streamoff length = file.tellg();
    if (length < 0) {
        std::cout << "Couldn't load texture from " << path << std::endl;
        return nullptr;
    }
    if (refuse_if_too_large(uint64_t(length), path)) return nullptr;
    file.seekg(0);
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size_t(length)]);
    file.read(reinterpret_cast<char*>(bytes.get()), length);
    // Only the bytes that actually arrived are looked at; a short read leaves
    // a file that is too short for its header or its pixels.
    const size_t got = size_t(file.gcount());
    file.close();
    return load_bmp_memory(bytes.get(), got, path, width, height);
}

bool save_bmp(const uint8_t* rgb, const char* path, uint32_t width, uint32_t height) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file.good()) {
        file.close();
        return false;
    }
    const uint32_t w = width, h = height;
    const uint32_t padding = w % 4;
    uint8_t header[54] = {};
    header[0] = 'B';
    header[1] = 'M';
    write_u32(header + 2, 54 + 3 * w * h + padding * h);
    write_u32(header + 10, 54);
    write_u32(header + 14, 40);
    write_u32(header + 18, w);
    write_u32(header + 22, h);
    header[26] = 1;
    header[28] = 24;
    write_u32(header + 34, 3 * w * h);
    file.write(reinterpret_cast<const char*>(header), sizeof header);

    // Each stored row: the pixels as blue, green, red, then zero padding to a
    // multiple of four bytes.
    const size_t row_bytes = size_t(w) * 3;
    std::unique_ptr<char[]> row(new char[row_bytes + padding]());
    const uint8_t* src = rgb;
    for (uint32_t i = 0; i < h && file.good(); ++i) {
        for (size_t j = 0; j < row_bytes; j += 3, src += 3) {
            row[j] = char(src[2]);
            row[j + 1] = char(src[1]);
            row[j + 2] = char(src[0]);
        }
        file.write(row.get(), std::streamsize(row_bytes + padding));
    }
    file.close();
    return file.good();
}
