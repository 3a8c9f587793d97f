// Speed of bringing a frame to textart-frames' grid of 8x16 glyphs: a
// 1920x1080 frame goes to 1920x1088 through the cubic up-scaler, a 3840x2160
// frame to the same grid through the two Gaussian passes. The up-scaler's two
// forms run on the same frame, so that their times give the ratio of the AVX2
// form to the scalar one within one run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "cells/program.h"
#include "cells/resample.h"

namespace {

void fill_pseudo_random(uint8_t* p, size_t n) {
    uint32_t x = 2463534242u;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        p[i] = uint8_t(x >> 7);
    }
}

// A pseudo-random frame of fw x fh and the size of its grid.
struct Frame {
    uint32_t fw, fh, tw, th;
    size_t bytes;
    std::unique_ptr<uint8_t[]> rgb;

    Frame(uint32_t w, uint32_t h) : fw(w), fh(h) {
        const uint32_t gw = 8, gh = 16, columns = frames_settings.columns;
        tw = columns * gw;
        th = grid_rows(columns, gw, gh, fw, fh) * gh;
        bytes = size_t(fw) * fh * 3;
        rgb.reset(new uint8_t[bytes]);
        fill_pseudo_random(rgb.get(), bytes);
    }

    void count(benchmark::State& state) const {
        state.counters["frame_MP/s"] = benchmark::Counter(
            double(fw) * fh * 1e-6 * double(state.iterations()), benchmark::Counter::kIsRate);
        state.counters["grid_MP/s"] = benchmark::Counter(
            double(tw) * th * 1e-6 * double(state.iterations()), benchmark::Counter::kIsRate);
    }
};

void resample_frame(benchmark::State& state, uint32_t fw, uint32_t fh) {
    const Frame frame(fw, fh);
    for (auto _ : state) {
        // resample_to_grid takes the buffer it is given: hand it a fresh copy.
        state.PauseTiming();
        uint8_t* picture = new uint8_t[frame.bytes];
        std::memcpy(picture, frame.rgb.get(), frame.bytes);
        state.ResumeTiming();
        std::unique_ptr<uint8_t[]> out(resample_to_grid(picture, fw, fh, frame.tw, frame.th));
        benchmark::DoNotOptimize(out.get());
        state.PauseTiming();
        out.reset();  // the picture itself when nothing was resampled
        state.ResumeTiming();
    }
    frame.count(state);
}

void BM_resample_up_1920x1080(benchmark::State& state) { resample_frame(state, 1920, 1080); }
void BM_resample_down_3840x2160(benchmark::State& state) { resample_frame(state, 3840, 2160); }

// One form of the up-scaler on a 1920x1080 frame.
template <bool avx2>
void BM_upscale_1920x1080(benchmark::State& state) {
    if (avx2 && !upscale_avx2_available()) {
        state.SkipWithError("no AVX2 on this processor");
        return;
    }
    const Frame frame(1920, 1080);
    std::unique_ptr<uint8_t[]> out(new uint8_t[size_t(frame.tw) * frame.th * 3]);
    for (auto _ : state) {
        if (avx2)
            upscale_bicubic_avx2(frame.rgb.get(), frame.fw, frame.fh, out.get(), frame.tw,
                                 frame.th);
        else
            upscale_bicubic_scalar(frame.rgb.get(), frame.fw, frame.fh, out.get(), frame.tw,
                                   frame.th);
        benchmark::DoNotOptimize(out.get());
    }
    frame.count(state);
}

}  // namespace

BENCHMARK(BM_resample_up_1920x1080)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_resample_down_3840x2160)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_upscale_1920x1080, false)
    ->Name("BM_upscale_scalar_1920x1080")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_TEMPLATE(BM_upscale_1920x1080, true)
    ->Name("BM_upscale_avx2_1920x1080")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
