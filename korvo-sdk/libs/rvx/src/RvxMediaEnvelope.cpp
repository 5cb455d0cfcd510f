#include "RvxMediaEnvelope.h"

#include "RvxAvPacket.h"

#include <cstring>

namespace {

const uint8_t Magic[4] = {'R', 'V', 'X', 'm'};

template <class T>
void put(std::vector<uint8_t> &out, T value)
{
    for (size_t i = 0; i < sizeof(T); ++i)
        out.push_back(uint8_t(uint64_t(value) >> (8 * i)));
}

template <class T>
T get(const uint8_t *p)
{
    uint64_t value = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        value |= uint64_t(p[i]) << (8 * i);
    return T(value);
}

// Runs the hook over a packet made of the bytes and hands the bytes back.
std::vector<uint8_t> runHook(std::vector<uint8_t> bytes, const RvxMediaFrame &description, const std::string &key,
                             uint32_t sequence, const RvxMediaEnvelope::Hook &hook)
{
    RVXAVPacketObject *packet = RvxAvPacket::wrap(std::move(bytes), hook.padding, sequence);
    auto object = RvxAvPacket::packets().find(packet);
    object->frame = description;
    object->frame.data.clear();
    hook.callback(key.c_str(), packet, hook.userData, RVXPacketKindMedia);
    RvxAvPacket::packets().take(packet);
    return std::move(object->buffer);
}

} // namespace

std::vector<uint8_t> RvxMediaEnvelope::plain(const RvxMediaFrame &frame)
{
    return plainAfter(frame, 0);
}

std::vector<uint8_t> RvxMediaEnvelope::plainAfter(const RvxMediaFrame &frame, uint32_t room)
{
    std::vector<uint8_t> out;
    out.reserve(room + HeaderSize + frame.data.size());
    out.resize(room);
    for (const uint8_t byte : Magic)
        out.push_back(byte);
    put<uint8_t>(out, uint8_t(frame.mediaType));
    put<uint8_t>(out, uint8_t(frame.colorSpace));
    put<uint8_t>(out, uint8_t(frame.channels));
    put<uint8_t>(out, frame.source);
    put<uint16_t>(out, uint16_t(frame.width));
    put<uint16_t>(out, uint16_t(frame.height));
    put<uint32_t>(out, frame.sampleRate);
    put<uint32_t>(out, frame.frameCount);
    put<int32_t>(out, frame.audioLevel);
    put<int64_t>(out, frame.timestampUs);
    put<uint32_t>(out, uint32_t(frame.data.size()));
    out.insert(out.end(), frame.data.begin(), frame.data.end());
    return out;
}

std::optional<RvxMediaFrame> RvxMediaEnvelope::parse(const uint8_t *data, size_t size)
{
    std::optional<RvxMediaFrame> frame = parseHeader(data, size);
    if (frame)
        frame->data.assign(data + HeaderSize, data + size);
    return frame;
}

std::optional<RvxMediaEnvelope::Received> RvxMediaEnvelope::parseOwned(std::vector<uint8_t> &&bytes, size_t offset,
                                                                        size_t size)
{
    std::optional<RvxMediaFrame> frame = parseHeader(bytes.data() + offset, size);
    if (!frame)
        return std::nullopt;
    Received received;
    received.frame = std::move(*frame);
    received.buffer = std::move(bytes);
    received.offset = offset + HeaderSize;
    received.size = size - HeaderSize;
    return received;
}

RvxMediaFrame RvxMediaEnvelope::Received::take() &&
{
    // Moved down over what precedes it instead of copied into a fresh buffer.
    if (offset > 0)
        std::memmove(buffer.data(), buffer.data() + offset, size);
    buffer.resize(size);
    RvxMediaFrame owned = std::move(frame);
    owned.data = std::move(buffer);
    offset = size = 0;
    return owned;
}

std::optional<RvxMediaFrame> RvxMediaEnvelope::parseHeader(const uint8_t *data, size_t size)
{
    if (size < HeaderSize || std::memcmp(data, Magic, 4) != 0)
        return std::nullopt;
    const uint32_t length = get<uint32_t>(data + 32);
    if (length != size - HeaderSize)
        return std::nullopt;
    RvxMediaFrame frame;
    frame.mediaType = data[4];
    frame.colorSpace = data[5];
    frame.channels = data[6];
    frame.source = data[7];
    frame.width = get<uint16_t>(data + 8);
    frame.height = get<uint16_t>(data + 10);
    frame.sampleRate = get<uint32_t>(data + 12);
    frame.frameCount = get<uint32_t>(data + 16);
    frame.audioLevel = get<int32_t>(data + 20);
    frame.timestampUs = get<int64_t>(data + 24);
    if (frame.mediaType != RVXFormatTypeVideo && frame.mediaType != RVXFormatTypeAudio)
        return std::nullopt;
    if (frame.mediaType == RVXFormatTypeVideo
        && size_t(length) != size_t(frame.width) * frame.height
                                 + 2 * size_t((frame.width + 1) / 2) * ((frame.height + 1) / 2)) {
        return std::nullopt;
    }
    return frame;
}

std::vector<uint8_t> RvxMediaEnvelope::seal(const RvxMediaFrame &frame, const std::string &key, uint32_t sequence,
                                            const Hook &hook)
{
    // The room and the plain form in one buffer: the frame's bytes are copied once.
    std::vector<uint8_t> bytes = plainAfter(frame, hook.padding);
    if (!hook.callback)
        return bytes;
    const size_t size = bytes.size();
    std::vector<uint8_t> sealed = runHook(std::move(bytes), frame, key, sequence, hook);
    // A hook that changed the length broke its contract; nothing of it is sent.
    if (sealed.size() != size)
        return {};
    return sealed;
}

std::optional<RvxMediaEnvelope::Received> RvxMediaEnvelope::open(std::vector<uint8_t> &&bytes, size_t offset,
                                                                  size_t size, const std::string &key,
                                                                  uint32_t sequence, uint32_t mediaType,
                                                                  const Hook &hook)
{
    // The hook writes up to the padding's worth of overhead: never hand it less.
    if (offset > bytes.size() || size > bytes.size() - offset || size < size_t(hook.padding) + HeaderSize)
        return std::nullopt;
    const size_t plainSize = size - hook.padding;
    if (!hook.callback)
        return parseOwned(std::move(bytes), offset + hook.padding, plainSize);
    // The hook sees exactly the room and the payload.
    if (offset > 0)
        std::memmove(bytes.data(), bytes.data() + offset, size);
    bytes.resize(size);
    RvxMediaFrame description;
    description.mediaType = mediaType;
    std::vector<uint8_t> opened = runHook(std::move(bytes), description, key, sequence, hook);
    if (opened.size() < plainSize)
        return std::nullopt;
    return parseOwned(std::move(opened), 0, plainSize);
}
