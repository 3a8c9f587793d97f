// Resampling a picture to its grid: row counts, the choice of scaler, the
// Gaussian passes and the cubic up-scaler.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <memory>
#include <vector>

#include "cells/resample.h"
#include "tests/fixtures.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------
// Straight transcriptions of the two filters, one output sample and one tap
// at a time, with nothing shared or precomputed. The library's versions must
// give the same bytes.

// One Gaussian output sample at index k of a line of n pixels, pixel x at
// line + x * stride.
void gauss_sample_literal(const uint8_t* line, size_t stride, uint32_t n, float s, uint32_t k,
                          uint8_t* out) {
    float c = float(k) * s + 0.5f * s;
    int32_t lo = int32_t(c - s);
    if (lo < 0) lo = 0;
    int32_t hi = int32_t(std::ceil(s + c));
    int32_t last = std::min(int32_t(n) - 1, hi);
    double sd = std::sqrt(double(((6.2831855f * s) * s) / 9.0f));
    float wsum = 0.0f;
    float sum[3] = {0.0f, 0.0f, 0.0f};
    for (int32_t x = lo; x <= last; ++x) {
        int32_t d = int32_t(c - float(x));
        d = d < 0 ? -d : d;
        double a = ((-(double(d) * double(d)) * 0.5) / double(s)) / double(s) * 9.0;
        float w = float(std::pow(2.7182817459106445, a) * (1.0 / sd));
        wsum = wsum + w;
        for (int j = 0; j < 3; ++j) sum[j] = sum[j] + float(line[size_t(x) * stride + j]) * w;
    }
    for (int j = 0; j < 3; ++j) out[j] = uint8_t(int32_t(sum[j] / wsum));
}

Bytes horizontal_literal(const Bytes& src, uint32_t fw, uint32_t fh, uint32_t tw, float s) {
    Bytes out(size_t(tw) * fh * 3);
    for (uint32_t y = 0; y < fh; ++y)
        for (uint32_t k = 0; k < tw; ++k)
            gauss_sample_literal(&src[size_t(y) * fw * 3], 3, fw, s, k,
                                 &out[(size_t(y) * tw + k) * 3]);
    return out;
}

Bytes vertical_literal(const Bytes& src, uint32_t fh, uint32_t tw, uint32_t th, float s) {
    Bytes out(size_t(tw) * th * 3);
    for (uint32_t k = 0; k < th; ++k)
        for (uint32_t x = 0; x < tw; ++x)
            gauss_sample_literal(&src[size_t(x) * 3], size_t(tw) * 3, fh, s, k,
                                 &out[(size_t(k) * tw + x) * 3]);
    return out;
}

float keys_literal(float d) {
    if (d < 1.0f) {
        float t = d * 1.5f;
        t = t - 2.5f;
        float u = d * d;
        float k = t * u;
        return k + 1.0f;
    }
    if (d < 2.0f) return ((((d - 5.0f) * d) + 8.0f) * d - 4.0f) * (-0.5f);
    return 0.0f;
}

Bytes upscale_literal(const Bytes& src, uint32_t fw, uint32_t fh, uint32_t tw, uint32_t th) {
    Bytes out(size_t(tw) * th * 3);
    for (uint32_t y = 0; y < th; ++y) {
        for (uint32_t x = 0; x < tw; ++x) {
            float xs = (float(x) * float(fw)) / float(tw);
            float ys = (float(y) * float(fh)) / float(th);
            int32_t ix = int32_t(xs), iy = int32_t(ys);
            float w_sum = 0.0f;
            float c[3] = {0.0f, 0.0f, 0.0f};
            for (int32_t sx = ix - 1; sx <= ix + 2; ++sx) {
                for (int32_t sy = iy - 1; sy <= iy + 2; ++sy) {
                    float dx2 = (float(sx) - xs) * (float(sx) - xs);
                    float dy2 = (float(sy) - ys) * (float(sy) - ys);
                    float r2 = dy2 + dx2;
                    float d = float(std::sqrt(double(r2)));
                    float w = keys_literal(d);
                    int32_t cx = sx < 0 ? 0 : sx > int32_t(fw) - 1 ? int32_t(fw) - 1 : sx;
                    int32_t cy = sy < 0 ? 0 : sy > int32_t(fh) - 1 ? int32_t(fh) - 1 : sy;
                    const uint8_t* p = &src[(size_t(cy) * fw + size_t(cx)) * 3];
                    w_sum = w_sum + w;
                    for (int j = 0; j < 3; ++j) c[j] = c[j] + float(p[j]) * w;
                }
            }
            for (int j = 0; j < 3; ++j) {
                float q = c[j] / w_sum;
                out[(size_t(y) * tw + x) * 3 + j] = q < 0.0f ? 0 : q > 255.0f ? 255 : uint8_t(int32_t(q));
            }
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Calls of the library into exactly sized vectors (so that the sanitizer
// sees any access beyond them).

Bytes horizontal(const Bytes& src, uint32_t fw, uint32_t fh, uint32_t tw, float s) {
    Bytes out(size_t(tw) * fh * 3);
    downscale_horizontal(src.data(), fw, fh, out.data(), tw, s);
    return out;
}

Bytes vertical(const Bytes& src, uint32_t fh, uint32_t tw, uint32_t th, float s) {
    Bytes out(size_t(tw) * th * 3);
    downscale_vertical(src.data(), fh, out.data(), tw, th, s);
    return out;
}

Bytes upscale(const Bytes& src, uint32_t fw, uint32_t fh, uint32_t tw, uint32_t th) {
    Bytes out(size_t(tw) * th * 3);
    upscale_bicubic(src.data(), fw, fh, out.data(), tw, th);
    return out;
}

// A grey picture, each pixel's three channels equal to `v`.
Bytes grey(const std::vector<int>& v) {
    Bytes out;
    for (int x : v) out.insert(out.end(), 3, uint8_t(x));
    return out;
}

// A line of grey samples run through one Gaussian pass to `n_out` samples,
// as a row (horizontal pass) or as a column (vertical pass), scale n / n_out.
// Returns the first channel; the three must agree.
std::vector<int> gauss_line(const std::vector<int>& line, uint32_t n_out, bool along_columns) {
    uint32_t n = uint32_t(line.size());
    float s = float(n) / float(n_out);
    Bytes out = along_columns ? vertical(grey(line), n, 1, n_out, s)
                              : horizontal(grey(line), n, 1, n_out, s);
    std::vector<int> res;
    for (uint32_t k = 0; k < n_out; ++k) {
        EXPECT_EQ(out[3 * k], out[3 * k + 1]);
        EXPECT_EQ(out[3 * k], out[3 * k + 2]);
        res.push_back(out[3 * k]);
    }
    return res;
}

// ---------------------------------------------------------------------------

TEST(GridRows, Examples) {
    struct Case {
        uint32_t columns, gw, gh, pw, ph, rows;
    } cases[] = {
        {240, 4, 8, 960, 540, 68},    // 960 x 544 pixels, so the frame is scaled up
        {200, 8, 16, 640, 480, 75},
        {200, 8, 16, 1600, 1190, 75},
        {200, 8, 16, 1600, 1200, 75},
        {200, 8, 16, 1601, 10, 1},
        {200, 8, 16, 640, 0, 0},
        {240, 8, 16, 1920, 1080, 68},
        // 240 * 8 * 2236963 wraps to 1664 in 32 bits.
        {240, 8, 16, 1, 2236963, 104},
        // No columns, or no row height: no rows rather than a division by zero.
        {200, 8, 16, 0, 480, 0},
        {200, 8, 0, 640, 480, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(grid_rows(c.columns, c.gw, c.gh, c.pw, c.ph), c.rows)
            << c.columns << " columns of " << c.gw << "x" << c.gh << ", " << c.pw << "x" << c.ph;
}

// The branch taken, and the result of each branch against the literal
// filters, including empty targets and sources.
TEST(ResampleToGrid, BranchesAndResults) {
    struct Case {
        uint32_t fw, fh, tw, th;
        ScalingBranch branch;
    } cases[] = {
        {6, 4, 6, 4, ScalingBranch::Same},
        {0, 0, 0, 0, ScalingBranch::Same},
        {3, 2, 8, 5, ScalingBranch::Up},
        {9, 3, 6, 5, ScalingBranch::Up},          // wider, but lower than the grid
        {4, 9, 6, 5, ScalingBranch::Up},          // higher, but narrower
        {1601, 10, 1600, 16, ScalingBranch::Up},  // one pixel wider than the grid
        {640, 0, 1600, 0, ScalingBranch::Up},     // no rows
        {12, 9, 6, 5, ScalingBranch::Down},
        {6, 9, 6, 5, ScalingBranch::Down},  // same width: the row pass still runs, at scale 1
        {12, 5, 6, 5, ScalingBranch::Down},  // same height: the column pass at scale 1
        {7, 3, 5, 0, ScalingBranch::Down},   // no target rows
        {5, 0, 3, 0, ScalingBranch::Down},   // no source rows: empty intermediate
        {4, 3, 0, 0, ScalingBranch::Down},   // no target columns
    };
    uint32_t seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fw << "x" << c.fh << " -> " << c.tw << "x" << c.th);
        EXPECT_EQ(scaling_branch(c.fw, c.fh, c.tw, c.th), c.branch);
        Bytes src = fixtures::random_rgb(c.fw, c.fh, seed++);
        Bytes expected;
        if (c.branch == ScalingBranch::Up) {
            expected = upscale_literal(src, c.fw, c.fh, c.tw, c.th);
        } else if (c.branch == ScalingBranch::Down) {
            Bytes mid = horizontal_literal(src, c.fw, c.fh, c.tw, float(c.fw) / float(c.tw));
            expected = vertical_literal(mid, c.fh, c.tw, c.th, float(c.fh) / float(c.th));
        } else {
            expected = src;
        }
        std::unique_ptr<uint8_t[]> picture = fixtures::new_copy(src);
        const uint8_t* given = picture.get();
        const std::unique_ptr<uint8_t[]> result(
            resample_to_grid(picture.release(), c.fw, c.fh, c.tw, c.th));
        ASSERT_NE(result, nullptr);
        if (c.branch == ScalingBranch::Same) {
            EXPECT_EQ(result.get(), given);  // no copy: the picture itself comes back
        }
        EXPECT_EQ(Bytes(result.get(), result.get() + size_t(c.tw) * c.th * 3), expected);
    }
}

// The per-column and per-row windows give the bytes of the per-tap rule, at
// scales 1, 1.5, 2, 2.37 and n (a one-sample target).
TEST(GaussianPasses, MatchPerTapRule) {
    struct Case {
        uint32_t n_in, n_out, across;
    } cases[] = {
        {12, 12, 5}, {12, 8, 4}, {12, 6, 3}, {237, 100, 2}, {19, 1, 3},
        {1, 1, 2},   {1000, 7, 2}, {97, 41, 23}, {64, 30, 40},
    };
    uint32_t seed = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n_in << " -> " << c.n_out << ", " << c.across
                                        << " lines");
        float s = float(c.n_in) / float(c.n_out);
        Bytes rows = fixtures::random_rgb(c.n_in, c.across, seed++);
        EXPECT_EQ(horizontal(rows, c.n_in, c.across, c.n_out, s),
                  horizontal_literal(rows, c.n_in, c.across, c.n_out, s));
        Bytes cols = fixtures::random_rgb(c.across, c.n_in, seed++);
        EXPECT_EQ(vertical(cols, c.n_in, c.across, c.n_out, s),
                  vertical_literal(cols, c.n_in, c.across, c.n_out, s));
    }
}

// At scale 1 sample k mixes k-1, k, k+1, k+2 as q:1:1:q (q = e^-4.5); the
// first sample has only the taps 0, 1, 2 and the last only n-2, n-1.
TEST(GaussianPasses, ScaleOneLines) {
    struct Case {
        const char* what;
        std::vector<int> line, expected;
    } cases[] = {
        // 255 / (2 + 2q) = 126.1 at the two d = 0 taps, 255q / (2 + 2q) = 1.4 at d = 1.
        {"impulse", {0, 0, 0, 0, 255, 0, 0, 0, 0}, {0, 0, 1, 126, 126, 1, 0, 0, 0}},
        // First sample: 255 / (2 + q) = 126.8.
        {"first", {255, 0, 0, 0, 0, 0}, {126, 1, 0, 0, 0, 0}},
        // Last sample: 255 / (1 + q) = 252.2, and 255q / (1 + q) = 2.8.
        {"last", {0, 0, 0, 0, 0, 255}, {0, 0, 0, 1, 126, 252}},
        {"next to last", {0, 0, 0, 0, 255, 0}, {0, 0, 1, 126, 126, 2}},
        // The quotient of a uniform line falls just below 255.
        {"all 255", std::vector<int>(9, 255), std::vector<int>(9, 254)},
        {"all 0", std::vector<int>(9, 0), std::vector<int>(9, 0)},
    };
    for (const Case& c : cases) {
        for (bool along_columns : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (along_columns ? ", columns" : ", rows"));
            EXPECT_EQ(gauss_line(c.line, uint32_t(c.line.size()), along_columns), c.expected);
        }
    }
}

// A one-sample target spans the whole line with weights falling off from its
// middle: for 7 samples, c = 3.5 and the distances are 3 2 1 0 0 1 2.
TEST(GaussianPasses, OneSampleTarget) {
    struct Case {
        std::vector<int> line;
        int expected;
    } cases[] = {
        {{255, 0, 0, 0, 0, 0, 0}, 19},  // d = 3: the far low end still counts
        {{0, 0, 0, 0, 0, 0, 255}, 31},  // d = 2 at the high end
        {{0, 0, 0, 255, 0, 0, 0}, 45},
        {{0, 0, 0, 0, 255, 0, 0}, 45},
    };
    for (const Case& c : cases)
        for (bool along_columns : {false, true})
            EXPECT_EQ(gauss_line(c.line, 1, along_columns), std::vector<int>{c.expected});
}

// The up-scaler's two forms: the scalar one and the AVX2 one, which this
// processor may lack.
enum class UpscaleForm { scalar, avx2 };

class UpscaleForms : public testing::TestWithParam<UpscaleForm> {
protected:
    void SetUp() override {
        if (GetParam() == UpscaleForm::avx2 && !upscale_avx2_available())
            GTEST_SKIP() << "this processor cannot run the AVX2 up-scaler";
    }
    // Runs this test's form; false when it declined.
    bool run(const Bytes& src, uint32_t fw, uint32_t fh, Bytes& out, uint32_t tw, uint32_t th) {
        if (GetParam() == UpscaleForm::avx2)
            return upscale_bicubic_avx2(src.data(), fw, fh, out.data(), tw, th);
        upscale_bicubic_scalar(src.data(), fw, fh, out.data(), tw, th);
        return true;
    }
};

INSTANTIATE_TEST_SUITE_P(Forms, UpscaleForms,
                         testing::Values(UpscaleForm::scalar, UpscaleForm::avx2),
                         [](const testing::TestParamInfo<UpscaleForm>& info) {
                             return info.param == UpscaleForm::avx2 ? "avx2" : "scalar";
                         });

// Each form of the up-scaler, and the routine that chooses between them, give
// the bytes of the literal rule, for shapes that stress its borders (one pixel
// wide or high, shrinking in one direction, the grid one pixel narrower than
// the picture, widths around the vector width) and for a spread of other sizes.
TEST_P(UpscaleForms, BuildsMatchLiteralRule) {
    struct Case {
        uint32_t fw, fh, tw, th;
    } fixed[] = {
        {3, 2, 8, 5},   {1, 7, 9, 12},   {7, 1, 12, 9},    {1, 1, 4, 3},          {5, 5, 10, 10},
        {4, 9, 10, 6},  {9, 4, 6, 10},   {17, 13, 40, 33}, {1601, 10, 1600, 16},  {64, 48, 200, 150},
        {40, 30, 33, 70}, {3, 50, 20, 31}, {2, 2, 7, 7},   {2, 2, 17, 3},
    };
    std::vector<Case> cases(std::begin(fixed), std::end(fixed));
    Bytes r = fixtures::random_bytes(4 * 24, 77);
    for (size_t i = 0; i < r.size(); i += 4)
        cases.push_back({1u + r[i] % 40, 1u + r[i + 1] % 30, 1u + r[i + 2] % 70, 1u + r[i + 3] % 50});
    uint32_t seed = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fw << "x" << c.fh << " -> " << c.tw << "x" << c.th);
        Bytes src = fixtures::random_rgb(c.fw, c.fh, seed++);
        const Bytes expected = upscale_literal(src, c.fw, c.fh, c.tw, c.th);
        EXPECT_EQ(upscale(src, c.fw, c.fh, c.tw, c.th), expected);
        Bytes out(expected.size());
        EXPECT_TRUE(run(src, c.fw, c.fh, out, c.tw, c.th));
        EXPECT_EQ(out, expected);
    }
}

TEST(Upscale, UniformPictureGivesVOrVMinusOne) {
    const int values[] = {0, 1, 77, 128, 254, 255};
    struct Size {
        uint32_t fw, fh, tw, th;
    } sizes[] = {{3, 2, 8, 5}, {1, 4, 7, 9}, {9, 4, 6, 10}};
    for (int v : values) {
        for (const Size& z : sizes) {
            Bytes out = upscale(Bytes(size_t(z.fw) * z.fh * 3, uint8_t(v)), z.fw, z.fh, z.tw, z.th);
            for (uint8_t b : out) {
                if (v == 0) {
                    ASSERT_EQ(b, 0);
                } else {
                    ASSERT_TRUE(b == v || b == v - 1) << "v " << v << " gave " << int(b);
                }
            }
        }
    }
}

// One 255 on black, doubled: its own position clamps to 255 (quotient about
// 356), the positions of its diagonal neighbours clamp to 0.
TEST(Upscale, SinglePixelDoubled) {
    Bytes src(5 * 5 * 3, 0);
    std::memset(&src[(2 * 5 + 2) * 3], 255, 3);
    Bytes out = upscale(src, 5, 5, 10, 10);
    auto at = [&](uint32_t x, uint32_t y) { return out[(y * 10 + x) * 3]; };
    EXPECT_EQ(at(4, 4), 255);
    EXPECT_EQ(at(2, 2), 0);
    EXPECT_EQ(at(6, 2), 0);
    EXPECT_EQ(at(2, 6), 0);
    EXPECT_EQ(at(6, 6), 0);
}

// Keys' kernel and the weighted mean in double precision, reading clamped
// pixels, for a check of the border pixels that does not share the float
// steps of the literal rule.
double radial_mean(const Bytes& src, uint32_t fw, uint32_t fh, double xs, double ys) {
    auto kernel = [](double d) {
        return d < 1 ? 1.5 * d * d * d - 2.5 * d * d + 1
                     : d < 2 ? -0.5 * (d * d * d - 5 * d * d + 8 * d - 4) : 0.0;
    };
    double sum = 0, wsum = 0;
    for (int sx = int(xs) - 1; sx <= int(xs) + 2; ++sx) {
        for (int sy = int(ys) - 1; sy <= int(ys) + 2; ++sy) {
            double w = kernel(std::hypot(sx - xs, sy - ys));
            int cx = std::min(std::max(sx, 0), int(fw) - 1);
            int cy = std::min(std::max(sy, 0), int(fh) - 1);
            sum += w * src[(size_t(cy) * fw + cx) * 3];
            wsum += w;
        }
    }
    return std::min(std::max(sum / wsum, 0.0), 255.0);
}

// Taps beyond the border read the border pixel, each with the weight of its
// own unclamped distance: the first pixel (taps at -1) and the last column
// and row (taps past the source).
TEST(Upscale, BorderTapsReadTheBorderPixel) {
    const uint32_t fw = 3, fh = 2, tw = 8, th = 5;
    Bytes src = grey({40, 90, 250, 200, 10, 160});
    Bytes out = upscale(src, fw, fh, tw, th);
    const uint32_t pixels[][2] = {{0, 0}, {tw - 1, 0}, {tw - 1, 2}, {3, th - 1}, {tw - 1, th - 1}};
    for (const auto& p : pixels) {
        double expected = radial_mean(src, fw, fh, double(p[0]) * fw / tw, double(p[1]) * fh / th);
        EXPECT_NEAR(out[(p[1] * tw + p[0]) * 3], expected, 1.0) << p[0] << "," << p[1];
    }
}

// Nothing to read: an empty source gives a black output instead of reads
// outside it; an empty target is left alone.
TEST(Upscale, EmptySourceOrTarget) {
    Bytes out(4 * 3 * 3, 7);
    upscale_bicubic(nullptr, 0, 5, out.data(), 4, 3);
    EXPECT_EQ(out, Bytes(out.size(), 0));
    upscale_bicubic(nullptr, 5, 0, out.data(), 4, 3);
    EXPECT_EQ(out, Bytes(out.size(), 0));
    Bytes src = fixtures::random_rgb(3, 3, 9);
    upscale_bicubic(src.data(), 3, 3, nullptr, 0, 4);
    upscale_bicubic(src.data(), 3, 3, nullptr, 4, 0);
}

}  // namespace
