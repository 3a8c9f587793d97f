// Speed of the cell search on one cell row of each program: textart-frames
// (240 cells of 8x16 pixels, 190 glyphs, f0 = 0.07, each cell seeded with the
// previous frame's choice) and textart-still (200 cells, 225 glyphs,
// f0 = 0.15, no seed), over a smooth photo-like picture. Reported as cells
// per second: the reference search and the optimised one (each kernel on one
// thread, and the row routine on all threads).
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "cells/match.h"
#include "cells/match_fast.h"

namespace {

constexpr uint32_t gw = 8, gh = 16;

// A glyph set like a real font's: glyph 0 blank, the others with ink on a
// glyph-dependent share of pixels, mostly 0 and 255 with some levels between
// (anti-aliased edges); the bold masks carry more ink. Underlines on mask row 1.
struct BenchSet {
    std::vector<GlyphMask> normal, bold;
    std::vector<uint8_t> underline, underline_bold;

    explicit BenchSet(uint32_t glyphs) {
        std::mt19937 rng(glyphs);
        for (uint32_t g = 0; g < glyphs; ++g) {
            GlyphMask n(gw * gh, 0), b(gw * gh, 0);
            const uint32_t ink = g == 0 ? 0 : 10 + rng() % 40;  // percent
            for (uint32_t pos = 0; pos < gw * gh && g != 0; ++pos) {
                const uint32_t x = rng() % 100, y = rng() % 100;
                n[pos] = x < ink ? 255 : x < ink + 8 ? uint8_t(1 + rng() % 254) : 0;
                b[pos] = y < ink + 10 ? 255 : y < ink + 18 ? uint8_t(1 + rng() % 254) : 0;
            }
            normal.push_back(n);
            bold.push_back(b);
        }
        normal[1][0] = bold[1][0] = 255;  // both ranges are 0-255
        underline.assign(3 * gw * gh, 0);
        for (uint32_t x = 0; x < gw; ++x)
            for (int ch = 0; ch < 3; ++ch) underline[3 * (gw + x) + ch] = 255;
        underline_bold = underline;
    }
};

// A cell row of a smooth picture: slow colour gradients and waves with a
// little grain. `phase` moves it, as from one video frame to the next.
std::vector<uint8_t> photo_row(uint32_t columns, double phase) {
    const uint32_t tw = columns * gw;
    std::vector<uint8_t> p(3 * size_t(tw) * gh);
    std::mt19937 rng(7);
    for (uint32_t y = 0; y < gh; ++y)
        for (uint32_t x = 0; x < tw; ++x) {
            const double u = double(x) / tw + phase, v = double(y) / gh;
            const double c[3] = {128 + 100 * std::sin(6.0 * u + v),
                                 128 + 90 * std::sin(11.0 * u * u + 2.0 * v + 1.0),
                                 128 + 80 * std::cos(4.0 * u - v)};
            for (int ch = 0; ch < 3; ++ch)
                p[3 * (size_t(y) * tw + x) + ch] = uint8_t(c[ch] + double(rng() % 9) - 4.0);
        }
    return p;
}

struct Workload {
    uint32_t columns;
    float f0;
    bool seeded;
    BenchSet set;
    std::vector<uint8_t> picture;
    std::vector<CellChoice> start;  // the row's CellChoices before the search

    Workload(uint32_t cols, uint32_t glyphs, float f, bool seed)
        : columns(cols), f0(f), seeded(seed), set(glyphs), picture(photo_row(cols, 0.0)),
          start(cols, CellChoice{0, 0, 0, 0, 0}) {
        if (seeded) {
            // The previous frame's choices: the same scene, slightly moved.
            const std::vector<uint8_t> previous = photo_row(cols, 0.002);
            MatchInputs in = inputs();
            in.picture = previous.data();
            for (uint32_t c = 0; c < columns; ++c)
                match_cell_fast(in, c * gw, 0, f0, true, &start[c]);
        }
    }

    MatchInputs inputs() const {
        MatchInputs in;
        in.underline = set.underline.data();
        in.underline_bold = set.underline_bold.data();
        in.normal = &set.normal;
        in.bold = &set.bold;
        in.picture = picture.data();
        in.gw = gw;
        in.gh = gh;
        in.tw = columns * gw;
        in.lo_n = 0, in.hi_n = 255, in.lo_b = 0, in.hi_b = 255;
        return in;
    }
};

const Workload& frames() {
    static const Workload w(240, 190, 0.07f, true);
    return w;
}

const Workload& still() {
    static const Workload w(200, 225, 0.15f, false);
    return w;
}

void report(benchmark::State& state, uint32_t cells) {
    state.counters["cells/s"] = benchmark::Counter(double(cells) * double(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}

// One thread, cell after cell: the reference (-1) or one kernel of the
// optimised search.
void row_one_thread(benchmark::State& state, const Workload& w) {
    const int kernel = int(state.range(0));
    if (kernel >= 0 && !match_fast::kernel_available(match_fast::Kernel(kernel))) {
        state.SkipWithError("kernel not available on this processor");
        return;
    }
    const MatchInputs in = w.inputs();
    std::vector<CellChoice> row;
    for (auto _ : state) {
        row = w.start;
        for (uint32_t c = 0; c < w.columns; ++c) {
            if (kernel < 0)
                match_cell_reference(in, c * gw, 0, w.f0, w.seeded, &row[c]);
            else
                match_fast::match_cell_with(in, c * gw, 0, w.f0, w.seeded, &row[c],
                                            match_fast::Kernel(kernel));
        }
        benchmark::DoNotOptimize(row.data());
    }
    report(state, w.columns);
}

// All threads: the reference in the row routine's loop, and the row routine
// itself (which runs the optimised search).
void row_all_threads(benchmark::State& state, const Workload& w, bool reference) {
    const MatchInputs in = w.inputs();
    std::vector<CellChoice> row;
    for (auto _ : state) {
        row = w.start;
        if (reference) {
#pragma omp parallel for schedule(dynamic, 1)
            for (int c = 0; c < int(w.columns); ++c)
                match_cell_reference(in, uint32_t(c) * gw, 0, w.f0, w.seeded, &row[c]);
        } else if (w.seeded) {
            match_row_cells(in.underline, in.underline_bold, w.set.normal, w.set.bold,
                            row.data(), in.picture, gw, in.tw, gw * gh, 0, 0, gh, 0, 255, 0, 255);
        } else {
            match_row_cells_exhaustive(in.underline, in.underline_bold, w.set.normal, w.set.bold,
                                       row.data(), in.picture, gw, in.tw, gw * gh, 0, 0, gh, 0,
                                       255, 0, 255);
        }
        benchmark::DoNotOptimize(row.data());
    }
    state.counters["threads"] = omp_get_max_threads();
    report(state, w.columns);
}

void BM_frames_row_one_thread(benchmark::State& s) { row_one_thread(s, frames()); }
void BM_still_row_one_thread(benchmark::State& s) { row_one_thread(s, still()); }
void BM_frames_row_all_threads_reference(benchmark::State& s) { row_all_threads(s, frames(), true); }
void BM_still_row_all_threads_reference(benchmark::State& s) { row_all_threads(s, still(), true); }
void BM_frames_row_all_threads_fast(benchmark::State& s) { row_all_threads(s, frames(), false); }
void BM_still_row_all_threads_fast(benchmark::State& s) { row_all_threads(s, still(), false); }

// Argument: -1 the reference, 0 scalar, 1 AVX2, 2 AVX-512 (see match_fast::Kernel).
void kernels(benchmark::internal::Benchmark* b) {
    b->ArgName("kernel")->Arg(-1)->Arg(0)->Arg(1)->Arg(2);
}

}  // namespace

BENCHMARK(BM_frames_row_one_thread)->Apply(kernels)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_still_row_one_thread)->Apply(kernels)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_frames_row_all_threads_reference)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_frames_row_all_threads_fast)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_still_row_all_threads_reference)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_still_row_all_threads_fast)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
