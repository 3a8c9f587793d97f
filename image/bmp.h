// Uncompressed Windows bitmaps (16, 24 or 32 bits per pixel) to and from RgbBuffers.
//
// An RgbBuffer is width x height x 3 bytes allocated with new[], rows from the
// bottom of the picture upwards, each pixel red, green, blue, no gap between rows.
#pragma once
#include <cstddef>
#include <cstdint>

// Reads a BMP file into a new RgbBuffer (release with delete[]). On failure
// prints one line on standard output, returns nullptr and leaves width and
// height untouched.
uint8_t* load_bmp(const char* path, uint32_t* width, uint32_t* height);

// The same over the bytes of a whole file held in memory; `name` is only used
// in messages. load_bmp reads the file and calls this.
uint8_t* load_bmp_memory(const uint8_t* data, size_t size, const char* name,
                         uint32_t* width, uint32_t* height);

// Writes an RgbBuffer as a 24-bit BMP file. Returns false when the file cannot
// be created or any write or the close fails.
bool save_bmp(const uint8_t* rgb, const char* path, uint32_t width, uint32_t height);
