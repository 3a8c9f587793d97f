// make-glyph-sheets: draws a complete font/ folder (both underline images and
// the two sheets of every range that the programs read) from fonts that
// Debian packages ship, for one cell size, as 24-bit BMP files: white glyphs
// with anti-aliased grey levels on black, the grey level in red, green and blue.
//
//   make-glyph-sheets [--width W] [--height H] [OUTPUT_DIR]
//   make-glyph-sheets --list
//
// writes OUTPUT_DIR/font/ (default: ./font/), cells W x H pixels (default 8 x 16);
// --list prints the names of the files it writes, relative to OUTPUT_DIR.
//
// Every glyph stands on one baseline shared by all sheets; the baseline and
// the pixel size come from DejaVu Sans Mono, whose ascender and descender and
// advance are fitted into the cell. A glyph whose outline would still reach
// out of the cell is drawn smaller, around the same baseline, until it fits;
// what hinting pushes over the edge afterwards is clipped.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>

#include "cells/glyph_set.h"
#include "cells/program.h"
#include "image/bmp.h"

namespace {

struct FontFile {
    const char* path;
    const char* package;
};

const FontFile dejavu_mono = {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
                              "fonts-dejavu-core"};
const FontFile dejavu_mono_bold = {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf",
                                   "fonts-dejavu-core"};
const FontFile lohit_devanagari = {
    "/usr/share/fonts/truetype/lohit-devanagari/Lohit-Devanagari.ttf", "fonts-lohit-deva"};
const FontFile lohit_bengali = {"/usr/share/fonts/truetype/lohit-bengali/Lohit-Bengali.ttf",
                                "fonts-lohit-beng-bengali"};

// The fonts of a sheet pair's two weights, chosen by the script of its code
// points. The Lohit fonts have no bold face; their bold sheets are drawn from
// the regular face with emboldened outlines.
struct RangeFonts {
    const FontFile* normal;
    const FontFile* bold;
    bool embolden_bold;
};

RangeFonts range_fonts(const GlyphSheetRow& range) {
    if (range.first >= 0x0900 && range.first <= 0x097F)  // Devanagari
        return {&lohit_devanagari, &lohit_devanagari, true};
    if (range.first >= 0x0980 && range.first <= 0x09FF)  // Bengali
        return {&lohit_bengali, &lohit_bengali, true};
    return {&dejavu_mono, &dejavu_mono_bold, false};
}

// Every range that either program reads: textart-still's table holds all.
const GlyphSheetTable& sheet_ranges = still_settings.sheets;

const uint32_t max_cell_side = 512;

// The cell and its baseline: `below` pixel rows lie below the baseline (buffer
// rows 0 to below - 1), gh - below rows above it.
struct Cell {
    uint32_t gw;
    uint32_t gh;
    uint32_t below;
    double ppem;  // pixels per em of the Latin faces
};

// Owns the FreeType library and the faces opened from it.
class Fonts {
public:
    Fonts() = default;
    ~Fonts() {
        for (int i = 0; i < count_; ++i) FT_Done_Face(faces_[i]);
        if (library_) FT_Done_FreeType(library_);
    }
    Fonts(const Fonts&) = delete;
    Fonts& operator=(const Fonts&) = delete;

    bool init() {
        if (FT_Init_FreeType(&library_) == 0) return true;
        library_ = nullptr;
        std::cout << "Couldn't start FreeType" << std::endl;
        return false;
    }

    // The face of `file`, opened on first use; nullptr after one line naming
    // the file and the package that ships it.
    FT_Face open(const FontFile& file) {
        for (int i = 0; i < count_; ++i)
            if (files_[i] == &file) return faces_[i];
        std::error_code ec;
        if (!std::filesystem::is_regular_file(file.path, ec)) {
            std::cout << "Missing font file " << file.path << ": install the Debian package "
                      << file.package << std::endl;
            return nullptr;
        }
        FT_Face face = nullptr;
        if (FT_New_Face(library_, file.path, 0, &face) != 0 || !FT_IS_SCALABLE(face)) {
            if (face) FT_Done_Face(face);
            std::cout << "Couldn't read the font file " << file.path
                      << ": reinstall the Debian package " << file.package << std::endl;
            return nullptr;
        }
        files_[count_] = &file;
        faces_[count_++] = face;
        return face;
    }

private:
    FT_Library library_ = nullptr;
    const FontFile* files_[8] = {};
    FT_Face faces_[8] = {};
    int count_ = 0;
};

double clamp_unit(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

// Fits DejaVu Sans Mono into the cell: the pixel size at which its ascender
// to descender fits gh and its advance fits gw, and the baseline that centres
// the ascender-descender span in the cell.
Cell fit_cell(FT_Face latin, uint32_t gw, uint32_t gh) {
    const double em = latin->units_per_EM;
    const double span = double(latin->ascender) - double(latin->descender);
    const double advance = double(latin->max_advance_width);
    Cell cell{gw, gh, 0, std::min(gh * em / span, gw * em / advance)};
    const double k = cell.ppem / em;
    const double pad = (gh - span * k) / 2.0;
    const double below = std::floor(pad - latin->descender * k + 0.5);
    cell.below = uint32_t(std::min(std::max(below, 0.0), double(gh - 1)));
    return cell;
}

// Draws code point `cp` of `face` at `ppem` pixels per em (emboldened when
// asked) into glyph slot `slot` of a sheet `sheet_width` pixels wide.
bool draw_glyph(FT_Face face, double ppem, bool embolden, uint32_t cp, const Cell& cell,
                uint8_t* sheet, uint32_t sheet_width, uint32_t slot) {
    const FT_UInt index = FT_Get_Char_Index(face, cp);
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE) != 0) return false;
    const double em = face->units_per_EM;
    FT_BBox box;
    FT_Outline_Get_CBox(&face->glyph->outline, &box);
    const double advance = double(face->glyph->advance.x);
    if (face->glyph->outline.n_points == 0) return true;  // a blank glyph: nothing to draw

    // Shrink the glyph around the baseline until its outline fits the cell.
    const double k = ppem / em;
    const double grow = embolden ? em / 32.0 : 0.0;  // half the emboldening strength
    const double top = double(box.yMax) + grow;
    const double bottom = double(box.yMin) - grow;
    const double width = double(box.xMax - box.xMin) + 2.0 * grow;
    double scale = 1.0;
    if (top > 0.0) scale = std::min(scale, (cell.gh - cell.below) / (top * k));
    if (bottom < 0.0 && cell.below > 0) scale = std::min(scale, cell.below / (-bottom * k));
    if (width > 0.0) scale = std::min(scale, cell.gw / (width * k));
    const double size = ppem * scale;

    const FT_F26Dot6 size_26_6 = std::max(FT_F26Dot6(std::lround(size * 64.0)), FT_F26Dot6(1));
    if (FT_Set_Char_Size(face, 0, size_26_6, 72, 72) != 0) return false;
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) return false;
    // Emboldening refuses outlines too small to have an orientation (in the
    // tiniest cells); those are drawn as they are.
    if (embolden) FT_Outline_Embolden(&face->glyph->outline, FT_Pos(std::lround(size * 4.0)));
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) return false;
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) return false;

    // Centre the advance box in the cell; keep the ink inside where it fits.
    const int bw = int(bitmap.width);
    const int origin = int(std::floor((cell.gw - advance * k * scale) / 2.0 + 0.5));
    int left = origin + face->glyph->bitmap_left;
    if (bw >= int(cell.gw))
        left = (int(cell.gw) - bw) / 2;
    else
        left = std::min(std::max(left, 0), int(cell.gw) - bw);

    // Bitmap row j (top-down) lies just below bitmap_top - j pixels above the
    // baseline, which is buffer row below + bitmap_top - 1 - j (rows bottom-up).
    for (int j = 0; j < int(bitmap.rows); ++j) {
        const int r = int(cell.below) + face->glyph->bitmap_top - 1 - j;
        if (r < 0 || r >= int(cell.gh)) continue;
        const unsigned char* src =
            bitmap.pitch >= 0 ? bitmap.buffer + j * bitmap.pitch
                              : bitmap.buffer + (int(bitmap.rows) - 1 - j) * -bitmap.pitch;
        for (int x = 0; x < bw; ++x) {
            const int c = left + x;
            if (c < 0 || c >= int(cell.gw)) continue;
            uint8_t* px = sheet + (size_t(r) * sheet_width + size_t(slot) * cell.gw + c) * 3;
            px[0] = px[1] = px[2] = std::max(px[0], uint8_t(src[x]));
        }
    }
    return true;
}

// The underline of `face` as one cell: a full-width band at the face's
// underline position and thickness (at least one pixel), scaled like the
// Latin glyphs and moved up into the cell if it would reach below it; each
// row's grey level is the part of the row that the band covers.
std::unique_ptr<uint8_t[]> draw_underline(FT_Face face, const Cell& cell) {
    const double k = cell.ppem / face->units_per_EM;
    const double thickness = std::max(face->underline_thickness * k, 1.0);
    double low = face->underline_position * k - thickness / 2.0;
    low = std::max(low, -double(cell.below));
    const double high = low + thickness;
    std::unique_ptr<uint8_t[]> image(new uint8_t[size_t(cell.gw) * cell.gh * 3]);
    for (uint32_t r = 0; r < cell.gh; ++r) {
        const double row_low = double(r) - cell.below;
        const double cover = clamp_unit(std::min(high, row_low + 1.0) - std::max(low, row_low));
        const uint8_t grey = uint8_t(std::floor(cover * 255.0 + 0.5));
        std::memset(image.get() + size_t(r) * cell.gw * 3, grey, size_t(cell.gw) * 3);
    }
    return image;
}

bool save(const uint8_t* rgb, const std::string& path, uint32_t width, uint32_t height) {
    if (save_bmp(rgb, path.c_str(), width, height)) {
        std::cout << "Wrote " << path << " (" << width << " x " << height << ")" << std::endl;
        return true;
    }
    std::cout << "Couldn't write " << path << std::endl;
    return false;
}

// Draws and writes the sheet of one range in one weight.
bool write_sheet(FT_Face face, double ppem, bool embolden, const GlyphSheetRow& range,
                 const Cell& cell, const std::string& path) {
    const uint32_t count = range.count;
    const uint32_t width = count * cell.gw;
    std::unique_ptr<uint8_t[]> sheet(new uint8_t[size_t(width) * cell.gh * 3]());
    bool ok = true;
    for (uint32_t i = 0; i < count && ok; ++i) {
        ok = draw_glyph(face, ppem, embolden, range.first + i, cell, sheet.get(), width, i);
        if (!ok) std::cout << "Couldn't draw U+" << std::hex << std::uppercase << range.first + i
                           << std::dec << " from " << face->family_name << std::endl;
    }
    return ok && save(sheet.get(), path, width, cell.gh);
}

// The pixel size of a range's face: its own ascender to descender fitted into
// the cell height, but no larger than the Latin glyphs.
double range_ppem(FT_Face face, const Cell& cell) {
    const double span = double(face->ascender) - double(face->descender);
    if (span <= 0.0) return cell.ppem;
    return std::min(cell.ppem, cell.gh * double(face->units_per_EM) / span);
}

bool covers(FT_Face face, const FontFile& file, const GlyphSheetRow& range) {
    for (uint32_t cp = range.first; cp < range.first + range.count; ++cp) {
        if (FT_Get_Char_Index(face, cp) == 0) {
            std::cout << "The font file " << file.path << " has no glyph for U+" << std::hex
                      << std::uppercase << cp << std::dec << std::endl;
            return false;
        }
    }
    return true;
}

bool parse_side(const char* option, const char* text, uint32_t* value) {
    char* end = nullptr;
    errno = 0;
    const unsigned long v = text ? std::strtoul(text, &end, 10) : 0;
    if (!text || *text < '0' || *text > '9' || *end != '\0' || errno != 0 || v < 1 ||
        v > max_cell_side) {
        std::cout << option << " needs a whole number from 1 to " << max_cell_side
                  << (text ? std::string(", not \"") + text + "\"" : std::string()) << std::endl;
        return false;
    }
    *value = uint32_t(v);
    return true;
}

const char* const usage =
    "usage: make-glyph-sheets [--width W] [--height H] [OUTPUT_DIR] | --list";

}  // namespace

int main(int argc, char** argv) {
    uint32_t gw = 8, gh = 16;
    std::string out_dir = ".";
    bool have_dir = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--width" || arg == "--height") {
            const char* value = i + 1 < argc ? argv[++i] : nullptr;
            if (!parse_side(arg.c_str(), value, arg == "--width" ? &gw : &gh)) return 2;
        } else if (arg == "--list" && argc == 2) {
            for (const std::string& path : glyph_file_paths(sheet_ranges))
                std::cout << path << std::endl;
            return 0;
        } else if (arg == "--help" || arg == "-h") {
            std::cout << usage << std::endl;
            std::cout << "Writes OUTPUT_DIR/font/ (default ./font/) for cells W x H pixels "
                         "(default 8 x 16)." << std::endl;
            return 0;
        } else if (!arg.empty() && arg[0] == '-') {
            std::cout << "Unknown option " << arg << "; " << usage << std::endl;
            return 2;
        } else if (have_dir) {
            std::cout << "Only one OUTPUT_DIR may be given, not also " << arg << std::endl;
            return 2;
        } else {
            out_dir = arg;
            have_dir = true;
        }
    }

    // Open every face and check that it has every glyph before writing anything.
    Fonts fonts;
    if (!fonts.init()) return 1;
    for (uint32_t r = 0; r < sheet_ranges.row_count; ++r) {
        const RangeFonts fonts_of_range = range_fonts(sheet_ranges.rows[r]);
        for (const FontFile* file : {fonts_of_range.normal, fonts_of_range.bold}) {
            FT_Face face = fonts.open(*file);
            if (!face || !covers(face, *file, sheet_ranges.rows[r])) return 1;
        }
    }
    FT_Face latin = fonts.open(dejavu_mono);
    FT_Face latin_bold = fonts.open(dejavu_mono_bold);
    const Cell cell = fit_cell(latin, gw, gh);

    // The glyph files' names start with their folder, font/.
    const std::string font_dir = out_dir + "/font";
    std::error_code ec;
    std::filesystem::create_directories(font_dir, ec);
    if (!std::filesystem::is_directory(font_dir, ec)) {
        std::cout << "Couldn't create the folder " << font_dir << std::endl;
        return 1;
    }

    for (int weight = 0; weight < 2; ++weight) {
        const std::unique_ptr<uint8_t[]> underline = draw_underline(weight ? latin_bold : latin, cell);
        if (!save(underline.get(), out_dir + "/" + (weight ? underline_bold_path : underline_path),
                  gw, gh))
            return 1;
    }
    for (uint32_t r = 0; r < sheet_ranges.row_count; ++r) {
        const GlyphSheetRow& range = sheet_ranges.rows[r];
        const RangeFonts fonts_of_range = range_fonts(range);
        FT_Face normal = fonts.open(*fonts_of_range.normal);
        FT_Face bold = fonts.open(*fonts_of_range.bold);
        if (!write_sheet(normal, range_ppem(normal, cell), false, range, cell,
                         out_dir + "/" + glyph_sheet_path(range, false)) ||
            !write_sheet(bold, range_ppem(bold, cell), fonts_of_range.embolden_bold, range, cell,
                         out_dir + "/" + glyph_sheet_path(range, true)))
            return 1;
    }
    return 0;
}
