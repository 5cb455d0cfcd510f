#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One unit travelling along a chain of nodes: a raw frame (I420 video or
// 16-bit PCM audio) or an event code.
struct RvxMediaFrame
{
    enum Kind : uint8_t { Media = 0, Event = 1 };
    enum Source : uint8_t { Camera = 0, Screen = 1, Pattern = 2, Push = 3, Microphone = 4 };

    Kind kind = Media;
    uint32_t mediaType = 1;      // RVXFormatTypeVideo or RVXFormatTypeAudio
    uint32_t colorSpace = 0;     // RVXColorSpaceI420 or RVXColorSpaceBGRX
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t sampleRate = 0;
    uint32_t channels = 0;
    uint32_t frameCount = 0;     // audio samples per channel
    uint8_t source = Camera;
    int32_t audioLevel = -1;     // 0..100 once measured
    int32_t event = 0;
    int64_t timestampUs = 0;
    std::vector<uint8_t> data;   // I420 planes back to back, BGRX rows, or PCM

    static const char *sourceName(uint8_t source);
};

using RvxFramePtr = std::shared_ptr<const RvxMediaFrame>;
