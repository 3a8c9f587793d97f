// PNG writing through libpng: an RgbBuffer as an 8-bit RGB file.
#include <csetjmp>
#include <cstdio>

#include "image/png_io.h"

int save_png(const uint8_t* rgb, const char* path, uint32_t width, uint32_t height) {
    if (!rgb) return 0;
    FILE* fp = std::fopen(path, "wb");
    if (!fp) return 0;
    png_structp png = png_create_write_struct("1.6.30", nullptr, nullptr, nullptr);
    if (!png) {
        std::fclose(fp);
        return 0;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        std::fclose(fp);
        return 0;
    }
    if (setjmp(*png_set_longjmp_fn(png, longjmp, sizeof(jmp_buf)))) {
        std::fclose(fp);
        png_destroy_write_struct(&png, &info);
        return 0;
    }

    png_init_io(png, fp);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The file stores its rows from the top of the picture down: buffer row
    // h - 1 first.
    const size_t row_bytes = size_t(width) * 3;
    for (uint32_t k = 0; k < height; ++k) png_write_row(png, rgb + row_bytes * (height - 1 - k));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // The last bytes reach the file only when it is closed: a failed close is
    // a failed write.
    return std::fclose(fp) == 0 ? 1 : 0;
}
