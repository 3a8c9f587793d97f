// Bringing a picture to the pixel size of its cell grid: radial cubic
// up-scaling, and a two-pass Gaussian down-scaling.
//
// The output bytes are fixed by exact IEEE arithmetic: every float step below
// is its own rounded operation in the order written (the project builds with
// -ffp-contract=off), double steps are marked by their double operands, and
// every float-to-integer conversion truncates toward zero.
#include "cells/resample.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "cells/resample_cubic.h"

uint32_t grid_rows(uint32_t columns, uint32_t gw, uint32_t gh, uint32_t pw, uint32_t ph) {
    // A picture without columns or a grid without row height has no rows;
    // the divisions below would divide by zero.
    if (gh == 0 || pw == 0) return 0;
    uint32_t n = columns * gw * ph + gh * pw - 1u;  // modulo 2^32
    return (n / gh) / pw;
}

// ---------------------------------------------------------------------------
// Cubic up-scaling (the AVX2 form is in resample_avx2.cpp)

void upscale_bicubic_scalar(const uint8_t* src, uint32_t fw, uint32_t fh, uint8_t* dst,
                            uint32_t tw, uint32_t th) {
    if (cubic::upscale_trivial(fw, fh, dst, tw, th)) return;
    const cubic::CubicColumns cols(fw, tw);
#pragma omp parallel for schedule(static)
    for (int64_t y = 0; y < int64_t(th); ++y) {
        const cubic::CubicTaps rows = cubic::cubic_taps(uint32_t(y), fh, th);
        const uint8_t* src_rows[4];
        cubic::cubic_source_rows(src, fw, rows, src_rows);
        uint8_t* out = dst + size_t(y) * tw * 3;
        for (uint32_t x = 0; x < tw; ++x)
            cubic::cubic_pixel(cols, x, rows, src_rows, out + size_t(x) * 3);
    }
}

void upscale_bicubic(const uint8_t* src, uint32_t fw, uint32_t fh, uint8_t* dst, uint32_t tw,
                     uint32_t th) {
    if (!upscale_bicubic_avx2(src, fw, fh, dst, tw, th))
        upscale_bicubic_scalar(src, fw, fh, dst, tw, th);
}

// ---------------------------------------------------------------------------
// Gaussian down-scaling

namespace {

// The Gaussian's constants as single-precision values, which is how the
// weights are specified: 2 pi rounded to float, and e rounded to float and
// then held as a double for pow. Their exact values show in the output bytes
// (through each weight's rounding), so neither may be replaced by a more
// precise one.
constexpr float two_pi_f = 6.2831855f;
constexpr double e_f = 2.7182817459106445;
static_assert(double(float(6.283185307179586)) == double(two_pi_f), "2 pi rounded to float");
static_assert(double(float(2.718281828459045)) == e_f, "e rounded to float");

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

    // sd = sigma * sqrt(2 pi) for sigma = s / 3: the weights' normalisation.
    const double sd = std::sqrt(double(((two_pi_f * s) * s) / 9.0f));
    const double inv_sd = 1.0 / sd;
    const double sdbl = double(s);
    for (int64_t t = 0; t < win.count; ++t) {
        int64_t d = int64_t(c - float(lo + t));
        if (d < 0) d = -d;
        const double dd = double(d);
        const double a = ((-(dd * dd) * 0.5) / sdbl) / sdbl * 9.0;  // -d^2 / (2 sigma^2)
        const float w = float(std::pow(e_f, a) * inv_sd);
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
    // Ours from here on: released as soon as the picture at grid size is complete.
    std::unique_ptr<uint8_t[]> in(picture);
    switch (scaling_branch(fw, fh, tw, th)) {
    case ScalingBranch::Up: {
        std::unique_ptr<uint8_t[]> out(new uint8_t[size_t(tw) * th * 3]);
        upscale_bicubic(in.get(), fw, fh, out.get(), tw, th);
        return out.release();
    }
    case ScalingBranch::Down: {
        std::unique_ptr<uint8_t[]> mid(new uint8_t[size_t(tw) * fh * 3]);
        std::unique_ptr<uint8_t[]> out(new uint8_t[size_t(tw) * th * 3]);
        const float sv = float(fh) / float(th);
        const float sh = float(fw) / float(tw);
        downscale_horizontal(in.get(), fw, fh, mid.get(), tw, sh);
        downscale_vertical(mid.get(), fh, out.get(), tw, th, sv);
        in.reset();
        mid.reset();
        return out.release();
    }
    case ScalingBranch::Same:
        break;
    }
    return in.release();
}
