// textart-frames: converts the numbered frames inputs/00000.png, inputs/00001.png,
// ... into character-cell drawings results/00000.png, ... with the settings of
// frames_settings. The CellGrid is kept from one frame to the next, so that every cell's
// search starts from the choice the same cell got in the frame before.
#include <omp.h>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "cells/convert.h"
#include "cells/elapsed.h"
#include "cells/glyph_set.h"
#include "cells/program.h"
#include "image/pixel_convert.h"
#include "image/png_io.h"

namespace {

const ProgramSettings& program = frames_settings;

// A frame read and brought to 8-bit RGB, with its grid.
struct Frame {
    std::unique_ptr<uint8_t[]> pixels;  // fw x fh, bottom-up
    uint32_t fw = 0, fh = 0;
    GridSize size;
};

// Reads one frame and brings it to 8-bit RGB. Returns false when the frame
// cannot be converted, after one line that says why (the reader's own, or one
// for a frame whose sizes the program cannot handle).
bool read_frame(const char* path, const GlyphSet& set, Frame& frame) {
    uint32_t fw = 0, fh = 0, channels = 0, bits = 8;
    std::unique_ptr<uint8_t[]> loaded(load_png(path, &fw, &fh, &channels, &bits));
    if (!loaded) return false;
    if (channels != 3) std::cout << "    CHANNELS IS NOT 3" << std::endl;

    const char* problem = fw == 0 || fh == 0 ? "has no pixels"
                                             : size_grid(program, set.gw, set.gh, fw, fh, frame.size);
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
    frame.pixels = std::move(loaded);
    frame.fw = fw;
    frame.fh = fh;
    return true;
}

}  // namespace

int main() {
    const int64_t run_start = wall_clock_ns();
    std::cout << "Using " << omp_get_max_threads() << " threads" << std::endl << std::endl;

    GlyphSet set;
    if (!load_glyph_set(set, program.sheets)) return 1;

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
        // The first frame that is read sizes the CellGrid; a later frame with
        // more cell rows adds all-zero choices for its new cells.
        if (grid.empty()) std::cout << "DEBUG: Initializing previous result" << std::endl;
        const Drawing drawing = convert_picture(program, set, std::move(frame.pixels), frame.fw,
                                                frame.fh, frame.size, grid);
        const std::string out_path = std::string("results/") + text + "png";
        save_png(drawing.rgb.get(), out_path.c_str(), drawing.width, drawing.height);
        std::cout << number << " - " << seconds_since(frame_start) << std::endl;
    }

    std::cout << std::endl;
    std::cout << "Time taken: " << seconds_since(run_start) << " seconds" << std::endl;
    return 0;
}
