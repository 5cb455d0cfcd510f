#pragma once

#include <cstdint>
#include <vector>

// The synthetic "korvo-test-pattern" camera: eight vertical colour bars that
// move left by 4 pixels a frame, over a bottom strip of 32 blocks that
// spells the frame number (from 1) in binary, most significant bit first,
// white for 1 and black for 0. Bars, left to right at frame 0: grey,
// yellow, cyan, green, magenta, red, blue, black, each channel 0 or 174 (a
// level whose trip through I420 and back stays within 2). The strip is
// height / 8 rows high.
class RvxTestPattern
{
public:
    static constexpr int Bars = 8;
    static constexpr int StripBlocks = 32;
    static const uint8_t BarColours[Bars][3]; // R, G, B

    // I420 planes back to back.
    static std::vector<uint8_t> render(uint32_t frameNumber, uint32_t width, uint32_t height);
    static uint32_t stripHeight(uint32_t height) { return height / 8 > 0 ? height / 8 : 1; }
};
