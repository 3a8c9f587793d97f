// textart-still: converts "example.bmp" into character cells with the settings
// of still_settings, prints the cells as ANSI text and draws them into
// "result.bmp".
//
// Console: the thread line and an empty line, the two range lines of the
// glyph set, one scaling line, "Creating the result image...", a progress
// line per cell row (each overwriting the last), the ANSI text and the time
// line. An input that cannot be read, or a picture whose grid cannot be
// sized, ends the run with one line and exit status 1 before anything is
// converted.
#include <omp.h>

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <memory>

#include "cells/convert.h"
#include "cells/elapsed.h"
#include "cells/glyph_set.h"
#include "cells/program.h"
#include "image/bmp.h"
#include "still/ansi_text.h"

namespace {

const ProgramSettings& program = still_settings;
const char* const picture_path = "example.bmp";
const char* const result_path = "result.bmp";

}  // namespace

int main() {
    const int64_t start = wall_clock_ns();
    std::cout << "Using " << omp_get_max_threads() << " threads" << std::endl << std::endl;

    GlyphSet set;
    if (!load_glyph_set_underlines(set)) return 1;

    uint32_t pw = 0, ph = 0;
    std::unique_ptr<uint8_t[]> picture(load_bmp(picture_path, &pw, &ph));
    if (!picture) return 1;

    // The grid is sized with the bold underline image's height, set.gh, before
    // the sheets are read; the sheets are refused unless they are that high.
    // A picture without columns, or one whose counts would wrap, is refused.
    if (pw == 0) {
        std::cout << "Picture " << picture_path << " has a width of 0: nothing to convert"
                  << std::endl;
        return 1;
    }
    GridSize size;
    if (const char* problem = size_grid(program, set.gw, set.gh, pw, ph, size)) {
        std::cout << "Picture " << picture_path << " (" << pw << " x " << ph << ") " << problem
                  << std::endl;
        return 1;
    }
    CellGrid grid(size_t(size.rows) * program.columns, CellChoice{});

    if (!load_glyph_set_sheets(set, program.sheets)) return 1;

    const Drawing drawing =
        convert_picture(program, set, std::move(picture), pw, ph, size, grid, write_ansi_text);
    save_bmp(drawing.rgb.get(), result_path, drawing.width, drawing.height);

    std::cout << std::endl << "Time taken: " << seconds_since(start) << " seconds" << std::endl;
    return 0;
}
