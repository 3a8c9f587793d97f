/*
 * Encodes a described picture as PNG bytes in memory through libpng. Normally each row is packed
 * to the file's bit depth and handed over as a whole image; with first_rows_only, the header is
 * followed by a hand-made IDAT chunk whose compressed data stops early.
 */
#include "tests/png_fixtures.h"

#include <zlib.h>

#include <csetjmp>

#include <gtest/gtest.h>

namespace fixtures {

namespace {

using Bytes = std::vector<uint8_t>;

void append_to_vector(png_structp png, png_bytep data, png_size_t n) {
    Bytes* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

// One file row: samples packed at the bit depth, most significant first.
Bytes pack_row(const PngPicture& p, uint32_t y) {
    const uint32_t n = p.w * p.file_channels();
    // The bit count is rounded up to whole bytes: 5 samples of 2 bits are 10 bits and take 2
    // bytes.
    Bytes row((size_t(n) * p.bit_depth + 7) / 8, 0);
    const uint16_t* s = &p.samples[size_t(y) * n];
    for (uint32_t i = 0; i < n; ++i) {
        if (p.bit_depth == 16) {
            // PNG stores 16-bit samples with the high byte first.
            row[2 * i] = uint8_t(s[i] >> 8);
            row[2 * i + 1] = uint8_t(s[i]);
        } else {
            const uint32_t bit = i * p.bit_depth;
            // At depth 2, sample 2 starts at bit 4 and is shifted left by 8 - 2 - 4 = 2. A sample
            // must fit its depth, or its extra bits would spill into its neighbours.
            row[bit / 8] |= uint8_t(s[i] << (8 - p.bit_depth - bit % 8));
        }
    }
    return row;
}

// A zlib stream, left open, holding the first two rows of a plain picture:
// enough for a reader to start writing rows into its buffer.
Bytes first_rows_data(const PngPicture& p) {
    // The extra byte is the filter type before each row; being 0, it means no filter.
    const size_t row = (size_t(p.w) * p.file_channels() * p.bit_depth + 7) / 8 + 1;
    Bytes raw(2 * row, 0), out(compressBound(uLong(raw.size())) + 64);
    z_stream z = {};
    deflateInit(&z, 9);
    z.next_in = raw.data();
    z.avail_in = uInt(raw.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    // A sync flush puts out all input so far without a final block, so the stream never reaches
    // its end.
    deflate(&z, Z_SYNC_FLUSH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

}  // namespace

std::vector<uint8_t> encode_png(const PngPicture& p) {
    Bytes out;
    std::vector<Bytes> rows;
    std::vector<png_bytep> pointers;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, which fails the test and returns no bytes.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "the test picture could not be encoded";
        return {};
    }
    png_set_write_fn(png, &out, append_to_vector, nullptr);
    png_set_IHDR(png, info, p.w, p.h, p.bit_depth, p.color_type, p.interlace, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!p.palette.empty()) png_set_PLTE(png, info, p.palette.data(), int(p.palette.size()));
    if (!p.palette_alpha.empty())
        png_set_tRNS(png, info, p.palette_alpha.data(), int(p.palette_alpha.size()), nullptr);
    if (p.has_trans_color) png_set_tRNS(png, info, nullptr, 0, &p.trans_color);
    png_write_info(png, info);
    if (p.first_rows_only) {
        const Bytes idat = first_rows_data(p);
        png_write_chunk(png, reinterpret_cast<png_const_bytep>("IDAT"), idat.data(), idat.size());
        png_write_chunk(png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
    } else {
        for (uint32_t y = 0; y < p.h; ++y) rows.push_back(pack_row(p, y));
        for (Bytes& r : rows) pointers.push_back(r.data());
        // Taking all rows at once lets libpng make the passes of an interlaced picture itself; the
        // pointers lead into `rows`, which must outlive this call.
        png_write_image(png, pointers.data());
        png_write_end(png, info);
    }
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace fixtures
