// AVX2 form of the radial cubic up-scaling: eight output pixels at a time,
// lane by lane the same single-precision steps as the scalar form. Built for
// any x86-64 and chosen at run time; elsewhere it reports that it cannot run.
#include "cells/resample.h"

#include "cells/resample_cubic.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

using namespace cubic;

namespace {

#define TEXTART_AVX2 __attribute__((target("avx2")))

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
TEXTART_AVX2 uint32_t cubic_row_avx2(const CubicColumns& cols,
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

}  // namespace

bool upscale_avx2_available() {
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
}

bool upscale_bicubic_avx2(const uint8_t* src, uint32_t fw, uint32_t fh, uint8_t* dst,
                          uint32_t tw, uint32_t th) {
    // The gather takes signed 32-bit column indices.
    if (!upscale_avx2_available() || fw > uint32_t(INT32_MAX)) return false;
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

#else

bool upscale_avx2_available() { return false; }

bool upscale_bicubic_avx2(const uint8_t*, uint32_t, uint32_t, uint8_t*, uint32_t, uint32_t) {
    return false;
}

#endif
