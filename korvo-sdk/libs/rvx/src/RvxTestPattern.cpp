#include "RvxTestPattern.h"

#include <libyuv.h>

const uint8_t RvxTestPattern::BarColours[Bars][3] = {
    {174, 174, 174}, {174, 174, 0}, {0, 174, 174}, {0, 174, 0},
    {174, 0, 174},   {174, 0, 0},   {0, 0, 174},   {0, 0, 0},
};

std::vector<uint8_t> RvxTestPattern::render(uint32_t frameNumber, uint32_t width, uint32_t height)
{
    std::vector<uint8_t> bgrx(size_t(width) * height * 4);
    const uint32_t strip = stripHeight(height);
    const uint32_t shift = (frameNumber * 4) % width;
    for (uint32_t x = 0; x < width; ++x) {
        const uint8_t *colour = BarColours[((x + shift) % width) * Bars / width];
        const uint32_t block = x * StripBlocks / width;
        const bool bit = (frameNumber >> (StripBlocks - 1 - block)) & 1u;
        for (uint32_t y = 0; y < height; ++y) {
            uint8_t *pixel = &bgrx[(size_t(y) * width + x) * 4];
            if (y >= height - strip) {
                pixel[0] = pixel[1] = pixel[2] = bit ? 255 : 0;
            } else {
                pixel[0] = colour[2];
                pixel[1] = colour[1];
                pixel[2] = colour[0];
            }
            pixel[3] = 255;
        }
    }
    const uint32_t chromaWidth = (width + 1) / 2;
    const uint32_t chromaHeight = (height + 1) / 2;
    std::vector<uint8_t> i420(size_t(width) * height + 2 * size_t(chromaWidth) * chromaHeight);
    uint8_t *y = i420.data();
    uint8_t *u = y + size_t(width) * height;
    uint8_t *v = u + size_t(chromaWidth) * chromaHeight;
    libyuv::ARGBToI420(bgrx.data(), int(width * 4), y, int(width), u, int(chromaWidth), v, int(chromaWidth),
                       int(width), int(height));
    return i420;
}
