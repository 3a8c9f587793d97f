// How the glyph-set fuzz target splits one input into the glyph files of
// textart-frames, shared with the seed generator.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace glyph_input {

// The pieces of an input stand between these four bytes.
constexpr char separator[] = "\xF0GLY";
constexpr size_t separator_size = 4;

// The files in input order: both underline images, then the normal and the
// bold sheet of each row of the frames table.
inline std::vector<std::string> file_names() {
    return {"font/underline.bmp",       "font/underline-bold.bmp",
            "font/unicode-32-126.bmp",  "font/unicode-32-126-bold.bmp",
            "font/unicode-161-255.bmp", "font/unicode-161-255-bold.bmp"};
}

// Splits at the separators; there may be fewer or more pieces than files.
inline std::vector<std::string> split(const uint8_t* data, size_t size) {
    const std::string all(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        const size_t at = all.find(separator, start, separator_size);
        if (at == std::string::npos) {
            pieces.push_back(all.substr(start));
            return pieces;
        }
        pieces.push_back(all.substr(start, at - start));
        start = at + separator_size;
    }
}

}  // namespace glyph_input
