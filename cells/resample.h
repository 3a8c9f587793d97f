// Bringing a picture to the pixel size of its cell grid.
#pragma once
#include <cstdint>

// Number of cell rows of a picture of pw x ph pixels on a grid of `columns`
// cells of gw pixels, the cell rows being gh pixels high. Unsigned 32-bit;
// 0 when pw or gh is 0.
uint32_t grid_rows(uint32_t columns, uint32_t gw, uint32_t gh, uint32_t pw, uint32_t ph);

// Radial cubic (Keys, a = -0.5) up-scaling of src (fw x fh) into dst (tw x th).
void upscale_bicubic(const uint8_t* src, uint32_t fw, uint32_t fh, uint8_t* dst,
                     uint32_t tw, uint32_t th);

// The two forms that upscale_bicubic chooses between, with identical bytes:
// the scalar one, and the AVX2 one (cells/resample_avx2.cpp), which returns
// false and does nothing where upscale_avx2_available() is false or for a
// source wider than 2^31 - 1 pixels.
void upscale_bicubic_scalar(const uint8_t* src, uint32_t fw, uint32_t fh, uint8_t* dst,
                            uint32_t tw, uint32_t th);
bool upscale_bicubic_avx2(const uint8_t* src, uint32_t fw, uint32_t fh, uint8_t* dst,
                          uint32_t tw, uint32_t th);

// True when this processor runs AVX2; probed once.
bool upscale_avx2_available();

// Gaussian filter along the rows: src (fw x fh) into dst (tw x fh), scale s = fw / tw.
void downscale_horizontal(const uint8_t* src, uint32_t fw, uint32_t fh, uint8_t* dst,
                          uint32_t tw, float s);

// Gaussian filter along the columns: src (tw x fh) into dst (tw x th), scale s = fh / th.
void downscale_vertical(const uint8_t* src, uint32_t fh, uint8_t* dst, uint32_t tw,
                        uint32_t th, float s);

enum class ScalingBranch { Up, Same, Down };

// Which way resample_to_grid goes for a picture of fw x fh and a grid of tw x th.
ScalingBranch scaling_branch(uint32_t fw, uint32_t fh, uint32_t tw, uint32_t th);

// Takes ownership of `picture` (fw x fh, new[]) and returns a tw x th picture
// (new[]); the incoming buffer is released unless it is returned unchanged.
uint8_t* resample_to_grid(uint8_t* picture, uint32_t fw, uint32_t fh, uint32_t tw,
                          uint32_t th);
