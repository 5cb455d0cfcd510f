#include "RvxTestPattern.h"

#include <libyuv.h>

#include <algorithm>
#include <memory>

const uint8_t RvxTestPattern::BarColours[Bars][3] = {
    {174, 174, 174}, {174, 174, 0}, {0, 174, 174}, {0, 174, 0},
    {174, 0, 174},   {174, 0, 0},   {0, 0, 174},   {0, 0, 0},
};

std::vector<uint8_t> RvxTestPattern::render(uint32_t frameNumber, uint32_t width, uint32_t height)
{
    // Every row of the bars is the same, and so is every row of the strip:
    // each is drawn once and copied down, row by row.
    const size_t rowBytes = size_t(width) * 4;
    std::vector<uint8_t> barRow(rowBytes);
    std::vector<uint8_t> stripRow(rowBytes);
    const uint32_t shift = (frameNumber * 4) % width;
    for (uint32_t x = 0; x < width; ++x) {
        const uint8_t *colour = BarColours[((x + shift) % width) * Bars / width];
        const uint32_t block = x * StripBlocks / width;
        const uint8_t level = (frameNumber >> (StripBlocks - 1 - block)) & 1u ? 255 : 0;
        uint8_t *bar = &barRow[size_t(x) * 4];
        bar[0] = colour[2];
        bar[1] = colour[1];
        bar[2] = colour[0];
        bar[3] = 255;
        uint8_t *bit = &stripRow[size_t(x) * 4];
        bit[0] = bit[1] = bit[2] = level;
        bit[3] = 255;
    }
    // Every byte is written below: no need to clear it first.
    const std::unique_ptr<uint8_t[]> bgrx(new uint8_t[rowBytes * height]);
    const uint32_t strip = stripHeight(height);
    for (uint32_t y = 0; y < height; ++y) {
        const std::vector<uint8_t> &row = y >= height - strip ? stripRow : barRow;
        std::copy(row.begin(), row.end(), bgrx.get() + size_t(y) * rowBytes);
    }
    const uint32_t chromaWidth = (width + 1) / 2;
    const uint32_t chromaHeight = (height + 1) / 2;
    std::vector<uint8_t> i420(size_t(width) * height + 2 * size_t(chromaWidth) * chromaHeight);
    uint8_t *y = i420.data();
    uint8_t *u = y + size_t(width) * height;
    uint8_t *v = u + size_t(chromaWidth) * chromaHeight;
    libyuv::ARGBToI420(bgrx.get(), int(width * 4), y, int(width), u, int(chromaWidth), v, int(chromaWidth),
                       int(width), int(height));
    return i420;
}
