// The BMP and PNG readers over the public image suites in tests/data: every file is
// either read or refused with one line, never a crash or a sanitizer report,
// and the decodes that can be checked match their references.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "image/bmp.h"
#include "image/png_io.h"
#include "tests/fixtures.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t untouched = fixtures::kUntouched;
using Picture = fixtures::ReadResult;

bool is_one_line(const std::string& out) {
    return !out.empty() && out.back() == '\n' && std::count(out.begin(), out.end(), '\n') == 1 && out.size() > 1;
}

// Files below `dir` with the extension, sorted, as paths relative to `root`.
std::vector<std::string> files_below(const std::string& root, const std::string& dir, const std::string& ext) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root + "/" + dir))
        if (e.is_regular_file() && e.path().extension() == ext)
            out.push_back(fs::relative(e.path(), root).generic_string());
    std::sort(out.begin(), out.end());
    return out;
}

void expect_refused(const Picture& p) {
    EXPECT_EQ(p.pixels, nullptr);
    EXPECT_TRUE(is_one_line(p.out)) << p.out;
    EXPECT_EQ(p.w, untouched);
    EXPECT_EQ(p.h, untouched);
    EXPECT_EQ(p.channels, untouched);
    EXPECT_EQ(p.bits, untouched);
}

// The suites are part of the repository (tests/data): a missing folder is a
// failure, not a reason to skip.
#define SUITES_OR_FAIL(var)                                                          \
    const std::string var = fixtures::suites_dir();                                  \
    ASSERT_FALSE(var.empty()) << "the image suites folder " TEXTART_SUITES_DIR " is missing"; \
    static_assert(true, "")

}  // namespace

// All pictures of the bitmap suite show the same 127 x 64 image. The files
// of 16, 24 or 32 bits without compression are read and compared with the
// plain 24-bit one: exactly for 24 and 32 bits, within the loss of 5-bit
// channels for 16 bits (one file's colours are meant to be seen through its
// embedded colour profile: it is read but not compared). Every other file is
// refused with one line.
TEST(BmpSuite, ReadsTheUncompressedFilesAndRefusesTheRest) {
    SUITES_OR_FAIL(suites);
    const std::string root = suites + "/bmpsuite";
    const int not_compared = -1;
    const std::map<std::string, int> readable = {  // name and largest channel difference
        {"g/rgb16.bmp", 8},          {"g/rgb24.bmp", 0},        {"g/rgb24pal.bmp", 0},
        {"g/rgb32.bmp", 0},          {"q/rgb16faketrns.bmp", 8}, {"q/rgb24largepal.bmp", 0},
        {"q/rgb24lprof.bmp", 0},     {"q/rgb24prof.bmp", 0},    {"q/rgb24prof2.bmp", not_compared},
        {"q/rgb32fakealpha.bmp", 0},
    };
    Picture reference;
    fixtures::read_bmp(reference, root + "/g/rgb24.bmp");
    ASSERT_NE(reference.pixels, nullptr) << reference.out;
    ASSERT_EQ(reference.w, 127u);
    ASSERT_EQ(reference.h, 64u);
    const Bytes expected = reference.bytes();

    std::set<std::string> seen;
    for (const char* dir : {"g", "q", "b", "x"}) {
        for (const std::string& name : files_below(root, dir, ".bmp")) {
            SCOPED_TRACE(name);
            Picture p;
            fixtures::read_bmp(p, root + "/" + name);
            const auto it = readable.find(name);
            if (it == readable.end()) {
                expect_refused(p);
                continue;
            }
            seen.insert(name);
            ASSERT_NE(p.pixels, nullptr) << p.out;
            EXPECT_EQ(p.out, "");
            ASSERT_EQ(p.w, reference.w);
            ASSERT_EQ(p.h, reference.h);
            if (it->second == not_compared) continue;
            const Bytes got = p.bytes();
            int worst = 0;
            for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - expected[i]));
            EXPECT_LE(worst, it->second);
        }
    }
    EXPECT_EQ(seen.size(), readable.size()) << "a readable suite file is missing";
}

// Every PNG file of both suites: the folders whose files are all valid must
// be read, corrupt/ must be refused, the rest is either. A file that is read
// reports the channels and depth that its header and tRNS chunk call for.
TEST(PngSuite, EveryFileIsReadOrRefusedWithOneLine) {
    SUITES_OR_FAIL(suites);
    enum Expect { reads, refused, either };
    const std::vector<std::pair<std::string, Expect>> rules = {
        {"pngsuite/corrupt/", refused},  {"pngsuite/iphone/", either}, {"png-extra/crashers/", either},
        {"png-extra/badpal/", either},   {"", reads},
    };
    size_t read_count = 0, refused_count = 0;
    for (const char* top : {"pngsuite", "png-extra"}) {
        for (const std::string& name : files_below(suites, top, ".png")) {
            SCOPED_TRACE(name);
            Expect expect = reads;
            for (const auto& [prefix, e] : rules)
                if (name.compare(0, prefix.size(), prefix) == 0) {
                    expect = e;
                    break;
                }
            Picture p;
            fixtures::read_png(p, suites + "/" + name);
            if (!p.pixels) {
                ++refused_count;
                EXPECT_NE(expect, reads) << p.out;
                expect_refused(p);
                continue;
            }
            ++read_count;
            EXPECT_NE(expect, refused);
            EXPECT_EQ(p.out, "");
            const Bytes file = fixtures::read_file(suites + "/" + name);
            ASSERT_GE(file.size(), 33u);
            const uint32_t depth = file[24], color_type = file[25];
            const std::map<uint32_t, uint32_t> channels = {{0, 1}, {2, 3}, {3, 3}, {4, 2}, {6, 4}};
            ASSERT_TRUE(channels.count(color_type));
            const bool trns = color_type < 4 && std::search(file.begin(), file.end(), "tRNS", "tRNS" + 4) != file.end();
            EXPECT_EQ(p.channels, channels.at(color_type) + (trns ? 1 : 0));
            EXPECT_EQ(p.bits, depth == 16 ? 16u : 8u);
        }
    }
    EXPECT_GT(read_count, 300u);
    EXPECT_GT(refused_count, 10u);
}

// The primary suite's files, all of 8 bits or fewer, against their expected
// 8-bit RGBA decodes: grey is compared with red, grey and alpha with red and
// alpha, RGB and RGBA channel by channel. Both buffers run bottom-up.
TEST(PngSuite, PrimaryFilesMatchTheirReferenceDecodes) {
    SUITES_OR_FAIL(suites);
    const std::string root = suites + "/pngsuite";
    const std::map<uint32_t, std::vector<int>> compared = {
        {1, {0}}, {2, {0, 3}}, {3, {0, 1, 2}}, {4, {0, 1, 2, 3}}};
    size_t count = 0;
    for (const std::string& name : files_below(root, "primary", ".png")) {
        SCOPED_TRACE(name);
        Picture p, check;
        fixtures::read_png(p, root + "/" + name);
        fixtures::read_png(check, root + "/primary_check/" + fs::path(name).filename().string());
        ASSERT_NE(p.pixels, nullptr) << p.out;
        ASSERT_NE(check.pixels, nullptr) << check.out;
        ASSERT_EQ(check.channels, 4u);
        ASSERT_EQ(check.bits, 8u);
        ASSERT_EQ(p.bits, 8u);
        ASSERT_EQ(p.w, check.w);
        ASSERT_EQ(p.h, check.h);
        const std::vector<int>& lanes = compared.at(p.channels);
        size_t mismatches = 0;
        for (size_t px = 0; px < size_t(p.w) * p.h; ++px)
            for (size_t c = 0; c < lanes.size(); ++c)
                mismatches += p.pixels[px * p.channels + c] != check.pixels[px * 4 + lanes[c]];
        EXPECT_EQ(mismatches, 0u);
        ++count;
    }
    EXPECT_GT(count, 70u);
}

// Interlaced and differently chunked 16-bit files give the same buffer as
// the plain file of the same picture.
TEST(PngSuite, SixteenBitVariantsGiveTheSameBuffer) {
    SUITES_OR_FAIL(suites);
    const std::string root = suites + "/pngsuite/16bit/";
    const std::pair<const char*, const char*> same[] = {
        {"basi0g16.png", "basn0g16.png"}, {"basi2c16.png", "basn2c16.png"}, {"basi4a16.png", "basn4a16.png"},
        {"basi6a16.png", "basn6a16.png"}, {"oi1n0g16.png", "basn0g16.png"}, {"oi2n0g16.png", "basn0g16.png"},
        {"oi4n0g16.png", "basn0g16.png"}, {"oi9n0g16.png", "basn0g16.png"}, {"oi1n2c16.png", "basn2c16.png"},
        {"oi2n2c16.png", "basn2c16.png"}, {"oi4n2c16.png", "basn2c16.png"}, {"oi9n2c16.png", "basn2c16.png"},
    };
    for (const auto& [variant, plain] : same) {
        SCOPED_TRACE(variant);
        Picture a, b;
        fixtures::read_png(a, root + variant);
        fixtures::read_png(b, root + plain);
        ASSERT_NE(a.pixels, nullptr);
        ASSERT_NE(b.pixels, nullptr);
        EXPECT_EQ(a.bits, 16u);
        EXPECT_EQ(a.channels, b.channels);
        EXPECT_EQ(a.bytes(), b.bytes());
    }
}
