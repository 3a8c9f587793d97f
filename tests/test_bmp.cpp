// BMP reading and writing: pixel layouts, row padding, refusals and round trips.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "image/bmp.h"
#include "tests/fixtures.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put_u32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

uint32_t get_u32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// A 54-byte header followed by `pixels`, the pixel data at offset 54.
Bytes bmp_file(uint32_t w, uint32_t h, uint32_t bits, uint32_t compression, const Bytes& pixels) {
    Bytes b(54 + pixels.size(), 0);
    b[0] = 'B';
    b[1] = 'M';
    put_u32(b, 2, uint32_t(54 + pixels.size()));
    put_u32(b, 10, 54);
    put_u32(b, 14, 40);
    put_u32(b, 18, w);
    put_u32(b, 22, h);
    b[26] = 1;
    b[28] = uint8_t(bits);
    b[29] = uint8_t(bits >> 8);
    put_u32(b, 30, compression);
    std::copy(pixels.begin(), pixels.end(), b.begin() + 54);
    return b;
}

constexpr uint32_t untouched = fixtures::kUntouched;
using Loaded = fixtures::ReadResult;

void expect_refused(const Loaded& r, const std::string& line) {
    EXPECT_EQ(r.pixels, nullptr);
    EXPECT_EQ(r.out, line + "\n");
    EXPECT_EQ(r.w, untouched);
    EXPECT_EQ(r.h, untouched);
}

// The 8-bit level of a 5-bit channel: v x 8.23, truncated.
const uint8_t level5[32] = {0,   8,   16,  24,  32,  41,  49,  57,  65,  74,  82,
                            90,  98,  106, 115, 123, 131, 139, 148, 156, 164, 172,
                            181, 189, 197, 205, 213, 222, 230, 238, 246, 255};

}  // namespace

// Every format and widths 1 to 5: each stored row is followed by its padding
// (filled with noise here, so a reader that takes it for pixels fails), and
// the rows keep the file's bottom-up order.
TEST(BmpLoad, DecodesEveryFormatAndSkipsRowPadding) {
    const uint32_t h = 3;
    for (uint32_t bits : {16u, 24u, 32u}) {
        for (uint32_t w = 1; w <= 5; ++w) {
            SCOPED_TRACE("bits " + std::to_string(bits) + " width " + std::to_string(w));
            const uint32_t bpp = bits / 8;
            const uint32_t pad = bits == 16 ? (w % 2) * 2 : bits == 24 ? w % 4 : 0;
            const uint32_t stored_row = w * bpp + pad;
            EXPECT_EQ(stored_row % 4, 0u);
            Bytes pixels = fixtures::random_bytes(size_t(stored_row) * h, bits * 10 + w);
            Bytes expected;
            for (uint32_t i = 0; i < h; ++i) {
                for (uint32_t j = 0; j < w; ++j) {
                    const uint8_t* p = &pixels[i * stored_row + j * bpp];
                    if (bits == 16) {
                        const uint32_t v = p[0] | p[1] << 8;
                        expected.insert(expected.end(),
                                        {level5[(v >> 10) & 31], level5[(v >> 5) & 31], level5[v & 31]});
                    } else {
                        expected.insert(expected.end(), {p[2], p[1], p[0]});
                    }
                }
            }
            Loaded r;
            fixtures::read_bmp_memory(r, bmp_file(w, h, bits, 0, pixels));
            ASSERT_NE(r.pixels, nullptr);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.w, w);
            EXPECT_EQ(r.h, h);
            EXPECT_EQ(r.bytes(), expected);
        }
    }
}

TEST(BmpLoad, SixteenBitChannelLevels) {
    struct Case {
        uint16_t value;
        uint8_t r, g, b;
    } cases[] = {
        {0x7FFF, 255, 255, 255},  // all channels 31
        {0xFFFF, 255, 255, 255},  // bit 15 is ignored
        {0x8000, 0, 0, 0},
        {1, 0, 0, 8},
        {13, 0, 0, 106},  // truncation of 13 x 8.23, not rounding of 255 x 13 / 31 (107)
        {31, 0, 0, 255},
        {13 << 5, 0, 106, 0},
        {13 << 10, 106, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Loaded r;
        fixtures::read_bmp_memory(r, bmp_file(1, 1, 16, 0, {uint8_t(c.value), uint8_t(c.value >> 8), 0, 0}));
        ASSERT_NE(r.pixels, nullptr);
        EXPECT_EQ(r.bytes(), (Bytes{c.r, c.g, c.b}));
    }
}

// Only the low bytes of the compression and bit-count fields are looked at,
// only the pixel-data offset locates the pixels, and the signature is ignored.
TEST(BmpLoad, ReadsOnlyTheFieldsItNeeds) {
    const Bytes pixels = {10, 20, 30, 0};  // one 24-bit pixel and its padding
    Bytes compression_256 = bmp_file(1, 1, 24, 256, pixels);
    Bytes bit_count_high_byte = bmp_file(1, 1, 24 + 0x100, 0, pixels);
    Bytes no_signature = bmp_file(1, 1, 24, 0, pixels);
    no_signature[0] = 'X';
    no_signature[1] = 'Y';
    // A longer header and a colour table before the pixels; header size field wrong.
    Bytes far_pixels = bmp_file(1, 1, 24, 0, Bytes(70, 0xEE));
    put_u32(far_pixels, 10, 54 + 66);
    put_u32(far_pixels, 14, 7);
    std::copy(pixels.begin(), pixels.end(), far_pixels.begin() + 54 + 66);
    for (const Bytes* file : {&compression_256, &bit_count_high_byte, &no_signature, &far_pixels}) {
        Loaded r;
        fixtures::read_bmp_memory(r, *file);
        ASSERT_NE(r.pixels, nullptr);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.bytes(), (Bytes{30, 20, 10}));
    }
}

TEST(BmpLoad, EmptyPictureGivesAnEmptyBufferAndSetsTheSize) {
    for (auto [w, h] : {std::pair<uint32_t, uint32_t>{0, 4}, {6, 0}, {0, 0}}) {
        Bytes file = bmp_file(w, h, 24, 0, {});
        put_u32(file, 10, 0xFFFFFFF0u);  // no pixel is read, wherever they would be
        Loaded r;
        fixtures::read_bmp_memory(r, file);
        EXPECT_NE(r.pixels, nullptr);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.w, w);
        EXPECT_EQ(r.h, h);
    }
}

// Each refusal prints one line, returns null and leaves the out-parameters alone.
TEST(BmpLoad, RefusesUnsupportedAndDamagedFiles) {
    Bytes negative_height = bmp_file(2, 2, 24, 0, Bytes(16, 0));
    put_u32(negative_height, 22, uint32_t(-2));
    Bytes short_pixels = bmp_file(3, 2, 24, 0, Bytes(2 * 12 - 1, 0));
    Bytes offset_past_end = bmp_file(1, 1, 32, 0, Bytes(4, 0));
    put_u32(offset_past_end, 10, 0xFFFFFFF0u);
    Bytes cut_header = bmp_file(1, 1, 24, 0, {});
    cut_header.resize(30);
    const std::string name = "pic.bmp";
    struct Case {
        const char* what;
        Bytes file;
        std::string line;
    } cases[] = {
        {"run-length encoded", bmp_file(2, 2, 8, 1, Bytes(8, 0)), "Bitmap compression 1 not supported!"},
        // The compression test comes before the bit count test.
        {"16-bit bit fields", bmp_file(2, 2, 16, 3, Bytes(8, 0)), "Bitmap compression 3 not supported!"},
        {"32-bit bit fields", bmp_file(2, 2, 32, 3, Bytes(16, 0)), "Bitmap compression 3 not supported!"},
        {"4-bit run-length", bmp_file(2, 2, 4, 2, Bytes(8, 0)), "Bitmap compression 2 not supported!"},
        {"8-bit palette", bmp_file(2, 2, 8, 0, Bytes(8, 0)), "Bitmap format 8 bits per pixel not supported!"},
        {"1-bit palette", bmp_file(2, 2, 1, 0, Bytes(8, 0)), "Bitmap format 1 bits per pixel not supported!"},
        {"empty file", {}, "Bitmap file pic.bmp is too short for its header"},
        {"header cut before the compression byte", cut_header, "Bitmap file pic.bmp is too short for its header"},
        {"pixel area one byte short", short_pixels,
         "Bitmap file pic.bmp is too short for the pixel data its header describes"},
        {"pixel offset past the end", offset_past_end,
         "Bitmap file pic.bmp is too short for the pixel data its header describes"},
        {"negative height", negative_height,
         "Bitmap file pic.bmp is stored top-down (negative height), which is not supported"},
        {"w x h x 3 beyond 32 bits", bmp_file(0x10000, 0x5556, 24, 0, {}),
         "Bitmap file pic.bmp is too large: width x height x 3 does not fit in 32 bits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Loaded r;
        fixtures::read_bmp_memory(r, c.file, name.c_str());
        expect_refused(r, c.line);
    }
    // Just inside the 32-bit limit the size passes and the pixel area decides.
    Loaded r;
    fixtures::read_bmp_memory(r, bmp_file(0x10000, 0x5555, 24, 0, {}));
    expect_refused(r, "Bitmap file pic.bmp is too short for the pixel data its header describes");
}

TEST(BmpLoad, RefusesFilesOf2GiBOrMore) {
    // The size alone decides, before any byte is looked at.
    const Bytes header = bmp_file(1, 1, 24, 0, {1, 2, 3, 0});
    Loaded m;
    m.out = fixtures::stdout_of([&] { m.pixels = load_bmp_memory(header.data(), size_t(1) << 31, "big.bmp", &m.w, &m.h); });
    expect_refused(m, "Bitmap file big.bmp is too large: 2^31 bytes or more");

    // A sparse file of 2^31 bytes is refused before it is read.
    fixtures::TempDir dir;
    const std::string path = dir.file("big.bmp");
    fixtures::write_file(path, header);
    ASSERT_EQ(truncate(path.c_str(), off_t(1) << 31), 0);
    Loaded f;
    fixtures::read_bmp(f, path);
    expect_refused(f, "Bitmap file " + path + " is too large: 2^31 bytes or more");
}

TEST(BmpLoad, FileThatCannotBeOpened) {
    fixtures::TempDir dir;
    const std::string missing = dir.file("missing.bmp");
    Loaded r;
    fixtures::read_bmp(r, missing);
    expect_refused(r, "Couldn't load texture from " + missing);

    // A folder is no bitmap: whatever the stream makes of it, one line and null.
    Loaded d;
    fixtures::read_bmp(d, dir.path());
    EXPECT_EQ(d.pixels, nullptr);
    EXPECT_EQ(std::count(d.out.begin(), d.out.end(), '\n'), 1);
    EXPECT_EQ(d.out.back(), '\n');
    EXPECT_EQ(d.w, untouched);
}

TEST(BmpSave, WritesHeaderRowsAndPadding) {
    const uint32_t w = 5, h = 3;
    const Bytes rgb = fixtures::random_rgb(w, h, 7);
    fixtures::TempDir dir;
    const std::string path = dir.file("out.bmp");
    std::string out = fixtures::stdout_of([&] { EXPECT_TRUE(save_bmp(rgb.data(), path.c_str(), w, h)); });
    EXPECT_EQ(out, "");
    const Bytes file = fixtures::read_file(path);
    ASSERT_EQ(file.size(), 54u + 16 * h);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(get_u32(file, 2), 54 + 16 * h);
    EXPECT_EQ(get_u32(file, 6), 0u);
    EXPECT_EQ(get_u32(file, 10), 54u);
    EXPECT_EQ(get_u32(file, 14), 40u);
    EXPECT_EQ(get_u32(file, 18), w);
    EXPECT_EQ(get_u32(file, 22), h);
    EXPECT_EQ(file[26] | file[27] << 8, 1);
    EXPECT_EQ(file[28] | file[29] << 8, 24);
    EXPECT_EQ(get_u32(file, 30), 0u);
    EXPECT_EQ(get_u32(file, 34), 15 * h);
    for (size_t at = 38; at < 54; ++at) EXPECT_EQ(file[at], 0) << at;
    for (uint32_t i = 0; i < h; ++i) {
        const uint8_t* row = &file[54 + 16 * i];
        for (uint32_t j = 0; j < w; ++j) {
            const uint8_t* px = &rgb[3 * (i * w + j)];
            EXPECT_EQ(row[3 * j], px[2]);
            EXPECT_EQ(row[3 * j + 1], px[1]);
            EXPECT_EQ(row[3 * j + 2], px[0]);
        }
        EXPECT_EQ(row[15], 0);
    }
}

TEST(BmpSave, RoundTripsThroughTheReader) {
    fixtures::TempDir dir;
    for (uint32_t w = 1; w <= 5; ++w) {
        for (uint32_t h : {1u, 4u}) {
            const Bytes rgb = fixtures::random_rgb(w, h, w * 100 + h);
            const std::string path = dir.file("p" + std::to_string(w) + "x" + std::to_string(h) + ".bmp");
            ASSERT_TRUE(save_bmp(rgb.data(), path.c_str(), w, h));
            EXPECT_EQ(fixtures::read_file(path).size(), 54 + (3 * w + w % 4) * h);
            Loaded r;
            fixtures::read_bmp(r, path);
            ASSERT_NE(r.pixels, nullptr);
            EXPECT_EQ(r.w, w);
            EXPECT_EQ(r.h, h);
            EXPECT_EQ(r.bytes(), rgb);
        }
    }
}

TEST(BmpSave, ReportsFailuresWithoutAMessage) {
    const Bytes rgb = fixtures::random_rgb(4, 4, 1);
    fixtures::TempDir dir;
    std::string out = fixtures::stdout_of([&] {
        EXPECT_FALSE(save_bmp(rgb.data(), dir.file("no/such/folder/out.bmp").c_str(), 4, 4));
    });
    EXPECT_EQ(out, "");

    // A device that takes no data: the file opens, the writes fail.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "/dev/full is not available";
    const Bytes big = fixtures::random_rgb(300, 300, 2);
    out = fixtures::stdout_of([&] {
        EXPECT_FALSE(save_bmp(rgb.data(), "/dev/full", 4, 4));   // fails when the stream is closed
        EXPECT_FALSE(save_bmp(big.data(), "/dev/full", 300, 300));  // fails while writing rows
    });
    EXPECT_EQ(out, "");
}
