// Loading the glyph set: the two underline images, then the glyph sheets of a
// table, cut into one mask per glyph, and the intensity range of each weight.
//
// The bold underline image fixes the glyph size: its width is gw and its
// height gh (textart-still sizes its grid with that height before the sheets
// are read). Every other glyph file has to agree with it: the normal
// underline image is gw x gh, every sheet is gh high, and the two sheets of a
// row are equally wide and hold at least count x gw columns. A file that does
// not is refused like an unreadable one: one line naming it, nothing kept.
#include "cells/glyph_set.h"

#include <cstddef>
#include <iostream>
#include <memory>
#include <string>

#include "image/bmp.h"

const char* const underline_path = "font/underline.bmp";
const char* const underline_bold_path = "font/underline-bold.bmp";

std::string glyph_sheet_path(const GlyphSheetRow& row, bool bold) {
    return "font/unicode-" + std::to_string(row.first) + "-" +
           std::to_string(row.first + row.count - 1) + (bold ? "-bold.bmp" : ".bmp");
}

std::vector<std::string> glyph_file_paths(const GlyphSheetTable& table) {
    std::vector<std::string> paths = {underline_path, underline_bold_path};
    for (uint32_t r = 0; r < table.row_count; ++r)
        for (bool bold : {false, true}) paths.push_back(glyph_sheet_path(table.rows[r], bold));
    return paths;
}

namespace {

// A picture read by load_bmp, released when it goes out of scope.
struct Picture {
    std::unique_ptr<uint8_t[]> rgb;
    uint32_t width = 0;
    uint32_t height = 0;
};

// Reads `path`; false (after the reader's own line) when it cannot be read.
bool read_picture(const char* path, Picture& pic) {
    uint32_t w = 0, h = 0;
    uint8_t* rgb = load_bmp(path, &w, &h);
    if (!rgb) return false;
    pic.rgb.reset(rgb);
    pic.width = w;
    pic.height = h;
    return true;
}

// Gives up on the whole set; `problem` (if any) is printed after the path.
bool fail(GlyphSet& set, const char* path = nullptr, const std::string& problem = "") {
    if (path) std::cout << "Glyph file " << path << " " << problem << std::endl;
    set = GlyphSet();
    return false;
}

std::string size_text(uint32_t w, uint32_t h) {
    return std::to_string(w) + " x " + std::to_string(h);
}

const char* const zero_size = "has a width or height of 0";

// A sheet just read: not empty, gh high and wide enough for `count` glyphs.
bool check_sheet(GlyphSet& set, const char* path, const Picture& sheet, uint32_t count) {
    if (sheet.width == 0 || sheet.height == 0) return fail(set, path, zero_size);
    if (sheet.height != set.gh)
        return fail(set, path,
                    "is " + std::to_string(sheet.height) + " pixels high, " + underline_bold_path +
                        " " + std::to_string(set.gh));
    const uint64_t needed = uint64_t(count) * set.gw;
    if (sheet.width < needed)
        return fail(set, path,
                    "is " + std::to_string(sheet.width) + " pixels wide, less than " +
                        std::to_string(count) + " glyphs x " + std::to_string(set.gw) +
                        " pixels");
    return true;
}

inline void fold(uint8_t v, uint8_t& lo, uint8_t& hi) {
    if (v < lo) lo = v;
    if (v > hi) hi = v;
}

// Glyph i: columns i*gw .. i*gw+gw-1 of every sheet row, the red byte of each
// pixel, sheet row 0 (the bottom row) as mask row 0. Folds into lo..hi.
GlyphMask cut_mask(const Picture& sheet, uint32_t i, uint32_t gw, uint32_t gh, uint8_t& lo,
                   uint8_t& hi) {
    GlyphMask mask(size_t(gw) * gh);
    for (uint32_t r = 0; r < gh; ++r) {
        const uint8_t* src = sheet.rgb.get() + (size_t(r) * sheet.width + size_t(i) * gw) * 3;
        uint8_t* dst = mask.data() + size_t(r) * gw;
        for (uint32_t c = 0; c < gw; ++c) {
            dst[c] = src[size_t(c) * 3];
            fold(dst[c], lo, hi);
        }
    }
    return mask;
}

void fold_red(const uint8_t* rgb, size_t pixels, uint8_t& lo, uint8_t& hi) {
    for (size_t p = 0; p < pixels; ++p) fold(rgb[p * 3], lo, hi);
}

}  // namespace

bool load_glyph_set_underlines(GlyphSet& set) {
    set = GlyphSet();
    Picture normal, bold;
    if (!read_picture(underline_path, normal)) return fail(set);
    if (!read_picture(underline_bold_path, bold)) return fail(set);
    if (bold.width == 0 || bold.height == 0) return fail(set, underline_bold_path, zero_size);
    if (normal.width != bold.width || normal.height != bold.height)
        return fail(set, underline_path,
                    "is " + size_text(normal.width, normal.height) + " pixels, " +
                        underline_bold_path + " " + size_text(bold.width, bold.height));
    set.underline = std::move(normal.rgb);
    set.underline_bold = std::move(bold.rgb);
    set.gw = bold.width;
    set.gh = bold.height;
    return true;
}

bool load_glyph_set_sheets(GlyphSet& set, const GlyphSheetTable& table) {
    if (!set.underline || !set.underline_bold) return fail(set);
    set.normal.clear();
    set.bold.clear();
    set.lo_n = 255, set.hi_n = 0, set.lo_b = 255, set.hi_b = 0;
    const uint32_t gw = set.gw, gh = set.gh;

    for (uint32_t r = 0; r < table.row_count; ++r) {
        const GlyphSheetRow& row = table.rows[r];
        const std::string normal_path = glyph_sheet_path(row, false);
        const std::string bold_path = glyph_sheet_path(row, true);
        Picture normal, bold;
        if (!read_picture(normal_path.c_str(), normal)) return fail(set);
        if (!check_sheet(set, normal_path.c_str(), normal, row.count)) return false;
        if (!read_picture(bold_path.c_str(), bold)) return fail(set);
        if (!check_sheet(set, bold_path.c_str(), bold, row.count)) return false;
        if (normal.width != bold.width)
            return fail(set, normal_path.c_str(),
                        "is " + std::to_string(normal.width) + " pixels wide, " + bold_path +
                            " " + std::to_string(bold.width));
        for (uint32_t i = 0; i < row.count; ++i) {
            set.normal.push_back(cut_mask(normal, i, gw, gh, set.lo_n, set.hi_n));
            set.bold.push_back(cut_mask(bold, i, gw, gh, set.lo_b, set.hi_b));
        }
    }

    const size_t pixels = size_t(gw) * gh;
    fold_red(set.underline.get(), pixels, set.lo_n, set.hi_n);
    fold_red(set.underline_bold.get(), pixels, set.lo_b, set.hi_b);

    std::cout << "Normal color range: " << unsigned(set.lo_n) << "-" << unsigned(set.hi_n)
              << std::endl;
    std::cout << "Bold color range:   " << unsigned(set.lo_b) << "-" << unsigned(set.hi_b)
              << std::endl;
    return true;
}

bool load_glyph_set(GlyphSet& set, const GlyphSheetTable& table) {
    return load_glyph_set_underlines(set) && load_glyph_set_sheets(set, table);
}
