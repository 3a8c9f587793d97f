// PNG reading through libpng into a bottom-up pixel buffer.
//
// Palettes, grey samples below 8 bits and tRNS transparency are expanded;
// everything else (channel count, 16-bit samples, alpha) is delivered as the
// file has it. The rows come out bottom-up because the row pointers handed to
// libpng run backwards through the buffer.
#include <csetjmp>
#include <cstring>
#include <fstream>
#include <iostream>

#include "image/png_io.h"

namespace {

// The version string the structures are created with; libpng accepts any
// 1.6.x here.
constexpr const char* png_version = "1.6.30";

// libpng's flag for a tRNS chunk in png_get_valid.
constexpr png_uint_32 info_trns = 0x10;

// Bounds on what a file can make libpng hold besides the image: the bytes of
// one chunk (or of one decompressed text or colour profile) and the number of
// ancillary chunks kept. The values are those of libpng's reference
// configuration; the library as installed may leave both unlimited.
constexpr png_alloc_size_t chunk_malloc_max = 8000000;
constexpr png_uint_32 chunk_cache_max = 1000;

// Ancillary chunks that do not bear on the pixels, as libpng's list of
// names: four letters and a NUL each.
const png_byte chunks_skipped[] = "tEXt\0zTXt\0iTXt\0sPLT\0pCAL\0sCAL\0eXIf";

bool is_skipped_chunk(const png_byte* name) {
    for (size_t at = 0; at < sizeof chunks_skipped; at += 5)
        if (std::memcmp(name, chunks_skipped + at, 4) == 0) return true;
    return false;
}

// libpng hands every unknown chunk here once it has read it (1: dropped,
// -1: an error). One of the chunks above is dropped, except before the
// header, where the library's own handlers of those chunks make it an error.
// Any other chunk is treated as the library treats an unknown chunk by
// default: an ancillary one is dropped, a critical one is an error.
int drop_skipped_chunk(png_structp, png_unknown_chunkp chunk) {
    if (is_skipped_chunk(chunk->name)) return (chunk->location & PNG_HAVE_IHDR) ? 1 : -1;
    const bool ancillary = (chunk->name[0] & 0x20) != 0;
    return ancillary ? 1 : -1;
}

}  // namespace

void png_stream_read(png_structp png, png_bytep data, png_size_t length) {
    std::istream* in = static_cast<std::istream*>(png_get_io_ptr(png));
    in->read(reinterpret_cast<char*>(data), std::streamsize(length));
    if (in->gcount() != std::streamsize(length)) png_error(png, "the file ends too early");
}

namespace {

// The bytes after the signature of a file held in memory.
struct ByteSpan {
    const uint8_t* next;
    size_t left;
};

void png_span_read(png_structp png, png_bytep data, png_size_t length) {
    ByteSpan* span = static_cast<ByteSpan*>(png_get_io_ptr(png));
    if (length > span->left) png_error(png, "the file ends too early");
    std::memcpy(data, span->next, length);
    span->next += length;
    span->left -= length;
}

// Everything after the signature test, the same for a file and for bytes in
// memory: `read` delivers the bytes after the signature from `io`.
uint8_t* read_png_after_signature(png_rw_ptr read, void* io, uint32_t* width, uint32_t* height,
                                  uint32_t* channels, uint32_t* bits_per_sample) {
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

    // Without bounds a short file that announces a huge chunk makes libpng
    // allocate that much before it finds that the file ends.
    png_set_chunk_malloc_max(png, chunk_malloc_max);
    png_set_chunk_cache_max(png, chunk_cache_max);
    // The first of those does not reach every chunk: the library takes the
    // bytes of a text, sPLT, pCAL, sCAL or eXIf chunk whole, in one allocation of
    // the announced length (up to 2 GiB), before it reads them. The reader
    // uses none of them, so they go the way of unknown chunks, whose bytes
    // are held only up to the limit and are then dropped by
    // drop_skipped_chunk.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, chunks_skipped,
                                int(sizeof chunks_skipped / 5));
    png_set_read_user_chunk_fn(png, nullptr, drop_skipped_chunk);

    png_set_read_fn(png, io, read);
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
    return pixels;
}

bool is_png_signature(const png_byte* signature) {
    if (png_sig_cmp(signature, 0, 8) == 0) return true;
    std::cout << "Not a valid PNG!" << std::endl;
    return false;
}

}  // namespace

uint8_t* load_png_memory(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height,
                         uint32_t* channels, uint32_t* bits_per_sample) {
    // A file shorter than the signature leaves zeros in its place, which
    // never match.
    png_byte signature[8] = {};
    if (size > 0) std::memcpy(signature, data, size < 8 ? size : 8);
    if (!is_png_signature(signature)) return nullptr;
    ByteSpan span = {data + 8, size - 8};
    return read_png_after_signature(png_span_read, &span, width, height, channels,
                                    bits_per_sample);
}

// The file is not read into memory first: libpng takes its bytes straight
// from the stream, so a file costs no more than its pixel buffer, however
// large it is, and the reader stops after the image data as the memory form
// does.
uint8_t* load_png(const char* path, uint32_t* width, uint32_t* height, uint32_t* channels,
                  uint32_t* bits_per_sample) {
    std::ifstream file(path, std::ios::binary);
    if (file.bad() || !file.is_open()) {
        std::cout << "Couldn't load texture from " << path << std::endl;
        return nullptr;
    }
    png_byte signature[8] = {};
    file.read(reinterpret_cast<char*>(signature), 8);
    if (!is_png_signature(signature)) return nullptr;
    uint8_t* pixels = read_png_after_signature(png_stream_read, static_cast<std::istream*>(&file),
                                               width, height, channels, bits_per_sample);
    file.close();
    return pixels;
}
