// Speed of bringing a frame to the 240-column grid of 8x16 glyphs: a
// 1920x1080 frame goes to 1920x1088 through the cubic up-scaler, a 3840x2160
// frame to the same grid through the two Gaussian passes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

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

void resample_frame(benchmark::State& state, uint32_t fw, uint32_t fh) {
    const uint32_t gw = 8, gh = 16, columns = 240;
    const uint32_t tw = columns * gw, th = grid_rows(columns, gw, gh, fw, fh) * gh;
    const size_t bytes = size_t(fw) * fh * 3;
    uint8_t* frame = new uint8_t[bytes];
    fill_pseudo_random(frame, bytes);
    for (auto _ : state) {
        // resample_to_grid takes the buffer it is given: hand it a fresh copy.
        state.PauseTiming();
        uint8_t* picture = new uint8_t[bytes];
        std::memcpy(picture, frame, bytes);
        state.ResumeTiming();
        uint8_t* out = resample_to_grid(picture, fw, fh, tw, th);
        benchmark::DoNotOptimize(out);
        state.PauseTiming();
        delete[] out;  // the picture itself when nothing was resampled
        state.ResumeTiming();
    }
    delete[] frame;
    state.counters["frame_MP/s"] = benchmark::Counter(
        double(fw) * fh * 1e-6 * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["grid_MP/s"] = benchmark::Counter(
        double(tw) * th * 1e-6 * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_resample_up_1920x1080(benchmark::State& state) { resample_frame(state, 1920, 1080); }
void BM_resample_down_3840x2160(benchmark::State& state) { resample_frame(state, 3840, 2160); }

}  // namespace

BENCHMARK(BM_resample_up_1920x1080)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_resample_down_3840x2160)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
