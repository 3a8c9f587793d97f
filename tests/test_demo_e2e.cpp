// The quick form of scripts/demo: glyph sheets, a still picture and a short clip
// made from the sample photograph, both programs run on them, results on disk.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cells/glyph_set.h"
#include "cells/program.h"
#include "tests/fixtures.h"

namespace {

const char* kPhoto = "/usr/lib/python3/dist-packages/skimage/data/coffee.png";

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// Runs the demo in quick mode in `dir`; returns its exit status, its output in `out`.
int run_demo(const std::string& dir, std::string* out) {
#ifndef TEXTART_GLYPH_TOOL_BIN
    (void)dir;
    (void)out;
    return -1;
#else
    std::string cmd = "TEXTART_STILL=" + quoted(TEXTART_STILL_BIN) +
                      " TEXTART_FRAMES=" + quoted(TEXTART_FRAMES_BIN) +
                      " TEXTART_GLYPH_TOOL=" + quoted(TEXTART_GLYPH_TOOL_BIN) + " bash " +
                      quoted(std::string(TEXTART_SOURCE_DIR) + "/scripts/demo") + " --quick " +
                      quoted(dir) + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
    int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

TEST(Demo, QuickRunLeavesBothProgramsResultsAndReusesThem) {
#ifndef TEXTART_GLYPH_TOOL_BIN
    GTEST_SKIP() << "make-glyph-sheets is not built (FreeType missing)";
#endif
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg is not installed";
    if (!fixtures::file_exists(kPhoto)) GTEST_SKIP() << "python3-skimage is not installed";

    fixtures::TempDir dir("textart-demo");
    std::string out;
    ASSERT_EQ(run_demo(dir.path(), &out), 0) << out;
    EXPECT_NE(out.find("== textart-still"), std::string::npos) << out;
    EXPECT_NE(out.find("== textart-frames"), std::string::npos) << out;

    for (const std::string& f : glyph_file_paths(still_settings.sheets))
        EXPECT_TRUE(fixtures::file_exists(dir.file(f))) << f;
    for (const char* f : {"still/example.bmp", "still/result.bmp", "still/result.png",
                          "frames/inputs/00002.png", "frames/results/00000.png",
                          "frames/results/00002.png", "frames/result.mp4"})
        EXPECT_TRUE(fixtures::file_exists(dir.file(f))) << f;
    EXPECT_FALSE(fixtures::file_exists(dir.file("frames/inputs/00003.png")));

    // The saved text is the art alone: it starts with a cell's escape sequence
    // and ends with the closing reset.
    std::vector<uint8_t> ansi = fixtures::read_file(dir.file("still/result.ansi"));
    std::string text(ansi.begin(), ansi.end());
    ASSERT_GT(text.size(), 20u);
    EXPECT_EQ(text.compare(0, 4, "\x1b[0;"), 0);
    EXPECT_EQ(text.substr(text.size() - 5), "\x1b[0m\n");
    EXPECT_EQ(text.find("Using "), std::string::npos);

    // A second run makes nothing again.
    std::string again;
    ASSERT_EQ(run_demo(dir.path(), &again), 0) << again;
    EXPECT_EQ(again.find("== "), std::string::npos) << again;
    EXPECT_NE(again.find("result.mp4"), std::string::npos);
}

}  // namespace
