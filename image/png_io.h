// PNG files through libpng.
#pragma once
#include <cstddef>
#include <cstdint>
#include <png.h>

// Reads a PNG file into a new pixel buffer (release with delete[]) whose rows run
// from the bottom of the picture upwards. Palettes, grey below 8 bits and tRNS
// are expanded; otherwise the file's channels (1 to 4, reported) and sample depth
// (8 or 16 bits, most significant byte first; reported through bits_per_sample
// when it is not null) are kept. On failure prints one line on standard output,
// returns nullptr and writes none of the out-parameters.
uint8_t* load_png(const char* path, uint32_t* width, uint32_t* height, uint32_t* channels,
                  uint32_t* bits_per_sample = nullptr);

// The same over the bytes of a whole file held in memory, with the same lines
// and results; load_png reads the file through the same steps.
uint8_t* load_png_memory(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height,
                         uint32_t* channels, uint32_t* bits_per_sample = nullptr);

// libpng read callback: reads from the std::istream given as io pointer and
// raises a libpng error when the stream delivers fewer bytes than asked.
void png_stream_read(png_structp png, png_bytep data, png_size_t length);

// Writes an RgbBuffer as an 8-bit RGB PNG file (compression level 1).
// Returns 1 on success, 0 for a null buffer, a file that cannot be created or
// a libpng failure.
int save_png(const uint8_t* rgb, const char* path, uint32_t width, uint32_t height);
