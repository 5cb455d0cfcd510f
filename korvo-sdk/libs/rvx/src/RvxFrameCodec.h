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

// A frame still inside the codec's buffer: valid until the next feed() or
// reserve(), so a reader can copy the payload once to where it belongs.
struct RvxFrameView
{
    uint16_t channel = 0;
    uint16_t id = 0;
    const uint8_t *payload = nullptr;
    uint32_t size = 0;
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
    // The same with a payload in two parts, put together as it is encoded.
    static std::vector<uint8_t> encode(uint16_t channel, uint16_t id, const uint8_t *head, uint32_t headSize,
                                       const uint8_t *tail, uint32_t tailSize);
    static std::vector<uint8_t> encodeClose(int32_t reason);
    // The reason of a close frame's payload; 0 when it carries none.
    static int32_t closeReason(const RvxFrame &frame);

    // Appends received bytes; whole frames are then taken with next().
    void feed(const uint8_t *data, size_t size);
    // Room for `size` bytes at the end of the buffer, to read a socket into
    // directly; commit() then says how many arrived.
    uint8_t *reserve(size_t size);
    void commit(size_t size);
    // True and the frame when one is complete; false when more bytes are
    // needed or the stream is corrupt (see corrupt()).
    bool next(RvxFrame *frame);
    bool next(RvxFrameView *frame);
    bool corrupt() const { return m_corrupt; }

    // Hands over the buffer itself, so a large frame just returned by next()
    // leaves without being copied: views handed out so far now point into
    // the returned buffer (its size is its whole room, not what was
    // received). The codec goes on in `replacement`, into which the bytes
    // not yet taken are carried over.
    std::vector<uint8_t> detach(std::vector<uint8_t> replacement);
    // The buffer's whole size: received bytes plus room for more.
    size_t room() const { return m_buffer.size(); }

private:
    // Drops consumed bytes before more are appended; views handed out
    // before stay valid until then.
    void compact();
    // Makes room for `size` more bytes after the received ones.
    void grow(size_t size);

    // Received bytes are [m_offset, m_end) of the buffer; the rest is room
    // for the next reads. The room is never shrunk, so a buffer going round
    // between frames is zeroed only once, when it is first made.
    std::vector<uint8_t> m_buffer;
    size_t m_offset = 0;
    size_t m_end = 0;
    size_t m_reserved = 0;
    bool m_corrupt = false;
};
