#include "RvxAvPacket.h"

#include "RvxRuntime.h"

#include <cstring>

namespace {

// Plane offsets and line sizes of the payload, by colour space.
struct Layout
{
    uint32_t offsets[3] = {0, 0, 0};
    int32_t lineSizes[3] = {0, 0, 0};
    int planes = 0;
};

Layout layoutOf(const RvxMediaFrame &frame)
{
    Layout layout;
    if (frame.mediaType != RVXFormatTypeVideo)
        return layout;
    if (frame.colorSpace == RVXColorSpaceBGRX) {
        layout.planes = 1;
        layout.lineSizes[0] = int32_t(frame.width * 4);
        return layout;
    }
    const uint32_t chromaWidth = (frame.width + 1) / 2;
    const uint32_t chromaHeight = (frame.height + 1) / 2;
    layout.planes = 3;
    layout.lineSizes[0] = int32_t(frame.width);
    layout.lineSizes[1] = layout.lineSizes[2] = int32_t(chromaWidth);
    layout.offsets[1] = frame.width * frame.height;
    layout.offsets[2] = layout.offsets[1] + chromaWidth * chromaHeight;
    return layout;
}

std::shared_ptr<RVXAVPacketObject> findPacket(RVXAVPacket handle)
{
    auto packet = RvxAvPacket::packets().find(handle);
    if (!packet)
        RvxRuntime::answer(RVXErrorInvalidHandle);
    return packet;
}

} // namespace

RvxHandleRegistry<RVXFormatObject> &RvxAvPacket::formats()
{
    static auto *registry = new RvxHandleRegistry<RVXFormatObject>();
    return *registry;
}

RvxHandleRegistry<RVXAVPacketObject> &RvxAvPacket::packets()
{
    static auto *registry = new RvxHandleRegistry<RVXAVPacketObject>();
    return *registry;
}

RVXAVPacketObject *RvxAvPacket::make(const RvxMediaFrame &frame, uint32_t padding, uint32_t sequence)
{
    RvxMediaFrame description = describe(frame);
    description.data.reserve(padding + frame.data.size());
    description.data.assign(padding, 0);
    description.data.insert(description.data.end(), frame.data.begin(), frame.data.end());
    return make(std::move(description), sequence, padding);
}

RVXAVPacketObject *RvxAvPacket::make(RvxMediaFrame &&frame, uint32_t sequence, uint32_t padding)
{
    auto packet = std::make_shared<RVXAVPacketObject>();
    packet->buffer = std::move(frame.data);
    frame.data.clear();
    packet->padding = padding;
    packet->sequence = sequence;
    if (frame.audioLevel >= 0)
        packet->flags |= RVXDescriptorFlagAudioLevel;
    packet->sourceText = RvxMediaFrame::sourceName(frame.source);
    packet->frame = std::move(frame);
    return packets().add(std::move(packet));
}

RvxMediaFrame RvxAvPacket::describe(const RvxMediaFrame &frame)
{
    RvxMediaFrame description;
    description.kind = frame.kind;
    description.mediaType = frame.mediaType;
    description.colorSpace = frame.colorSpace;
    description.width = frame.width;
    description.height = frame.height;
    description.sampleRate = frame.sampleRate;
    description.channels = frame.channels;
    description.frameCount = frame.frameCount;
    description.source = frame.source;
    description.audioLevel = frame.audioLevel;
    description.event = frame.event;
    description.timestampUs = frame.timestampUs;
    return description;
}

RVXAVPacketObject *RvxAvPacket::wrap(std::vector<uint8_t> buffer, uint32_t padding, uint32_t sequence)
{
    auto packet = std::make_shared<RVXAVPacketObject>();
    packet->buffer = std::move(buffer);
    packet->padding = padding;
    packet->sequence = sequence;
    return packets().add(std::move(packet));
}

bool RvxAvPacket::toFrame(const RVXAVPacketObject &packet, RvxMediaFrame *frame)
{
    if (packet.buffer.size() < packet.padding)
        return false;
    *frame = packet.frame;
    frame->data.assign(packet.buffer.begin() + packet.padding, packet.buffer.end());
    return true;
}

void RvxAvPacket::shutdown()
{
    packets().clear();
    formats().clear();
}

extern "C" {

RVXFormat RVXAVFormatCreate(const RVXProperty *properties)
{
    if (RvxRuntime::instance().requireStarted("RVXAVFormatCreate"))
        return nullptr;
    const RvxProperties list(properties);
    auto format = std::make_shared<RVXFormatObject>();
    format->type = uint32_t(list.number("type"));
    if (format->type != RVXFormatTypeVideo && format->type != RVXFormatTypeAudio) {
        RvxRuntime::answer(RVXErrorInvalidArgument);
        return nullptr;
    }
    format->subtype = list.text("subtype");
    format->width = uint32_t(list.number("width"));
    format->height = uint32_t(list.number("height"));
    format->sampleRate = uint32_t(list.number("samplerate"));
    format->bitDepth = uint32_t(list.number("bitdepth"));
    format->channels = uint32_t(list.number("channels"));
    format->frameSize = uint32_t(list.number("framesize"));
    format->pairs = list.all();
    RvxRuntime::answer(RVXErrorNone);
    return RvxAvPacket::formats().add(std::move(format));
}

int32_t RVXAVFormatDestroy(RVXFormat format)
{
    return RvxRuntime::answer(RvxAvPacket::formats().take(format) ? RVXErrorNone : RVXErrorInvalidHandle);
}

int32_t RVXAVFormatGetAudioFormatInfo(RVXAVPacket handle, RVXAudioFormatInfo *info)
{
    const auto packet = findPacket(handle);
    if (!packet)
        return RVXErrorInvalidHandle;
    if (!info || packet->frame.mediaType != RVXFormatTypeAudio)
        return RvxRuntime::answer(RVXErrorInvalidArgument);
    std::memset(info, 0, sizeof *info);
    info->sampleRate = packet->frame.sampleRate;
    info->channels = packet->frame.channels;
    info->bitsPerSample = 16;
    info->formatType = RVXAudioFormatPCM;
    info->frameSize = packet->frame.frameCount;
    return RvxRuntime::answer(RVXErrorNone);
}

int32_t RVXAVFormatGetVideoFormatInfo(RVXAVPacket handle, RVXVideoFormatInfo *info)
{
    const auto packet = findPacket(handle);
    if (!packet)
        return RVXErrorInvalidHandle;
    if (!info || packet->frame.mediaType != RVXFormatTypeVideo)
        return RvxRuntime::answer(RVXErrorInvalidArgument);
    std::memset(info, 0, sizeof *info);
    info->width = packet->frame.width;
    info->height = packet->frame.height;
    info->colorSpace = packet->frame.colorSpace;
    std::strncpy(info->source, RvxMediaFrame::sourceName(packet->frame.source), sizeof info->source - 1);
    return RvxRuntime::answer(RVXErrorNone);
}

int32_t RVXAVPacketGetBuffer(RVXAVPacket handle, uint32_t plane, uint8_t **data, uint32_t *size, uint32_t *capacity,
                             int64_t *timestampUs)
{
    const auto packet = findPacket(handle);
    if (!packet)
        return RVXErrorInvalidHandle;
    if (!data || !size)
        return RvxRuntime::answer(RVXErrorInvalidArgument);
    // The registry keeps the packet alive while the caller holds its handle.
    if (plane == 0) {
        *data = packet->buffer.data();
        *size = uint32_t(packet->buffer.size());
    } else {
        const Layout layout = layoutOf(packet->frame);
        if (int(plane) > layout.planes)
            return RvxRuntime::answer(RVXErrorInvalidArgument);
        const uint32_t start = packet->padding + layout.offsets[plane - 1];
        const uint32_t end = int(plane) < layout.planes ? packet->padding + layout.offsets[plane]
                                                         : uint32_t(packet->buffer.size());
        if (end < start || end > packet->buffer.size())
            return RvxRuntime::answer(RVXErrorInvalidArgument);
        *data = packet->buffer.data() + start;
        *size = end - start;
    }
    if (capacity)
        *capacity = *size;
    if (timestampUs)
        *timestampUs = packet->frame.timestampUs;
    return RvxRuntime::answer(RVXErrorNone);
}

int32_t RVXAVPacketGetDescriptor(RVXAVPacket handle, RVXAVDescriptor *descriptor)
{
    const auto packet = findPacket(handle);
    if (!packet)
        return RVXErrorInvalidHandle;
    if (!descriptor)
        return RvxRuntime::answer(RVXErrorInvalidArgument);
    std::memset(descriptor, 0, sizeof *descriptor);
    const RvxMediaFrame &frame = packet->frame;
    descriptor->mediaType = frame.mediaType;
    descriptor->colorSpace = frame.colorSpace;
    const Layout layout = layoutOf(frame);
    for (int i = 0; i < layout.planes; ++i) {
        if (packet->padding + layout.offsets[i] <= packet->buffer.size())
            descriptor->planes[i] = packet->buffer.data() + packet->padding + layout.offsets[i];
        descriptor->lineSizes[i] = layout.lineSizes[i];
    }
    descriptor->height = int32_t(frame.height);
    descriptor->width = int32_t(frame.width);
    descriptor->timestampUs = frame.timestampUs;
    descriptor->size = packet->buffer.size() >= packet->padding ? uint32_t(packet->buffer.size() - packet->padding) : 0;
    descriptor->channels = frame.channels;
    descriptor->sampleRate = frame.sampleRate;
    descriptor->frameCount = frame.frameCount;
    descriptor->flags = packet->flags;
    descriptor->sequence = packet->sequence;
    descriptor->audioLevel = frame.audioLevel >= 0 ? frame.audioLevel : 0;
    return RvxRuntime::answer(RVXErrorNone);
}

int32_t RVXAVPacketRelease(RVXAVPacket handle)
{
    return RvxRuntime::answer(RvxAvPacket::packets().take(handle) ? RVXErrorNone : RVXErrorInvalidHandle);
}

} // extern "C"
