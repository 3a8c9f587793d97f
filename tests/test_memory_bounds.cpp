// Peak memory of the two programs under input no one should trust and over
// long runs, measured as the largest resident set of a child process
// (wait4's rusage), in the release build only: the sanitizers' shadow memory
// and quarantine would swamp the figures.
//
// - Every file of the image suites in tests/data, as frame 0 of
//   textart-frames and as example.bmp of textart-still, keeps the program
//   below 64 MB.
// - textart-frames over 200 small frames of changing sizes and kinds ends no
//   more than a few MB above its peak over the first 21 of them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cells/glyph_set.h"
#include "cells/program.h"
#include "tests/fixtures.h"

namespace {

namespace fs = std::filesystem;

#define RELEASE_BUILD_ONLY()                                                                 \
    if (fixtures::kSanitizedBuild) GTEST_SKIP() << "peak memory is measured in the build without sanitizers"; \
    static_assert(true, "")

constexpr long kib_per_mb = 1024;

// A program started in `workdir` with its output thrown away.
pid_t start_program(const std::string& program, const std::string& workdir, int threads) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0 || chdir(workdir.c_str()) != 0) _exit(127);
    setenv("OMP_NUM_THREADS", std::to_string(threads).c_str(), 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
}

struct Finished {
    int status = -1;     // exit status, -1 when the program did not exit
    long peak_kib = 0;   // largest resident set
};

Finished wait_for(pid_t pid) {
    Finished f;
    int status = 0;
    rusage usage = {};
    if (wait4(pid, &status, 0, &usage) != pid) return f;
    f.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    f.peak_kib = usage.ru_maxrss;
    return f;
}

Finished run_program(const std::string& program, const std::string& workdir, int threads) {
    return wait_for(start_program(program, workdir, threads));
}

// A folder with a glyph set for both programs' tables; the still table's
// first two rows are the frames table, so one font/ serves both.
class Workdir {
public:
    Workdir(uint32_t gw, uint32_t gh) {
        EXPECT_TRUE(fixtures::write_test_font(dir_.path(), gw, gh, still_settings.sheets));
        fixtures::make_dir(dir_.file("inputs"));
        fixtures::make_dir(dir_.file("results"));
    }
    const std::string& path() const { return dir_.path(); }
    std::string file(const std::string& name) const { return dir_.file(name); }

private:
    fixtures::TempDir dir_{"textart-memory"};
};

std::vector<std::string> suite_files() {
    const std::string root = std::string(TEXTART_SOURCE_DIR) + "/tests/data";
    std::vector<std::string> files;
    for (const char* suite : {"bad", "bmpsuite", "png-extra", "pngsuite"})
        for (const auto& e : fs::recursive_directory_iterator(root + "/" + suite)) {
            const std::string ext = e.path().extension().string();
            if (e.is_regular_file() && (ext == ".png" || ext == ".bmp")) files.push_back(e.path().string());
        }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

// Each file is run through each program in a folder of its own, several
// runs side by side; the glyphs are 1 x 2 pixels, so that the pictures the
// programs build around a file are small and the reader's own allocations
// show.
TEST(MemoryBounds, EverySuiteFileStaysUnder64MbInBothPrograms) {
    RELEASE_BUILD_ONLY();
    const std::vector<std::string> files = suite_files();
    ASSERT_GT(files.size(), 450u);
    constexpr long bound_kib = 64 * kib_per_mb;
    constexpr size_t side_by_side = 4;

    struct Run {
        std::string file, program;
        std::unique_ptr<Workdir> dir;
    };
    std::vector<Run> jobs;
    for (const std::string& file : files)
        for (const char* program : {TEXTART_FRAMES_BIN, TEXTART_STILL_BIN}) jobs.push_back({file, program, nullptr});

    std::map<pid_t, Run*> running;
    size_t next = 0, over = 0;
    long largest = 0;
    std::string largest_run;
    while (next < jobs.size() || !running.empty()) {
        while (next < jobs.size() && running.size() < side_by_side) {
            Run& run = jobs[next++];
            run.dir = std::make_unique<Workdir>(1, 2);
            const bool frames = run.program == TEXTART_FRAMES_BIN;
            fs::copy_file(run.file, run.dir->file(frames ? "inputs/00000.png" : "example.bmp"));
            running[start_program(run.program, run.dir->path(), 2)] = &run;
        }
        int status = 0;
        rusage usage = {};
        const pid_t pid = wait4(-1, &status, 0, &usage);
        ASSERT_GT(pid, 0);
        const auto it = running.find(pid);
        ASSERT_NE(it, running.end());
        Run& run = *it->second;
        running.erase(it);
        const std::string what = fs::path(run.program).filename().string() + " with " + run.file;
        EXPECT_TRUE(WIFEXITED(status)) << what << " did not exit normally";
        if (usage.ru_maxrss >= bound_kib) {
            ++over;
            ADD_FAILURE() << what << " reached " << usage.ru_maxrss / kib_per_mb << " MB";
        }
        if (usage.ru_maxrss > largest) largest = usage.ru_maxrss, largest_run = what;
        run.dir.reset();
    }
    EXPECT_EQ(over, 0u);
    RecordProperty("largest_peak_kib", std::to_string(largest));
    std::printf("largest peak: %ld KiB, %s\n", largest, largest_run.c_str());
}

namespace {

// One frame of the long run, written through libpng: kind k of grey, grey
// and alpha, palette with tRNS, RGB and alpha, and 16-bit RGB; the samples
// pseudo-random.
bool write_frame(const std::string& path, uint32_t w, uint32_t h, int kind, uint32_t seed) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    const int types[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_PALETTE,
                         PNG_COLOR_TYPE_RGB_ALPHA, PNG_COLOR_TYPE_RGB};
    const uint32_t channels[] = {1, 2, 1, 4, 3};
    const int depth = kind == 4 ? 16 : 8;
    png_set_IHDR(png, info, w, h, depth, types[kind], PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color colours[16];
    png_byte alpha[16];
    for (int i = 0; i < 16; ++i) {
        colours[i] = {png_byte(i * 17), png_byte(255 - i * 13), png_byte(i * 5)};
        alpha[i] = png_byte(i * 16);
    }
    if (kind == 2) {
        png_set_PLTE(png, info, colours, 16);
        png_set_tRNS(png, info, alpha, 16, nullptr);
    }
    png_write_info(png, info);
    const std::vector<uint8_t> samples = fixtures::random_bytes(size_t(w) * h * channels[kind] * depth / 8, seed);
    const size_t stride = size_t(w) * channels[kind] * depth / 8;
    for (uint32_t y = 0; y < h; ++y) {
        std::vector<uint8_t> row(samples.begin() + y * stride, samples.begin() + (y + 1) * stride);
        if (kind == 2)
            for (uint8_t& index : row) index &= 15;
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

}  // namespace

// Frames of four sizes (and so of three row counts) and five kinds: the
// first 20 frames hold every pairing, so the run over 21 frames has met every
// buffer size that the longer run meets; whatever the 200-frame run needs
// beyond that stays behind from frame to frame. Wide frames and glyphs of
// 1 x 2 pixels keep the grids small.
TEST(MemoryBounds, TwoHundredFramesNeedNoMoreThanTwentyOne) {
    RELEASE_BUILD_ONLY();
    const uint32_t sizes[][2] = {{32, 8}, {40, 10}, {24, 12}, {48, 8}};
    Workdir w(1, 2);
    auto write_frames = [&](uint32_t from, uint32_t to) {
        for (uint32_t n = from; n < to; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "inputs/%05u.png", n);
            const uint32_t* s = sizes[n % 4];
            ASSERT_TRUE(write_frame(w.file(name), s[0], s[1], int(n / 4 % 5), n + 1)) << name;
        }
    };
    write_frames(0, 21);
    const Finished short_run = run_program(TEXTART_FRAMES_BIN, w.path(), 2);
    ASSERT_EQ(short_run.status, 0);
    ASSERT_TRUE(fixtures::file_exists(w.file("results/00020.png")));
    write_frames(21, 200);
    const Finished long_run = run_program(TEXTART_FRAMES_BIN, w.path(), 2);
    ASSERT_EQ(long_run.status, 0);
    ASSERT_TRUE(fixtures::file_exists(w.file("results/00199.png")));
    std::printf("peak over 21 frames: %ld KiB, over 200 frames: %ld KiB\n", short_run.peak_kib,
                long_run.peak_kib);
    EXPECT_LE(long_run.peak_kib, short_run.peak_kib + 4 * kib_per_mb)
        << "peak over 21 frames " << short_run.peak_kib << " KiB, over 200 frames " << long_run.peak_kib
        << " KiB";
}
