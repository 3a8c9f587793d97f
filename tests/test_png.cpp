// PNG reading and writing: every colour type and bit depth, tRNS, Adam7,
// row order, damaged files, size limits and the writer's header and failures.
//
// The PNG files are made here with libpng's writer from known samples; the
// expected decode is worked out from those samples.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "image/png_io.h"
#include "tests/fixtures.h"
#include "tests/png_fixtures.h"

namespace {

using Bytes = std::vector<uint8_t>;

using Picture = fixtures::PngPicture;
using fixtures::encode_png;

// Random samples for the picture's depth and colour type; with a tRNS colour,
// every third pixel takes that colour so that both alpha values occur.
Picture make_picture(int color_type, int bit_depth, bool trns, uint32_t w, uint32_t h, uint32_t seed) {
    Picture p;
    p.w = w;
    p.h = h;
    p.color_type = color_type;
    p.bit_depth = bit_depth;
    const uint32_t max = (1u << bit_depth) - 1;
    const uint32_t ch = p.file_channels();
    const Bytes noise = fixtures::random_bytes(size_t(w) * h * ch * 2 + 4096, seed);
    size_t at = 0;
    auto next = [&] {
        const uint32_t v = noise[at] | noise[at + 1] << 8;
        at += 2;
        return v;
    };
    if (color_type == PNG_COLOR_TYPE_PALETTE) {
        for (uint32_t i = 0; i <= max; ++i)
            p.palette.push_back({uint8_t(next()), uint8_t(next()), uint8_t(next())});
        if (trns)  // fewer entries than the palette: the rest are opaque
            for (uint32_t i = 0; i <= max / 2; ++i) p.palette_alpha.push_back(uint8_t(next()));
    }
    for (size_t i = 0; i < size_t(w) * h * ch; ++i) p.samples.push_back(uint16_t(next() & max));
    if (trns && color_type != PNG_COLOR_TYPE_PALETTE) {
        p.has_trans_color = true;
        const uint16_t* first = &p.samples[0];
        p.trans_color.gray = first[0];
        if (ch == 3) p.trans_color = png_color_16{0, first[0], first[1], first[2], 0};
        for (size_t px = 3; px < size_t(w) * h; px += 3)
            std::copy(first, first + ch, &p.samples[px * ch]);
    }
    return p;
}

void put_sample(Bytes& out, uint32_t v, int bits) {
    if (bits == 16) out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

// The buffer load_png should deliver: rows bottom-up, palettes and grey below
// 8 bits expanded, tRNS turned into an alpha sample.
Bytes expected_decode(const Picture& p) {
    const uint32_t ch = p.file_channels();
    const int out_bits = p.bit_depth == 16 ? 16 : 8;
    const uint32_t opaque = out_bits == 16 ? 0xFFFF : 0xFF;
    Bytes out;
    for (uint32_t r = 0; r < p.h; ++r) {
        const uint32_t y = p.h - 1 - r;
        for (uint32_t x = 0; x < p.w; ++x) {
            const uint16_t* s = &p.samples[(size_t(y) * p.w + x) * ch];
            if (p.color_type == PNG_COLOR_TYPE_PALETTE) {
                const png_color& c = p.palette[s[0]];
                out.insert(out.end(), {c.red, c.green, c.blue});
                if (p.has_trns()) out.push_back(s[0] < p.palette_alpha.size() ? p.palette_alpha[s[0]] : 255);
                continue;
            }
            const uint32_t scale = p.bit_depth < 8 ? 255 / ((1u << p.bit_depth) - 1) : 1;
            for (uint32_t c = 0; c < ch; ++c) put_sample(out, s[c] * scale, out_bits);
            if (p.has_trans_color) {
                const bool match = ch == 1 ? s[0] == p.trans_color.gray
                                           : s[0] == p.trans_color.red && s[1] == p.trans_color.green &&
                                                 s[2] == p.trans_color.blue;
                put_sample(out, match ? 0 : opaque, out_bits);
            }
        }
    }
    return out;
}

constexpr uint32_t untouched = fixtures::kUntouched;
using Loaded = fixtures::ReadResult;

// Reads `file` with load_png from a file in `dir`, and checks that
// load_png_memory makes the same of its bytes: the same line, result and
// out-parameters.
void load_bytes(Loaded& r, const fixtures::TempDir& dir, const Bytes& file) {
    const std::string path = dir.file("in.png");
    fixtures::write_file(path, file);
    fixtures::read_png(r, path);
    Loaded m;
    m.out = fixtures::stdout_of(
        [&] { m.pixels = load_png_memory(file.data(), file.size(), &m.w, &m.h, &m.channels, &m.bits); });
    EXPECT_EQ(m.out, r.out) << "load_png_memory";
    EXPECT_EQ(m.pixels != nullptr, r.pixels != nullptr) << "load_png_memory";
    EXPECT_EQ(m.w, r.w) << "load_png_memory";
    EXPECT_EQ(m.h, r.h) << "load_png_memory";
    EXPECT_EQ(m.channels, r.channels) << "load_png_memory";
    EXPECT_EQ(m.bits, r.bits) << "load_png_memory";
    if (m.pixels && r.pixels) {
        EXPECT_TRUE(m.bytes() == r.bytes()) << "load_png_memory";
    }
}

void expect_refused(const Loaded& r, const std::string& line) {
    EXPECT_EQ(r.pixels, nullptr);
    EXPECT_EQ(r.out, line + "\n");
    EXPECT_EQ(r.w, untouched);
    EXPECT_EQ(r.h, untouched);
    EXPECT_EQ(r.channels, untouched);
    EXPECT_EQ(r.bits, untouched);
}

// A file written by save_png reads back as the buffer it was written from.
void expect_reads_back(const std::string& path, const Bytes& rgb, uint32_t w, uint32_t h) {
    Loaded r;
    fixtures::read_png(r, path);
    ASSERT_NE(r.pixels, nullptr) << r.out;
    EXPECT_EQ(r.w, w);
    EXPECT_EQ(r.h, h);
    EXPECT_EQ(r.channels, 3u);
    EXPECT_EQ(r.bits, 8u);
    EXPECT_EQ(r.bytes(), rgb);
}

const char* const read_error = "An error occured while reading the PNG file";

// The chunks of a PNG file: offset of each chunk's length field and its type.
std::vector<std::pair<size_t, std::string>> chunks(const Bytes& f) {
    std::vector<std::pair<size_t, std::string>> out;
    for (size_t at = 8; at + 12 <= f.size();) {
        const uint32_t n = uint32_t(f[at]) << 24 | f[at + 1] << 16 | f[at + 2] << 8 | f[at + 3];
        out.emplace_back(at, std::string(f.begin() + at + 4, f.begin() + at + 8));
        at += 12 + size_t(n);
    }
    return out;
}

}  // namespace

// Every colour type and bit depth, with and without tRNS, stored plainly and
// Adam7-interlaced: channels, sample depth and every byte of the buffer.
TEST(PngLoad, DeliversEveryColourTypeAndBitDepth) {
    struct Case {
        int color_type, bit_depth;
        bool trns;
        uint32_t channels, bits;
    } cases[] = {
        {PNG_COLOR_TYPE_GRAY, 1, false, 1, 8},       {PNG_COLOR_TYPE_GRAY, 2, false, 1, 8},
        {PNG_COLOR_TYPE_GRAY, 4, false, 1, 8},       {PNG_COLOR_TYPE_GRAY, 8, false, 1, 8},
        {PNG_COLOR_TYPE_GRAY, 16, false, 1, 16},     {PNG_COLOR_TYPE_GRAY, 1, true, 2, 8},
        {PNG_COLOR_TYPE_GRAY, 2, true, 2, 8},        {PNG_COLOR_TYPE_GRAY, 4, true, 2, 8},
        {PNG_COLOR_TYPE_GRAY, 8, true, 2, 8},        {PNG_COLOR_TYPE_GRAY, 16, true, 2, 16},
        {PNG_COLOR_TYPE_RGB, 8, false, 3, 8},        {PNG_COLOR_TYPE_RGB, 16, false, 3, 16},
        {PNG_COLOR_TYPE_RGB, 8, true, 4, 8},         {PNG_COLOR_TYPE_RGB, 16, true, 4, 16},
        {PNG_COLOR_TYPE_PALETTE, 1, false, 3, 8},    {PNG_COLOR_TYPE_PALETTE, 2, false, 3, 8},
        {PNG_COLOR_TYPE_PALETTE, 4, false, 3, 8},    {PNG_COLOR_TYPE_PALETTE, 8, false, 3, 8},
        {PNG_COLOR_TYPE_PALETTE, 1, true, 4, 8},     {PNG_COLOR_TYPE_PALETTE, 2, true, 4, 8},
        {PNG_COLOR_TYPE_PALETTE, 4, true, 4, 8},     {PNG_COLOR_TYPE_PALETTE, 8, true, 4, 8},
        {PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, 2, 8}, {PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, 2, 16},
        {PNG_COLOR_TYPE_RGB_ALPHA, 8, false, 4, 8},  {PNG_COLOR_TYPE_RGB_ALPHA, 16, false, 4, 16},
    };
    fixtures::TempDir dir;
    for (const Case& c : cases) {
        // 13 x 9 gives every Adam7 pass some pixels and rows that end inside a byte.
        for (auto [w, h] : {std::pair<uint32_t, uint32_t>{13, 9}, {1, 1}}) {
            for (int interlace : {PNG_INTERLACE_NONE, PNG_INTERLACE_ADAM7}) {
                SCOPED_TRACE("colour type " + std::to_string(c.color_type) + ", depth " +
                             std::to_string(c.bit_depth) + (c.trns ? ", tRNS" : "") +
                             (interlace ? ", interlaced " : ", ") + std::to_string(w) + "x" + std::to_string(h));
                Picture p = make_picture(c.color_type, c.bit_depth, c.trns, w, h, c.color_type * 100 + c.bit_depth);
                p.interlace = interlace;
                Loaded r;
                load_bytes(r, dir, encode_png(p));
                ASSERT_NE(r.pixels, nullptr) << r.out;
                EXPECT_EQ(r.out, "");
                EXPECT_EQ(r.w, w);
                EXPECT_EQ(r.h, h);
                EXPECT_EQ(r.channels, c.channels);
                EXPECT_EQ(r.bits, c.bits);
                EXPECT_EQ(r.bytes(), expected_decode(p));
            }
        }
    }
}

TEST(PngLoad, RowsRunFromTheBottomUp) {
    fixtures::TempDir dir;
    // 2 x 3 RGB: the file's last row comes first in the buffer.
    Picture p = make_picture(PNG_COLOR_TYPE_RGB, 8, false, 2, 3, 5);
    Loaded r;
    load_bytes(r, dir, encode_png(p));
    ASSERT_NE(r.pixels, nullptr);
    ASSERT_EQ(r.channels, 3u);
    ASSERT_EQ(r.size(), 18u);
    const Bytes b = r.bytes();
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(b[i], p.samples[12 + i]);  // file row 2 (the bottom)
        EXPECT_EQ(b[12 + i], p.samples[i]);  // file row 0 (the top)
    }
    // The short form without the sample depth reads the same.
    uint32_t w = 0, h = 0, c = 0;
    uint8_t* again = load_png(dir.file("in.png").c_str(), &w, &h, &c);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Bytes(again, again + 18), b);
    delete[] again;
}

TEST(PngLoad, StopsAfterTheImageData) {
    fixtures::TempDir dir;
    // Large and noisy enough for several IDAT chunks.
    const Picture p = make_picture(PNG_COLOR_TYPE_RGB, 8, false, 64, 64, 9);
    Bytes file = encode_png(p);
    ASSERT_GT(chunks(file).size(), 3u);
    ASSERT_EQ(chunks(file).back().second, "IEND");
    file.resize(chunks(file).back().first);  // no IEND
    Loaded r;
    load_bytes(r, dir, file);
    ASSERT_NE(r.pixels, nullptr) << r.out;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.bytes(), expected_decode(p));
}

TEST(PngLoad, RefusesFilesThatAreNotPng) {
    fixtures::TempDir dir;
    const Bytes good = encode_png(make_picture(PNG_COLOR_TYPE_RGB, 8, false, 2, 2, 1));
    Bytes bad_signature = good;
    bad_signature[1] = 'Q';
    for (const Bytes& file : {Bytes{}, Bytes(good.begin(), good.begin() + 7), bad_signature}) {
        SCOPED_TRACE(file.size());
        Loaded r;
        load_bytes(r, dir, file);
        expect_refused(r, "Not a valid PNG!");
    }
    const std::string missing = dir.file("00042.png");
    Loaded r;
    fixtures::read_png(r, missing);
    expect_refused(r, "Couldn't load texture from " + missing);
}

TEST(PngLoad, RefusesDamagedFiles) {
    fixtures::TempDir dir;
    const Picture p = make_picture(PNG_COLOR_TYPE_RGB, 8, false, 64, 64, 3);
    const Bytes file = encode_png(p);
    size_t idat = 0;
    for (auto& [at, type] : chunks(file))
        if (type == "IDAT" && !idat) idat = at;
    ASSERT_NE(idat, 0u);
    const uint32_t idat_len = uint32_t(file[idat]) << 24 | file[idat + 1] << 16 | file[idat + 2] << 8 | file[idat + 3];
    Bytes bad_crc = file;
    bad_crc[idat + 8 + idat_len / 2] ^= 0x40;
    struct Case {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"signature only", Bytes(file.begin(), file.begin() + 8)},
        {"cut inside the header", Bytes(file.begin(), file.begin() + 20)},
        {"cut inside the image data", Bytes(file.begin(), file.begin() + idat + 8 + idat_len / 2)},
        {"cut before the first IDAT checksum", Bytes(file.begin(), file.begin() + idat + 8 + idat_len)},
        {"image data damaged", bad_crc},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Loaded r;
        load_bytes(r, dir, c.bytes);
        expect_refused(r, read_error);
    }
}

// Pixel data of 2^32 bits or more is refused before any buffer is allocated.
// The files hold their first rows, so a reader whose size arithmetic wrapped
// around would write them far past its buffer.
TEST(PngLoad, RefusesPicturesOf2To32BitsOrMore) {
    struct Case {
        int color_type, bit_depth;
        bool trns;
        uint32_t w, h;
    } cases[] = {
        {PNG_COLOR_TYPE_RGB_ALPHA, 16, false, 8192, 8192},  // exactly 2^32 bits
        {PNG_COLOR_TYPE_RGB, 16, true, 8192, 8192},         // 2^32 only with the tRNS alpha
        {PNG_COLOR_TYPE_PALETTE, 1, false, 16384, 16384},   // 24 bits per pixel once expanded
        {PNG_COLOR_TYPE_GRAY, 8, false, 1000000, 537},      // just over 2^32 bits
    };
    fixtures::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        Picture p = make_picture(c.color_type, c.bit_depth, c.trns, 1, 1, 1);
        p.w = c.w;
        p.h = c.h;
        p.first_rows_only = true;
        Loaded r;
        load_bytes(r, dir, encode_png(p));
        expect_refused(r, read_error);
    }
}

namespace {

Bytes make_chunk(const std::string& type, const Bytes& data, uint32_t length) {
    Bytes c;
    c.reserve(12 + data.size());
    for (int shift = 24; shift >= 0; shift -= 8) c.push_back(uint8_t(length >> shift));
    for (char letter : type) c.push_back(uint8_t(letter));
    for (uint8_t b : data) c.push_back(b);
    const uLong crc = crc32(crc32(0, nullptr, 0), c.data() + 4, uInt(c.size() - 4));
    for (int shift = 24; shift >= 0; shift -= 8) c.push_back(uint8_t(crc >> shift));
    return c;
}

Bytes make_chunk(const std::string& type, const Bytes& data) { return make_chunk(type, data, uint32_t(data.size())); }

Bytes inserted(const Bytes& file, size_t at, const Bytes& chunk) {
    Bytes out(file.begin(), file.begin() + at);
    out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), file.begin() + at, file.end());
    return out;
}

}  // namespace

// The ancillary chunks that do not bear on the pixels (text, sPLT, pCAL,
// sCAL, eXIf) are skipped, however long they are, and without holding more
// than a bounded part of them; before the header they are an error as
// before. Unknown chunks keep the library's default handling: ancillary
// ones are skipped wherever they stand, critical ones are an error.
TEST(PngLoad, SkipsTheChunksItDoesNotUse) {
    fixtures::TempDir dir;
    const Picture p = make_picture(PNG_COLOR_TYPE_RGB, 8, false, 3, 2, 5);
    const Bytes file = encode_png(p);
    ASSERT_EQ(chunks(file)[0].second, "IHDR");
    const size_t before_header = 8, after_header = 8 + 25;
    const Bytes junk = {'k', 0, 'v', 0, 0xFF, 0x80, 1, 2};
    for (const char* type : {"tEXt", "zTXt", "iTXt", "sPLT", "pCAL", "sCAL", "eXIf"}) {
        SCOPED_TRACE(type);
        Loaded read, refused, cut_short;
        load_bytes(read, dir, inserted(file, after_header, make_chunk(type, junk)));
        ASSERT_NE(read.pixels, nullptr) << read.out;
        EXPECT_EQ(read.out, "");
        EXPECT_EQ(read.bytes(), expected_decode(p));
        load_bytes(refused, dir, inserted(file, before_header, make_chunk(type, junk)));
        expect_refused(refused, read_error);
        // A chunk that announces 1 GiB in a file that ends after it.
        Bytes huge = make_chunk(type, junk, 0x3FFFFFFF);
        load_bytes(cut_short, dir, inserted(Bytes(file.begin(), file.begin() + after_header), after_header, huge));
        expect_refused(cut_short, read_error);
    }
    struct Case {
        const char* what;
        Bytes bytes;
        bool reads;
    } cases[] = {
        {"text beyond the chunk limit", inserted(file, after_header, make_chunk("tEXt", Bytes(9000000, 'x'))), true},
        {"empty text", inserted(file, after_header, make_chunk("tEXt", {})), true},
        {"empty text before the header", inserted(file, before_header, make_chunk("tEXt", {})), false},
        {"unknown ancillary chunk", inserted(file, after_header, make_chunk("juNK", junk)), true},
        {"unknown ancillary chunk before the header", inserted(file, before_header, make_chunk("abCd", junk)), true},
        {"unknown critical chunk", inserted(file, after_header, make_chunk("JUNK", junk)), false},
        {"empty unknown critical chunk", inserted(file, after_header, make_chunk("JUNK", {})), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Loaded r;
        load_bytes(r, dir, c.bytes);
        if (!c.reads) {
            expect_refused(r, read_error);
            continue;
        }
        ASSERT_NE(r.pixels, nullptr) << r.out;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.bytes(), expected_decode(p));
    }
}

TEST(PngSave, WritesAnRgbFileTopRowFirst) {
    const uint32_t w = 5, h = 4;
    Bytes rgb(size_t(w) * h * 3, 255);
    std::fill(rgb.begin(), rgb.begin() + 3 * w, 0);  // row 0, the bottom, black
    fixtures::TempDir dir;
    const std::string path = dir.file("out.png");
    std::string out = fixtures::stdout_of([&] { EXPECT_EQ(save_png(rgb.data(), path.c_str(), w, h), 1); });
    EXPECT_EQ(out, "");

    const Bytes file = fixtures::read_file(path);
    const auto list = chunks(file);
    ASSERT_FALSE(list.empty());
    const Bytes ihdr(file.begin() + 16, file.begin() + 29);
    EXPECT_EQ(list.front().second, "IHDR");
    EXPECT_EQ(ihdr, (Bytes{0, 0, 0, 5, 0, 0, 0, 4, 8, 2, 0, 0, 0}));
    for (size_t i = 1; i < list.size(); ++i)
        EXPECT_TRUE(list[i].second == "IDAT" || (list[i].second == "IEND" && i + 1 == list.size()))
            << list[i].second;
    // The zlib header of the image data announces the fastest compression.
    EXPECT_EQ(file[list[1].first + 9] >> 6, 0);

    expect_reads_back(path, rgb, w, h);
}

TEST(PngSave, RoundTripsAndReplacesTheFile) {
    fixtures::TempDir dir;
    const std::string path = dir.file("out.png");
    const Bytes big = fixtures::random_rgb(40, 30, 1);
    ASSERT_EQ(save_png(big.data(), path.c_str(), 40, 30), 1);
    const size_t big_size = fixtures::read_file(path).size();
    const Bytes small = fixtures::random_rgb(3, 7, 2);
    ASSERT_EQ(save_png(small.data(), path.c_str(), 3, 7), 1);
    EXPECT_LT(fixtures::read_file(path).size(), big_size);
    expect_reads_back(path, small, 3, 7);
}

TEST(PngSave, ReportsFailuresWithoutAMessage) {
    fixtures::TempDir dir;
    const Bytes rgb = fixtures::random_rgb(4, 4, 1);
    std::string out = fixtures::stdout_of([&] {
        EXPECT_EQ(save_png(nullptr, dir.file("null.png").c_str(), 4, 4), 0);
        EXPECT_EQ(save_png(rgb.data(), dir.file("no/such/folder/out.png").c_str(), 4, 4), 0);
        // A PNG has at least one row and one column: the header is refused
        // and the opened file stays, empty.
        EXPECT_EQ(save_png(rgb.data(), dir.file("w0.png").c_str(), 0, 4), 0);
        EXPECT_EQ(save_png(rgb.data(), dir.file("h0.png").c_str(), 4, 0), 0);
    });
    EXPECT_EQ(out, "");
    EXPECT_FALSE(fixtures::file_exists(dir.file("null.png")));
    for (const char* name : {"w0.png", "h0.png"}) {
        EXPECT_TRUE(fixtures::file_exists(dir.file(name))) << name;
        EXPECT_TRUE(fixtures::read_file(dir.file(name)).empty()) << name;
    }

    // A device that takes no data: the file opens, the writes fail.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "/dev/full is not available";
    const Bytes big = fixtures::random_rgb(300, 300, 2);
    EXPECT_EQ(save_png(rgb.data(), "/dev/full", 4, 4), 0);       // fails when the file is closed
    EXPECT_EQ(save_png(big.data(), "/dev/full", 300, 300), 0);   // fails while writing rows
}
