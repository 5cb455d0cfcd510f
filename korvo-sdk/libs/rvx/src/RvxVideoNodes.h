#pragma once

#include "RvxNode.h"

#include <chrono>

// "Crop": cuts frames larger than the given size around their centre.
class RvxCropNode : public RVXNodeObject
{
public:
    RvxCropNode(uint32_t width, uint32_t height);
    void receive(const RvxMediaFrame &frame) override;

private:
    uint32_t m_width;
    uint32_t m_height;
};

// "VideoResizer" (and the library's size limit): scales frames down to fit
// the largest size allowed, keeping the aspect, even dimensions.
class RvxResizerNode : public RVXNodeObject
{
public:
    RvxResizerNode(std::string type, uint32_t maxWidth, uint32_t maxHeight);
    void receive(const RvxMediaFrame &frame) override;
    static bool scaleToFit(const RvxMediaFrame &in, uint32_t maxWidth, uint32_t maxHeight, RvxMediaFrame *out);

private:
    uint32_t m_maxWidth;
    uint32_t m_maxHeight;
};

// "Puller": lets at most one frame through per period.
class RvxPullerNode : public RVXNodeObject
{
public:
    explicit RvxPullerNode(uint32_t periodMs);
    void receive(const RvxMediaFrame &frame) override;

private:
    std::chrono::milliseconds m_period;
    std::chrono::steady_clock::time_point m_last{};
};

// "PacketMonitor": shows each frame to a callback (null key), then passes it on.
class RvxPacketMonitorNode : public RVXNodeObject
{
public:
    RvxPacketMonitorNode(RVXCallback callback, void *userData);
    void receive(const RvxMediaFrame &frame) override;

private:
    RVXCallback m_callback;
    void *m_userData;
};
