// textart-frames: converts the numbered frames inputs/00000.png, inputs/00001.png,
// ... into character-cell drawings results/00000.png, ... on a grid 240 cells
// wide. The CellGrid is kept from one frame to the next, so that every cell's
// search starts from the choice the same cell got in the frame before.
#include <omp.h>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "cells/elapsed.h"
#include "cells/glyph_set.h"
#include "cells/grid_limits.h"
#include "cells/match.h"
#include "cells/render.h"
#include "cells/resample.h"
#include "image/pixel_convert.h"
#include "image/png_io.h"

namespace {

constexpr uint32_t columns = 240;

struct Frame {
    uint8_t* pixels = nullptr;  // 8-bit RGB, fw x fh, bottom-up; convert_frame releases it
    uint32_t fw = 0, fh = 0;
    uint32_t rows = 0;          // cell rows of the frame's grid
};

// Reads one frame and brings it to 8-bit RGB. Returns false when the frame
// cannot be converted, after one line that says why (the reader's own, or one
// for a frame whose sizes the program cannot handle).
bool read_frame(const char* path, const GlyphSet& set, Frame& frame) {
    uint32_t fw = 0, fh = 0, channels = 0, bits = 8;
    uint8_t* pixels = load_png(path, &fw, &fh, &channels, &bits);
    if (!pixels) return false;
    std::unique_ptr<uint8_t[]> loaded(pixels);
    if (channels != 3) std::cout << "    CHANNELS IS NOT 3" << std::endl;

    const char* problem = fw == 0 || fh == 0 ? "has no pixels"
                                             : grid_size_problem(columns, set.gw, set.gh, fw, fh);
    if (problem) {
        std::cout << "Frame " << path << " (" << fw << " x " << fh << ") " << problem
                  << std::endl;
        return false;
    }
    // Everything from the resampling on reads the frame as 3-byte pixels.
    if (channels != 3 || bits != 8) {
        const size_t pixel_count = size_t(fw) * fh;
        std::unique_ptr<uint8_t[]> rgb(new uint8_t[pixel_count * 3]);
        if (!pixels_to_rgb8(loaded.get(), pixel_count, channels, bits, rgb.get())) {
            std::cout << "Frame " << path << " has an unsupported pixel format (" << channels
                      << " channels of " << bits << " bits)" << std::endl;
            return false;
        }
        loaded = std::move(rgb);
    }
    frame.pixels = loaded.release();
    frame.fw = fw;
    frame.fh = fh;
    frame.rows = grid_rows(columns, set.gw, set.gh, fw, fh);
    return true;
}

// Matches and draws one frame that read_frame delivered (taking over its
// pixels), with `grid` as the seeds, and writes the drawing to `out_path`.
void convert_frame(const GlyphSet& set, const Frame& frame, CellGrid& grid,
                   const char* out_path) {
    const uint32_t gw = set.gw, gh = set.gh, tw = columns * gw;
    const uint32_t rows = frame.rows, th = rows * gh;
    if (grid.empty()) {
        std::cout << "DEBUG: Initializing previous result" << std::endl;
        grid.assign(size_t(rows) * columns, CellChoice{});
    } else if (grid.size() < size_t(rows) * columns) {
        // A frame with more cell rows than the first: the new cells start
        // from the all-zero choice, the others keep theirs.
        grid.resize(size_t(rows) * columns, CellChoice{});
    }

    std::unique_ptr<uint8_t[]> picture(
        resample_to_grid(frame.pixels, frame.fw, frame.fh, tw, th));

    // Row after row, each with its progress line (match_row_cells row by row).
    match_grid_rows(set, grid.data(), picture.get(), rows, false);

    std::unique_ptr<uint8_t[]> drawing(new uint8_t[th * 3 * tw]);
    render_cells(set, grid.data(), rows, columns, tw, drawing.get());
    save_png(drawing.get(), out_path, tw, th);
}

}  // namespace

int main() {
    const int64_t run_start = wall_clock_ns();
    std::cout << "Using " << omp_get_max_threads() << " threads" << std::endl << std::endl;

    GlyphSet set;
    if (!load_glyph_set(set, frames_glyph_sheets)) return 1;

    CellGrid grid;  // empty until the first frame that is read
    for (uint32_t number = 0;; ++number) {
        const int64_t frame_start = wall_clock_ns();
        char text[16];
        std::snprintf(text, sizeof text, "%05i.", int(number));
        const std::string in_path = std::string("inputs/") + text + "png";

        Frame frame;
        if (!read_frame(in_path.c_str(), set, frame)) {
            if (number == 0) continue;
            break;
        }
        const std::string out_path = std::string("results/") + text + "png";
        convert_frame(set, frame, grid, out_path.c_str());
        std::cout << number << " - " << seconds_since(frame_start) << std::endl;
    }

    std::cout << std::endl;
    std::cout << "Time taken: " << seconds_since(run_start) << " seconds" << std::endl;
    return 0;
}
