#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The wire framing of the library's connections: a 16-bit channel, a 16-bit
// packet id and a 32-bit payload length, all big-endian, then the payload.
// Channel 0xFFFF carries the link's own control frames (the server's accept,
// a close with its reason).
struct RvxFrame
{
    uint16_t channel = 0;
    uint16_t id = 0;
    std::vector<uint8_t> payload;
};

class RvxFrameCodec
{
public:
    static constexpr uint16_t ControlChannel = 0xFFFF;
    static constexpr uint16_t ControlAccept = 1;
    static constexpr uint16_t ControlClose = 2;
    static constexpr uint32_t HeaderSize = 8;
    // Larger frames are taken for a corrupt stream and end the connection.
    static constexpr uint32_t MaxPayload = 16u * 1024u * 1024u;

    static std::vector<uint8_t> encode(uint16_t channel, uint16_t id, const uint8_t *payload, uint32_t size);
    static std::vector<uint8_t> encodeClose(int32_t reason);
    // The reason of a close frame's payload; 0 when it carries none.
    static int32_t closeReason(const RvxFrame &frame);

    // Appends received bytes; whole frames are then taken with next().
    void feed(const uint8_t *data, size_t size);
    // True and the frame when one is complete; false when more bytes are
    // needed or the stream is corrupt (see corrupt()).
    bool next(RvxFrame *frame);
    bool corrupt() const { return m_corrupt; }

private:
    std::vector<uint8_t> m_buffer;
    size_t m_offset = 0;
    bool m_corrupt = false;
};
