// The size check every picture passes before anything is allocated for it.
#pragma once
#include <cstdint>

// Why a picture of fw x fh pixels cannot be converted on a grid of `columns`
// cells of gw x gh pixels, or nullptr when it can. The programs compute the
// row count (columns * gw * fh + gh * fw - 1, then two divisions) and its
// buffer lengths (th * 3 * tw bytes for the picture at grid size and the
// drawing, fh * 3 * tw bytes for the down-scaling's intermediate picture) in
// unsigned 32-bit arithmetic, so each of them must stay below 2^32. The
// CellGrid's rows * columns entries then fit as well, as they are fewer than
// the picture's bytes. gw, gh and fw are at least 1 (the glyph loading and
// the callers see to it); fh may be 0, which gives no cell rows.
inline const char* grid_size_problem(uint32_t columns, uint32_t gw, uint32_t gh, uint32_t fw,
                                      uint32_t fh) {
    constexpr uint64_t max32 = UINT32_MAX;
    // a * b <= 2^32 - 1, tested without forming a product that could pass 2^64.
    auto fits = [](uint64_t a, uint64_t b) { return a == 0 || b <= max32 / a; };
    const uint64_t tw = uint64_t(columns) * gw;
    const uint64_t height_term = uint64_t(gh) * fw;
    if (!fits(tw, fh) || height_term > max32 || tw * fh + height_term - 1 > max32)
        return "is too large: its row count does not fit in 32 bits";
    const uint64_t rows = ((tw * fh + height_term - 1) / gh) / fw;
    const uint64_t th = rows * gh;
    if (th > max32 || !fits(th, 3 * tw))
        return "is too large: its picture at grid size needs 4 GiB or more";
    if (!fits(fh, 3 * tw)) return "is too large: its down-scaling buffer needs 4 GiB or more";
    return nullptr;
}
