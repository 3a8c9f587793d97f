// The parts of the radial cubic up-scaling that its scalar and its vector
// form share: the kernel, the taps of an output row or column, one output
// pixel by the scalar steps. Internal to cells/resample*.cpp.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace cubic {

// Keys' cubic convolution kernel, a = -0.5, in single precision.
inline float cubic_kernel(float d) {
    if (d < 1.0f) {
        float t = d * 1.5f;
        t = t - 2.5f;
        float u = d * d;
        float k = t * u;
        return k + 1.0f;
    }
    if (d < 2.0f) return ((((d - 5.0f) * d) + 8.0f) * d - 4.0f) * -0.5f;
    return 0.0f;
}

// The four taps of one output row: the squared distances from the unclamped
// source rows iy-1 .. iy+2 to the sampling position, and the clamped rows
// that are read. Columns use the same rule (CubicColumns).
struct CubicTaps {
    float dist2[4];
    uint32_t index[4];
};

// pos is the output index, n_out the output size and n_src (> 0) the source
// size along the same direction.
inline CubicTaps cubic_taps(uint32_t pos, uint32_t n_src, uint32_t n_out) {
    CubicTaps t;
    const float p = (float(pos) * float(n_src)) / float(n_out);
    const int64_t ip = int64_t(p);
    const int64_t last = int64_t(n_src) - 1;
    for (int i = 0; i < 4; ++i) {
        const int64_t sp = ip - 1 + i;
        const float diff = float(sp) - p;
        t.dist2[i] = diff * diff;
        t.index[i] = uint32_t(sp < 0 ? 0 : sp > last ? last : sp);
    }
    return t;
}

// The horizontal taps depend only on the output column, so they are taken
// once per column. Tap i of column x sits at i * tw + x, so that the vector
// code loads eight neighbouring columns at once.
struct CubicColumns {
    uint32_t tw = 0;
    std::vector<float> dist2;
    std::vector<uint32_t> index;

    CubicColumns(uint32_t fw, uint32_t width) : tw(width), dist2(4 * size_t(width)),
                                                index(4 * size_t(width)) {
        for (uint32_t x = 0; x < tw; ++x) {
            const CubicTaps t = cubic_taps(x, fw, tw);
            for (int i = 0; i < 4; ++i) {
                dist2[i * size_t(tw) + x] = t.dist2[i];
                index[i * size_t(tw) + x] = t.index[i];
            }
        }
    }
};

// Output pixel x of a row whose taps are `rows`; src_rows[j] is the start of
// source row rows.index[j]. The 16 taps go column tap outside, row tap inside.
inline void cubic_pixel(const CubicColumns& cols, uint32_t x, const CubicTaps& rows,
                        const uint8_t* const src_rows[4], uint8_t* out) {
    float wsum = 0.0f, c0 = 0.0f, c1 = 0.0f, c2 = 0.0f;
    for (int i = 0; i < 4; ++i) {
        const float dx2 = cols.dist2[i * size_t(cols.tw) + x];
        const size_t offset = size_t(cols.index[i * size_t(cols.tw) + x]) * 3;
        for (int j = 0; j < 4; ++j) {
            const float r2 = rows.dist2[j] + dx2;
            // The single-precision square root equals the double one rounded
            // to single (double carries more than 2 * 24 + 2 bits).
            const float w = cubic_kernel(std::sqrt(r2));
            const uint8_t* p = src_rows[j] + offset;
            wsum = wsum + w;
            c0 = c0 + float(p[0]) * w;
            c1 = c1 + float(p[1]) * w;
            c2 = c2 + float(p[2]) * w;
        }
    }
    const float q[3] = {c0 / wsum, c1 / wsum, c2 / wsum};
    for (int ch = 0; ch < 3; ++ch)
        out[ch] = q[ch] < 0.0f ? 0 : q[ch] > 255.0f ? 255 : uint8_t(q[ch]);
}

// The source rows that output row y reads.
inline void cubic_source_rows(const uint8_t* src, uint32_t fw, const CubicTaps& rows,
                              const uint8_t* src_rows[4]) {
    for (int j = 0; j < 4; ++j) src_rows[j] = src + size_t(rows.index[j]) * fw * 3;
}

// Writes black when there is nothing to sample; true when the caller has
// nothing left to do.
inline bool upscale_trivial(uint32_t fw, uint32_t fh, uint8_t* dst, uint32_t tw, uint32_t th) {
    if (tw == 0 || th == 0) return true;
    if (fw == 0 || fh == 0) {
        // Nothing to sample from: the output is written black rather than
        // read from an empty source.
        std::memset(dst, 0, size_t(tw) * th * 3);
        return true;
    }
    return false;
}

}  // namespace cubic
