// Bringing a picture to the pixel size of its cell grid: radial cubic
// up-scaling, and a two-pass Gaussian down-scaling.
//
// The output bytes are fixed by exact IEEE arithmetic: every float step below
// is its own rounded operation in the order written (the project builds with
// -ffp-contract=off), double steps are marked by their double operands, and
// every float-to-integer conversion truncates toward zero.
#include "cells/resample.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

uint32_t grid_rows(uint32_t columns, uint32_t gw, uint32_t gh, uint32_t pw, uint32_t ph) {
    // A picture without columns or a grid without row height has no rows;
    // the divisions below would divide by zero.
    if (gh == 0 || pw == 0) return 0;
    uint32_t n = columns * gw * ph + gh * pw - 1u;  // modulo 2^32
    return (n / gh) / pw;
}

// ---------------------------------------------------------------------------
// Cubic up-scaling

namespace {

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
CubicTaps cubic_taps(uint32_t pos, uint32_t n_src, uint32_t n_out) {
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

// Source rows widened to one 32-bit word per pixel (red, green, blue, 0), so
// that eight pixels can be gathered at once. Each thread keeps the four rows
// that its last output row used; neighbouring output rows mostly share them.
class WideRows {
public:
    explicit WideRows(uint32_t fw) : fw_(fw), words_(4 * size_t(fw)) {}

    // Fills rows[j] with the widened source row rows.index[j].
    void get(const uint8_t* src, const CubicTaps& taps, const uint32_t* rows[4]) {
        bool keep[4] = {false, false, false, false};
        int slot_of[4];
        for (int j = 0; j < 4; ++j) {
            slot_of[j] = -1;
            for (int k = 0; k < 4; ++k)
                if (held_[k] == int64_t(taps.index[j])) slot_of[j] = k;
            if (slot_of[j] >= 0) keep[slot_of[j]] = true;
        }
        for (int j = 0; j < 4; ++j) {
            if (slot_of[j] < 0) {
                int k = 0;
                while (keep[k]) ++k;  // at most three slots are kept here
                widen(src + size_t(taps.index[j]) * fw_ * 3, k);
                held_[k] = taps.index[j];
                keep[k] = true;
                for (int m = j; m < 4; ++m)
                    if (taps.index[m] == taps.index[j]) slot_of[m] = k;
            }
            rows[j] = words_.data() + size_t(slot_of[j]) * fw_;
        }
    }

private:
    void widen(const uint8_t* row, int slot) {
        uint32_t* out = words_.data() + size_t(slot) * fw_;
        for (uint32_t x = 0; x < fw_; ++x, row += 3)
            out[x] = uint32_t(row[0]) | uint32_t(row[1]) << 8 | uint32_t(row[2]) << 16;
    }

    uint32_t fw_;
    std::vector<uint32_t> words_;
    int64_t held_[4] = {-1, -1, -1, -1};
};

// Eight output pixels at a time from x = 0 while eight remain; returns where
// it stopped. The same single-precision steps as cubic_pixel, lane by lane;
// the kernel's three cases are all computed and the right one selected.
__attribute__((target("avx2"))) uint32_t cubic_row_avx2(const CubicColumns& cols,
                                                        const CubicTaps& rows,
                                                        const uint32_t* const wide[4],
                                                        uint8_t* out) {
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256 two = _mm256_set1_ps(2.0f), four = _mm256_set1_ps(4.0f);
    const __m256 k15 = _mm256_set1_ps(1.5f), k25 = _mm256_set1_ps(2.5f);
    const __m256 k5 = _mm256_set1_ps(5.0f), k8 = _mm256_set1_ps(8.0f);
    const __m256 khalf = _mm256_set1_ps(-0.5f), k255 = _mm256_set1_ps(255.0f);
    const __m256i byte = _mm256_set1_epi32(0xff);
    __m256 dy2[4];
    for (int j = 0; j < 4; ++j) dy2[j] = _mm256_set1_ps(rows.dist2[j]);

    const size_t tw = cols.tw;
    uint32_t x = 0;
    for (; size_t(x) + 8 <= tw; x += 8) {
        __m256 wsum = zero, c0 = zero, c1 = zero, c2 = zero;
        for (int i = 0; i < 4; ++i) {
            const __m256 dx2 = _mm256_loadu_ps(&cols.dist2[i * tw + x]);
            // A column tap at distance 2 or more weighs 0 in all its rows:
            // adding +0 to the sums changes no bit, so such taps are skipped.
            if (_mm256_movemask_ps(_mm256_cmp_ps(dx2, four, _CMP_LT_OQ)) == 0) continue;
            const __m256i col =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&cols.index[i * tw + x]));
            for (int j = 0; j < 4; ++j) {
                const __m256 d = _mm256_sqrt_ps(_mm256_add_ps(dy2[j], dx2));
                __m256 near = _mm256_sub_ps(_mm256_mul_ps(d, k15), k25);
                near = _mm256_add_ps(_mm256_mul_ps(near, _mm256_mul_ps(d, d)), one);
                __m256 far = _mm256_mul_ps(_mm256_sub_ps(d, k5), d);
                far = _mm256_sub_ps(_mm256_mul_ps(_mm256_add_ps(far, k8), d), four);
                far = _mm256_mul_ps(far, khalf);
                far = _mm256_and_ps(far, _mm256_cmp_ps(d, two, _CMP_LT_OQ));
                const __m256 w = _mm256_blendv_ps(far, near, _mm256_cmp_ps(d, one, _CMP_LT_OQ));
                const __m256i px =
                    _mm256_i32gather_epi32(reinterpret_cast<const int*>(wide[j]), col, 4);
                const __m256 v0 = _mm256_cvtepi32_ps(_mm256_and_si256(px, byte));
                const __m256 v1 = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(px, 8), byte));
                const __m256 v2 = _mm256_cvtepi32_ps(_mm256_srli_epi32(px, 16));
                wsum = _mm256_add_ps(wsum, w);
                c0 = _mm256_add_ps(c0, _mm256_mul_ps(v0, w));
                c1 = _mm256_add_ps(c1, _mm256_mul_ps(v1, w));
                c2 = _mm256_add_ps(c2, _mm256_mul_ps(v2, w));
            }
        }
        alignas(32) int32_t q[3][8];
        const __m256 c[3] = {c0, c1, c2};
        for (int ch = 0; ch < 3; ++ch) {
            __m256 v = _mm256_div_ps(c[ch], wsum);
            v = _mm256_min_ps(_mm256_max_ps(v, zero), k255);
            _mm256_store_si256(reinterpret_cast<__m256i*>(q[ch]), _mm256_cvttps_epi32(v));
        }
        uint8_t* o = out + size_t(x) * 3;
        for (int l = 0; l < 8; ++l)
            for (int ch = 0; ch < 3; ++ch) o[3 * l + ch] = uint8_t(q[ch][l]);
    }
    return x;
}

// Writes black when there is nothing to sample; true when the caller has
// nothing left to do.
bool upscale_trivial(uint32_t fw, uint32_t fh, uint8_t* dst, uint32_t tw, uint32_t th) {
    if (tw == 0 || th == 0) return true;
    if (fw == 0 || fh == 0) {
        // Nothing to sample from: the output is written black rather than
        // read from an empty source.
        std::memset(dst, 0, size_t(tw) * th * 3);
        return true;
    }
    return false;
}

}  // namespace

void upscale_bicubic_portable(const uint8_t* src, uint32_t fw, uint32_t fh, uint8_t* dst,
                              uint32_t tw, uint32_t th) {
    if (upscale_trivial(fw, fh, dst, tw, th)) return;
    const CubicColumns cols(fw, tw);
#pragma omp parallel for schedule(static)
    for (int64_t y = 0; y < int64_t(th); ++y) {
        const CubicTaps rows = cubic_taps(uint32_t(y), fh, th);
        const uint8_t* src_rows[4];
        cubic_source_rows(src, fw, rows, src_rows);
        uint8_t* out = dst + size_t(y) * tw * 3;
        for (uint32_t x = 0; x < tw; ++x) cubic_pixel(cols, x, rows, src_rows, out + size_t(x) * 3);
    }
}

bool upscale_bicubic_avx2(const uint8_t* src, uint32_t fw, uint32_t fh, uint8_t* dst,
                          uint32_t tw, uint32_t th) {
    // The gather takes signed 32-bit column indices.
    if (!__builtin_cpu_supports("avx2") || fw > uint32_t(INT32_MAX)) return false;
    if (upscale_trivial(fw, fh, dst, tw, th)) return true;
    const CubicColumns cols(fw, tw);
#pragma omp parallel
    {
        WideRows cache(fw);
#pragma omp for schedule(static)
        for (int64_t y = 0; y < int64_t(th); ++y) {
            const CubicTaps rows = cubic_taps(uint32_t(y), fh, th);
            const uint32_t* wide[4];
            cache.get(src, rows, wide);
            uint8_t* out = dst + size_t(y) * tw * 3;
            uint32_t x = cubic_row_avx2(cols, rows, wide, out);
            const uint8_t* src_rows[4];
            cubic_source_rows(src, fw, rows, src_rows);
            for (; x < tw; ++x) cubic_pixel(cols, x, rows, src_rows, out + size_t(x) * 3);
        }
    }
    return true;
}

void upscale_bicubic(const uint8_t* src, uint32_t fw, uint32_t fh, uint8_t* dst, uint32_t tw,
                     uint32_t th) {
    if (!upscale_bicubic_avx2(src, fw, fh, dst, tw, th))
        upscale_bicubic_portable(src, fw, fh, dst, tw, th);
}

// ---------------------------------------------------------------------------
// Gaussian down-scaling

namespace {

// The taps of one output sample along a line of n source samples: source
// indices first .. first + count - 1, their weights, and the weight sum.
struct GaussWindow {
    int64_t first = 0;
    int64_t count = 0;
    float wsum = 0.0f;
};

// Fills `weights` (resized as needed) for output index k at scale s. The tap
// indices are kept in 64 bits so that no size the callers accept can overflow
// them; within 32 bits they are the same numbers.
GaussWindow gauss_window(uint32_t k, float s, uint32_t n, std::vector<float>& weights) {
    GaussWindow win;
    const float c = float(k) * s + 0.5f * s;
    int64_t lo = int64_t(c - s);
    if (lo < 0) lo = 0;
    int64_t hi = int64_t(std::ceil(s + c));
    if (hi > int64_t(n) - 1) hi = int64_t(n) - 1;
    win.first = lo;
    win.count = hi >= lo ? hi - lo + 1 : 0;
    weights.resize(size_t(win.count));

    const double sd = std::sqrt(double(((6.2831855f * s) * s) / 9.0f));
    const double inv_sd = 1.0 / sd;
    const double sdbl = double(s);
    for (int64_t t = 0; t < win.count; ++t) {
        int64_t d = int64_t(c - float(lo + t));
        if (d < 0) d = -d;
        const double dd = double(d);
        const double a = ((-(dd * dd) * 0.5) / sdbl) / sdbl * 9.0;
        const float w = float(std::pow(2.7182817459106445, a) * inv_sd);
        weights[size_t(t)] = w;
        win.wsum = win.wsum + w;
    }
    return win;
}

// Channel value S / W as a byte. A window without taps (only for scales
// below 1 or an empty source, which the callers never pass) gives 0.
inline uint8_t gauss_byte(float sum, float wsum) {
    return wsum > 0.0f ? uint8_t(int32_t(sum / wsum)) : 0;
}

}  // namespace

void downscale_horizontal(const uint8_t* src, uint32_t fw, uint32_t fh, uint8_t* dst,
                          uint32_t tw, float s) {
    if (tw == 0 || fh == 0) return;

    // Every row uses the same windows: one per output column, the weights of
    // all columns side by side in `weights`.
    std::vector<GaussWindow> wins(tw);
    std::vector<size_t> offset(size_t(tw) + 1);
    std::vector<float> weights, one;
    for (uint32_t k = 0; k < tw; ++k) {
        wins[k] = gauss_window(k, s, fw, one);
        offset[k] = weights.size();
        weights.insert(weights.end(), one.begin(), one.end());
    }
    offset[tw] = weights.size();

    const size_t src_row = size_t(fw) * 3, dst_row = size_t(tw) * 3;
#pragma omp parallel for schedule(static)
    for (int64_t y = 0; y < int64_t(fh); ++y) {
        const uint8_t* line = src + size_t(y) * src_row;
        uint8_t* out = dst + size_t(y) * dst_row;
        for (uint32_t k = 0; k < tw; ++k) {
            const GaussWindow& win = wins[k];
            const float* w = weights.data() + offset[k];
            const uint8_t* p = line + size_t(win.first) * 3;
            float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f;
            for (int64_t t = 0; t < win.count; ++t, p += 3) {
                s0 = s0 + float(p[0]) * w[t];
                s1 = s1 + float(p[1]) * w[t];
                s2 = s2 + float(p[2]) * w[t];
            }
            out[3 * size_t(k) + 0] = gauss_byte(s0, win.wsum);
            out[3 * size_t(k) + 1] = gauss_byte(s1, win.wsum);
            out[3 * size_t(k) + 2] = gauss_byte(s2, win.wsum);
        }
    }
}

void downscale_vertical(const uint8_t* src, uint32_t fh, uint8_t* dst, uint32_t tw, uint32_t th,
                        float s) {
    if (tw == 0 || th == 0) return;
    const size_t row = size_t(tw) * 3;
#pragma omp parallel
    {
        std::vector<float> weights;
        std::vector<float> acc(row);
#pragma omp for schedule(static)
        for (int64_t k = 0; k < int64_t(th); ++k) {
            // One window per output row; the taps are added row by row, so
            // each sample still sums its taps in increasing order.
            const GaussWindow win = gauss_window(uint32_t(k), s, fh, weights);
            std::fill(acc.begin(), acc.end(), 0.0f);
            for (int64_t t = 0; t < win.count; ++t) {
                const uint8_t* in = src + size_t(win.first + t) * row;
                const float w = weights[size_t(t)];
                float* a = acc.data();
                // Element by element, so vector lanes give the same bits.
#pragma omp simd
                for (size_t i = 0; i < row; ++i) a[i] = a[i] + float(in[i]) * w;
            }
            uint8_t* out = dst + size_t(k) * row;
            if (win.wsum > 0.0f) {
                const float* a = acc.data();
#pragma omp simd
                for (size_t i = 0; i < row; ++i) out[i] = uint8_t(int32_t(a[i] / win.wsum));
            } else {
                std::memset(out, 0, row);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// The decision

ScalingBranch scaling_branch(uint32_t fw, uint32_t fh, uint32_t tw, uint32_t th) {
    if (fw < tw || fh < th) return ScalingBranch::Up;
    if (fw != tw || fh != th) return ScalingBranch::Down;
    return ScalingBranch::Same;
}

uint8_t* resample_to_grid(uint8_t* picture, uint32_t fw, uint32_t fh, uint32_t tw, uint32_t th) {
    switch (scaling_branch(fw, fh, tw, th)) {
    case ScalingBranch::Up: {
        uint8_t* out = new uint8_t[size_t(tw) * th * 3];
        upscale_bicubic(picture, fw, fh, out, tw, th);
        delete[] picture;
        return out;
    }
    case ScalingBranch::Down: {
        uint8_t* mid = new uint8_t[size_t(tw) * fh * 3];
        uint8_t* out = new uint8_t[size_t(tw) * th * 3];
        const float sv = float(fh) / float(th);
        const float sh = float(fw) / float(tw);
        downscale_horizontal(picture, fw, fh, mid, tw, sh);
        downscale_vertical(mid, fh, out, tw, th, sv);
        delete[] picture;
        delete[] mid;
        return out;
    }
    case ScalingBranch::Same:
        break;
    }
    return picture;
}
