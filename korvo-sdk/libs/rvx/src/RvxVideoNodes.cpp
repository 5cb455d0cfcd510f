#include "RvxVideoNodes.h"

#include "RvxAvPacket.h"

#include <libyuv.h>

#include <algorithm>

namespace {

struct Planes
{
    const uint8_t *y;
    const uint8_t *u;
    const uint8_t *v;
    uint32_t chromaWidth;
};

Planes planesOf(const RvxMediaFrame &frame)
{
    const uint32_t chromaWidth = (frame.width + 1) / 2;
    const uint8_t *y = frame.data.data();
    const uint8_t *u = y + size_t(frame.width) * frame.height;
    const uint8_t *v = u + size_t(chromaWidth) * ((frame.height + 1) / 2);
    return {y, u, v, chromaWidth};
}

bool isWholeI420(const RvxMediaFrame &frame)
{
    return frame.kind == RvxMediaFrame::Media && frame.mediaType == RVXFormatTypeVideo
           && frame.colorSpace == RVXColorSpaceI420 && frame.width > 0 && frame.height > 0
           && frame.data.size() >= size_t(frame.width) * frame.height
                                       + 2 * size_t((frame.width + 1) / 2) * ((frame.height + 1) / 2);
}

} // namespace

RvxCropNode::RvxCropNode(uint32_t width, uint32_t height)
    : RVXNodeObject("Crop")
    , m_width(width & ~1u)
    , m_height(height & ~1u)
{
}

void RvxCropNode::receive(const RvxMediaFrame &frame)
{
    if (!isWholeI420(frame) || m_width == 0 || m_height == 0
        || (frame.width <= m_width && frame.height <= m_height)) {
        RVXNodeObject::receive(frame);
        return;
    }
    const uint32_t width = std::min(frame.width, m_width);
    const uint32_t height = std::min(frame.height, m_height);
    const uint32_t left = ((frame.width - width) / 2) & ~1u;
    const uint32_t top = ((frame.height - height) / 2) & ~1u;
    const Planes in = planesOf(frame);
    RvxMediaFrame out = frame;
    out.width = width;
    out.height = height;
    out.data.resize(size_t(width) * height + 2 * size_t(width / 2) * (height / 2));
    uint8_t *y = out.data.data();
    uint8_t *u = y + size_t(width) * height;
    uint8_t *v = u + size_t(width / 2) * (height / 2);
    libyuv::I420Copy(in.y + size_t(top) * frame.width + left, int(frame.width),
                     in.u + size_t(top / 2) * in.chromaWidth + left / 2, int(in.chromaWidth),
                     in.v + size_t(top / 2) * in.chromaWidth + left / 2, int(in.chromaWidth), y, int(width), u,
                     int(width / 2), v, int(width / 2), int(width), int(height));
    RVXNodeObject::receive(out);
}

RvxResizerNode::RvxResizerNode(std::string type, uint32_t maxWidth, uint32_t maxHeight)
    : RVXNodeObject(std::move(type))
    , m_maxWidth(maxWidth)
    , m_maxHeight(maxHeight)
{
}

bool RvxResizerNode::scaleToFit(const RvxMediaFrame &in, uint32_t maxWidth, uint32_t maxHeight, RvxMediaFrame *out)
{
    if (!isWholeI420(in) || (in.width <= maxWidth && in.height <= maxHeight))
        return false;
    const double scale = std::min(double(maxWidth) / in.width, double(maxHeight) / in.height);
    const uint32_t width = std::max(2u, uint32_t(in.width * scale) & ~1u);
    const uint32_t height = std::max(2u, uint32_t(in.height * scale) & ~1u);
    const Planes planes = planesOf(in);
    *out = in;
    out->width = width;
    out->height = height;
    out->data.resize(size_t(width) * height + 2 * size_t(width / 2) * (height / 2));
    uint8_t *y = out->data.data();
    uint8_t *u = y + size_t(width) * height;
    uint8_t *v = u + size_t(width / 2) * (height / 2);
    libyuv::I420Scale(planes.y, int(in.width), planes.u, int(planes.chromaWidth), planes.v, int(planes.chromaWidth),
                      int(in.width), int(in.height), y, int(width), u, int(width / 2), v, int(width / 2), int(width),
                      int(height), libyuv::kFilterBilinear);
    return true;
}

void RvxResizerNode::receive(const RvxMediaFrame &frame)
{
    RvxMediaFrame scaled;
    if (scaleToFit(frame, m_maxWidth, m_maxHeight, &scaled))
        RVXNodeObject::receive(scaled);
    else
        RVXNodeObject::receive(frame);
}

RvxPullerNode::RvxPullerNode(uint32_t periodMs)
    : RVXNodeObject("Puller")
    , m_period(periodMs)
{
}

void RvxPullerNode::receive(const RvxMediaFrame &frame)
{
    if (frame.kind == RvxMediaFrame::Media) {
        const auto now = std::chrono::steady_clock::now();
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            if (now - m_last < m_period)
                return;
            m_last = now;
        }
    }
    RVXNodeObject::receive(frame);
}

RvxPacketMonitorNode::RvxPacketMonitorNode(RVXCallback callback, void *userData)
    : RVXNodeObject("PacketMonitor")
    , m_callback(callback)
    , m_userData(userData)
{
}

void RvxPacketMonitorNode::receive(const RvxMediaFrame &frame)
{
    if (m_callback && frame.kind == RvxMediaFrame::Media && !holding()) {
        RVXAVPacketObject *packet = RvxAvPacket::make(frame, 0, 0);
        m_callback(nullptr, packet, m_userData, RVXPacketKindMedia);
        RvxAvPacket::packets().take(packet);
    }
    RVXNodeObject::receive(frame);
}
