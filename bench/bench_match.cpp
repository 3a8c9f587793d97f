// Speed of the cell search on real cells: 8 x 16 glyph sheets drawn by
// make-glyph-sheets from Debian's fonts and a photograph of python3-skimage
// at grid size, in both programs' settings:
// - still:  textart-still's, the whole photograph on 200 columns, 225 glyphs,
//           f0 = 0.15, no seeds;
// - frames: textart-frames', the second frame of a pan over the photograph on
//           240 columns, 190 glyphs, f0 = 0.07, each cell seeded with the
//           choice it got in the first frame.
// The same sample of cells (every --stride-th cell) is searched by the
// straightforward search (match_cell_reference) and by the optimised one in
// each of its kernels and layouts, on one thread and on all threads; the
// summary at the end gives the cells per second of each against the
// straightforward search measured in the same run, the thread scaling, and
// how well the vector lanes are used (the share of lane steps that belong to
// a candidate still being scored). Every optimised search is checked to
// choose the same CellChoices as the straightforward one. One-thread figures
// are per second of processor time, all-thread figures per second of wall
// time.
//
//   bench_match [--photo=astronaut.png] [--stride=7] [benchmark flags]
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cells/match.h"
#include "cells/match_fast.h"
#include "tools/real_cells.h"

namespace {

using match_fast::Kernel;

// One way of searching a cell.
struct Method {
    const char* name;
    bool reference;
    match_fast::SearchOptions options;
};

std::vector<Method> methods() {
    std::vector<Method> out;
    out.push_back({"reference", true, {}});
    match_fast::SearchOptions o;
    o.kernel = Kernel::scalar;
    out.push_back({"scalar", false, o});
    o.kernel = Kernel::avx2;
    o.background_lane_glyphs = 256;
    out.push_back({"avx2-background-lanes", false, o});
    o.background_lane_glyphs = 0;
    out.push_back({"avx2-glyph-lanes", false, o});
    o.background_lane_glyphs = match_fast::default_background_lane_glyphs;
    out.push_back({"avx2", false, o});  // what match_cell_fast runs
    return out;
}

struct Setting {
    const char* name;
    GlyphSet set;
    real_cells::Grid grid;
    std::vector<uint32_t> cells;  // the sample
    CellGrid want;                // the reference's choices for the sample
    bool have_want = false;
};

std::string photo_name = "astronaut.png";
uint32_t stride = 7;

Setting* load_setting(bool still) {
    static std::string data_dir = TEXTART_BENCH_DATA_DIR;
    std::string error;
    if (!real_cells::make_sheets(TEXTART_GLYPH_TOOL, data_dir, 8, 16, &error)) {
        std::cerr << error << std::endl;
        return nullptr;
    }
    std::unique_ptr<Setting> s(new Setting);
    s->name = still ? "still" : "frames";
    const std::string photo = real_cells::photo_path(photo_name);
    bool ok = real_cells::load_sheets(data_dir, still ? still_glyph_sheets : frames_glyph_sheets,
                                      s->set, &error);
    if (ok) {
        if (still) {
            ok = real_cells::still_grid(s->set, photo, s->grid, &error);
            if (ok) s->cells = real_cells::sample(s->grid, stride);
        } else {
            real_cells::Grid probe;
            ok = real_cells::pan_grid(s->set, photo, 0, {}, probe, &error);
            if (ok) {
                s->cells = real_cells::sample(probe, stride);
                ok = real_cells::pan_grid(s->set, photo, 1, s->cells, s->grid, &error);
            }
        }
    }
    if (!ok) {
        std::cerr << error << std::endl;
        return nullptr;
    }
    return s.release();
}

Setting* setting(bool still) {
    static Setting* s[2] = {load_setting(false), load_setting(true)};
    return s[still ? 1 : 0];
}

// Searches the sample into `out` (indexed like the sample).
void search(const Setting& s, const Method& m, int threads, CellGrid& out,
            match_fast::LaneStats* stats) {
    const MatchInputs in = s.grid.inputs();
    const match_fast::PreparedGlyphs* glyphs =
        m.reference ? nullptr : &match_fast::prepared_glyphs(in);
    out.resize(s.cells.size());
    for (size_t i = 0; i < s.cells.size(); ++i) out[i] = s.grid.start[s.cells[i]];
    std::vector<match_fast::LaneStats> per_thread(static_cast<size_t>(threads));
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
    for (int i = 0; i < int(s.cells.size()); ++i) {
        const uint32_t c = s.cells[size_t(i)];
        if (m.reference) {
            match_cell_reference(in, s.grid.x0(c), s.grid.y0(c), s.grid.f0, s.grid.seeded,
                                 &out[size_t(i)]);
        } else {
            match_fast::SearchOptions o = m.options;
            if (stats) o.stats = &per_thread[size_t(omp_get_thread_num())];
            match_fast::match_cell_with(in, *glyphs, s.grid.x0(c), s.grid.y0(c), s.grid.f0,
                                        s.grid.seeded, &out[size_t(i)], o);
        }
    }
    if (stats)
        for (const match_fast::LaneStats& t : per_thread) stats->add(t);
}

bool same(const CellGrid& a, const CellGrid& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].glyph != b[i].glyph || a[i].fg != b[i].fg || a[i].bg != b[i].bg ||
            a[i].bold != b[i].bold || a[i].underline != b[i].underline)
            return false;
    return true;
}

void run(benchmark::State& state, bool still, Method m, int threads) {
    Setting* s = setting(still);
    if (!s) {
        state.SkipWithError("the real cells could not be made (see above)");
        return;
    }
    if (!m.reference && !match_fast::kernel_available(m.options.kernel)) {
        state.SkipWithError("kernel not available on this processor");
        return;
    }
    CellGrid out;
    for (auto _ : state) {
        search(*s, m, threads, out, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    if (m.reference) {
        s->want = out;
        s->have_want = true;
    } else if (s->have_want && !same(out, s->want)) {
        state.SkipWithError("the optimised search chose differently from the reference");
        return;
    }
    state.counters["cells/s"] = benchmark::Counter(
        double(s->cells.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["threads"] = threads;
    if (!m.reference && m.options.kernel != Kernel::scalar) {
        // Lane use, counted in a pass of its own so that the timing above is
        // of the search as it runs.
        match_fast::LaneStats st;
        search(*s, m, 1, out, &st);
        const double n = double(s->cells.size());
        state.counters["lane_use_%"] =
            st.vector_steps ? 100.0 * double(st.live_lane_steps) / (8.0 * double(st.vector_steps))
                            : 0;
        state.counters["vector_steps/cell"] = double(st.vector_steps) / n;
        state.counters["candidates/cell"] = double(st.candidates) / n;
        state.counters["rescored/cell"] = double(st.rescored) / n;
        state.counters["rescored_steps/cell"] = double(st.rescored_steps) / n;
        state.counters["background_steps/cell"] = double(st.background_steps) / n;
    }
}

// Keeps every run's counters for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, std::map<std::string, double>> results;
    void ReportRuns(const std::vector<Run>& reports) override {
        for (const Run& r : reports) {
            if (r.error_occurred) continue;
            std::string name = r.benchmark_name();
            const std::string suffix = "/real_time";
            if (name.size() > suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                name.resize(name.size() - suffix.size());
            std::map<std::string, double>& c = results[name];
            for (const auto& kv : r.counters) c[kv.first] = kv.second.value;
        }
        ConsoleReporter::ReportRuns(reports);
    }
};

std::string name_of(const char* setting, const char* method, int threads) {
    return std::string(setting) + "/" + method + "/threads:" + std::to_string(threads);
}

void print_summary(const SummaryReporter& r, int all) {
    std::printf("\nSummary (%s, every %u-th cell; %d threads in all):\n", photo_name.c_str(),
                stride, all);
    std::printf("%-8s %-22s %14s %9s %14s %9s %9s %9s\n", "setting", "search", "cells/s 1T",
                "x ref", "cells/s all", "x ref", "scaling", "lane use");
    for (const char* setting : {"still", "frames"}) {
        auto find = [&](const char* method, int threads) -> const std::map<std::string, double>* {
            auto it = r.results.find(name_of(setting, method, threads));
            return it == r.results.end() ? nullptr : &it->second;
        };
        auto rate = [&](const char* method, int threads) {
            const std::map<std::string, double>* c = find(method, threads);
            if (!c || !c->count("cells/s")) return 0.0;
            return c->at("cells/s");
        };
        const double ref1 = rate("reference", 1), refall = rate("reference", all);
        for (const Method& m : methods()) {
            const double one = rate(m.name, 1), many = rate(m.name, all);
            if (one == 0 && many == 0) continue;
            const std::map<std::string, double>* c = find(m.name, 1);
            std::string lane = "-";
            if (c && c->count("lane_use_%")) {
                char buf[32];
                std::snprintf(buf, sizeof buf, "%.1f%%", c->at("lane_use_%"));
                lane = buf;
            }
            std::printf("%-8s %-22s %14.0f %8.2fx %14.0f %8.2fx %8.1f%% %9s\n", setting, m.name,
                        one, ref1 > 0 ? one / ref1 : 0.0, many, refall > 0 ? many / refall : 0.0,
                        one > 0 ? 100.0 * many / (one * all) : 0.0, lane.c_str());
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--photo=", 8) == 0)
            photo_name = argv[i] + 8;
        else if (std::strncmp(argv[i], "--stride=", 9) == 0)
            stride = uint32_t(std::max(1, std::atoi(argv[i] + 9)));
        else
            args.push_back(argv[i]);
    }
    int n = int(args.size());
    benchmark::Initialize(&n, args.data());
    const int all = omp_get_max_threads();
    for (bool still : {true, false})
        for (int threads : {1, all}) {
            for (const Method& m : methods()) {
                const char* setting_name = still ? "still" : "frames";
                const std::string name = std::string(setting_name) + "/" + m.name +
                                         "/threads:" + std::to_string(threads);
                benchmark::internal::Benchmark* b =
                    benchmark::RegisterBenchmark(name.c_str(), run, still, m, threads)
                        ->Unit(benchmark::kMillisecond);
                // One thread: its processor time, which the other work on a
                // shared machine disturbs least. All threads: the wall time.
                if (threads > 1) b->UseRealTime();
            }
        }
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_summary(reporter, all);
    benchmark::Shutdown();
    return 0;
}
