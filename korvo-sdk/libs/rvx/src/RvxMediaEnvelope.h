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

    // A received frame still in the buffer it arrived in: `frame` describes
    // it (its data empty); its payload is `size` bytes from `offset`.
    struct Received
    {
        RvxMediaFrame frame;
        std::vector<uint8_t> buffer;
        size_t offset = 0;
        size_t size = 0;

        const uint8_t *payload() const { return buffer.data() + offset; }
        // The frame owning its payload, moved to the front of the same buffer.
        RvxMediaFrame take() &&;
    };

    static std::vector<uint8_t> plain(const RvxMediaFrame &frame);
    static std::optional<RvxMediaFrame> parse(const uint8_t *data, size_t size);
    // The description alone (data empty) of the plain form at `data`, whose
    // payload then follows the header where it lies; none when it does not hold.
    static std::optional<RvxMediaFrame> describe(const uint8_t *data, size_t size)
    {
        return parseHeader(data, size);
    }
    // The same, keeping `bytes` as the frame's buffer; the inner frame is the
    // `size` bytes from `offset`.
    static std::optional<Received> parseOwned(std::vector<uint8_t> &&bytes, size_t offset, size_t size);

    // The bytes to send for a frame: room, then the plain form, through the hook.
    static std::vector<uint8_t> seal(const RvxMediaFrame &frame, const std::string &key, uint32_t sequence,
                                     const Hook &hook);
    // The frame in the `size` received bytes from `offset` of `bytes`; none
    // when they are shorter than the room or their inner header does not
    // hold after the hook. Without a hook the payload stays where it is.
    static std::optional<Received> open(std::vector<uint8_t> &&bytes, size_t offset, size_t size,
                                        const std::string &key, uint32_t sequence, uint32_t mediaType,
                                        const Hook &hook);

private:
    // `room` zero bytes, then the plain form.
    static std::vector<uint8_t> plainAfter(const RvxMediaFrame &frame, uint32_t room);
    static std::optional<RvxMediaFrame> parseHeader(const uint8_t *data, size_t size);
};
