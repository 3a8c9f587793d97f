// Writes seed inputs for the fuzz targets made by the project's own writers:
//   make-fuzz-seeds bmp|png|glyph_set FOLDER
// bmp and png: small pictures of several sizes through save_bmp / save_png;
// glyph_set: complete glyph folders for the frames table (see glyph_input.h),
// each file written by save_bmp.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cells/glyph_set.h"
#include "image/bmp.h"
#include "image/png_io.h"
#include "tests/fuzz/glyph_input.h"

namespace {

// The same size and seed give the same bytes, so the seed files can be reproduced.
std::vector<uint8_t> pixels(uint32_t w, uint32_t h, uint32_t seed) {
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t& b : rgb) {
        x = x * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of a generator modulo 2^32 repeat after short
        // periods.
        b = uint8_t(x >> 24);
    }
    return rgb;
}

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A BMP file's bytes as save_bmp writes them.
std::string bmp_bytes(const std::string& scratch, const std::vector<uint8_t>& rgb, uint32_t w, uint32_t h) {
    if (!save_bmp(rgb.data(), scratch.c_str(), w, h)) return "";
    std::string bytes = read_all(scratch);
    std::remove(scratch.c_str());
    return bytes;
}

bool write(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

const uint32_t sizes[][2] = {{1, 1}, {3, 2}, {2, 3}, {5, 4}, {7, 1}, {1, 6}, {16, 9}};

}  // namespace

// Exit status 2 means wrong arguments or an unknown kind, and 1 that at least one step reported a
// failure; the remaining seeds are still attempted then.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make-fuzz-seeds bmp|png|glyph_set FOLDER\n");
        return 2;
    }
    const std::string kind = argv[1], dir = argv[2];
    // save_bmp writes to a path, so bmp_bytes goes through this file and removes it after reading
    // it back, which keeps it from staying among the seeds.
    const std::string scratch = dir + "/scratch.tmp";
    uint32_t seed = 0;
    bool ok = true;
    if (kind == "bmp" || kind == "png") {
        for (const auto& s : sizes) {
            // The seed goes up for each picture, so their contents differ as well as their sizes.
            const std::vector<uint8_t> rgb = pixels(s[0], s[1], ++seed);
            const std::string name = dir + "/writer-" + std::to_string(s[0]) + "x" + std::to_string(s[1]) + "." + kind;
            if (kind == "bmp")
                ok = write(name, bmp_bytes(scratch, rgb, s[0], s[1])) && ok;
            else
                ok = save_png(rgb.data(), name.c_str(), s[0], s[1]) == 1 && ok;
        }
    } else if (kind == "glyph_set") {
        const uint32_t glyph_sizes[][2] = {{1, 2}, {2, 3}, {4, 8}};
        for (const auto& g : glyph_sizes) {
            const uint32_t gw = g[0], gh = g[1];
            std::string input;
            // Puts the separator between files, so the six files of a glyph set take five
            // separators and glyph_input::split gives six pieces. The calls must follow the order
            // of glyph_input::file_names, as position alone tells which file a piece becomes.
            auto append = [&](const std::string& file) {
                if (!input.empty() || file.empty()) input.append(glyph_input::separator, glyph_input::separator_size);
                input += file;
            };
            std::vector<uint8_t> under(size_t(gw) * gh * 3, 0);
            // Whitens one pixel row: for gw 2 and gh 3, row 1 starts at byte 6 and bytes 6 to 11
            // become 255.
            for (uint32_t x = 0; x < gw * 3; ++x) under[size_t(gw) * 3 * (gh > 1 ? 1 : 0) + x] = 255;
            const std::string under_file = bmp_bytes(scratch, under, gw, gh);
            // The normal and the bold underline image are the same bytes; the first goes in
            // directly, without a separator before it.
            input = under_file;
            append(under_file);
            for (uint32_t r = 0; r < frames_glyph_sheets.row_count; ++r) {
                // A sheet holds its glyphs side by side, so a row of 95 glyphs 4 pixels wide would
                // make a sheet 380 wide.
                const uint32_t w = frames_glyph_sheets.rows[r].count * gw;
                append(bmp_bytes(scratch, pixels(w, gh, ++seed), w, gh));
                append(bmp_bytes(scratch, pixels(w, gh, ++seed), w, gh));
            }
            ok = write(dir + "/writer-font-" + std::to_string(gw) + "x" + std::to_string(gh), input) && ok;
        }
    } else {
        std::fprintf(stderr, "unknown kind %s\n", kind.c_str());
        return 2;
    }
    return ok ? 0 : 1;
}
