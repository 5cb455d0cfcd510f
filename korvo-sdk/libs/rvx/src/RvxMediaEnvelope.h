#pragma once

#include "RVX.h"
#include "RvxMediaFrame.h"

#include <optional>
#include <string>
#include <vector>

// What a media packet carries on its way through the hub, and the cipher
// hooks around it. The plain form is a 36-byte inner header (magic "RVXm",
// media type, colour space, channels, source, width, height, sample rate,
// frame count, audio level, timestamp, payload length; little-endian) and
// the payload. The sealed form gives the hook `padding` bytes of room in
// front: the hook sees padding + plain bytes and may write over all of it;
// without a hook the room stays zero.
class RvxMediaEnvelope
{
public:
    static constexpr uint32_t HeaderSize = 36;

    struct Hook
    {
        RVXCallback callback = nullptr;
        void *userData = nullptr;
        uint32_t padding = 0;
    };

    static std::vector<uint8_t> plain(const RvxMediaFrame &frame);
    static std::optional<RvxMediaFrame> parse(const uint8_t *data, size_t size);
    // The same, keeping `bytes` as the frame's buffer; the inner frame is the
    // `size` bytes from `offset`.
    static std::optional<RvxMediaFrame> parseOwned(std::vector<uint8_t> &&bytes, size_t offset, size_t size);

    // The bytes to send for a frame: room, then the plain form, through the hook.
    static std::vector<uint8_t> seal(const RvxMediaFrame &frame, const std::string &key, uint32_t sequence,
                                     const Hook &hook);
    // The frame in received bytes; none when they are shorter than the room
    // or their inner header does not hold after the hook.
    static std::optional<RvxMediaFrame> open(std::vector<uint8_t> bytes, const std::string &key, uint32_t sequence,
                                             uint32_t mediaType, const Hook &hook);

private:
    static std::optional<RvxMediaFrame> parseHeader(const uint8_t *data, size_t size);
};
