#include "RvxFrameCodec.h"

#include <algorithm>
#include <cstring>

namespace {

void putU16(std::vector<uint8_t> &out, uint16_t value)
{
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

void putU32(std::vector<uint8_t> &out, uint32_t value)
{
    putU16(out, uint16_t(value >> 16));
    putU16(out, uint16_t(value));
}

uint32_t getU32(const uint8_t *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

uint16_t getU16(const uint8_t *p)
{
    return uint16_t((p[0] << 8) | p[1]);
}

} // namespace

std::vector<uint8_t> RvxFrameCodec::encode(uint16_t channel, uint16_t id, const uint8_t *payload, uint32_t size)
{
    return encode(channel, id, payload, size, nullptr, 0);
}

std::vector<uint8_t> RvxFrameCodec::encode(uint16_t channel, uint16_t id, const uint8_t *head, uint32_t headSize,
                                           const uint8_t *tail, uint32_t tailSize)
{
    std::vector<uint8_t> out;
    out.reserve(HeaderSize + size_t(headSize) + tailSize);
    putU16(out, channel);
    putU16(out, id);
    putU32(out, headSize + tailSize);
    if (headSize > 0)
        out.insert(out.end(), head, head + headSize);
    if (tailSize > 0)
        out.insert(out.end(), tail, tail + tailSize);
    return out;
}

std::vector<uint8_t> RvxFrameCodec::encodeClose(int32_t reason)
{
    std::vector<uint8_t> reasonBytes;
    putU32(reasonBytes, uint32_t(reason));
    return encode(ControlChannel, ControlClose, reasonBytes.data(), uint32_t(reasonBytes.size()));
}

int32_t RvxFrameCodec::closeReason(const RvxFrame &frame)
{
    return frame.payload.size() >= 4 ? int32_t(getU32(frame.payload.data())) : 0;
}

void RvxFrameCodec::compact()
{
    if (m_offset == 0)
        return;
    if (m_offset == m_end) {
        m_offset = m_end = 0; // the room stays: the next frame reuses the pages
    } else if (m_offset > 65536 && m_offset * 2 > m_end) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_offset, m_end - m_offset);
        m_end -= m_offset;
        m_offset = 0;
    }
}

void RvxFrameCodec::grow(size_t size)
{
    if (m_buffer.size() - m_end >= size)
        return;
    // Only the received bytes move to the larger buffer, not the old room.
    std::vector<uint8_t> larger(std::max(m_end - m_offset + size, 2 * m_buffer.size()));
    std::copy(m_buffer.begin() + std::ptrdiff_t(m_offset), m_buffer.begin() + std::ptrdiff_t(m_end), larger.begin());
    m_end -= m_offset;
    m_offset = 0;
    m_buffer.swap(larger);
}

void RvxFrameCodec::feed(const uint8_t *data, size_t size)
{
    compact();
    grow(size);
    std::copy(data, data + size, m_buffer.begin() + std::ptrdiff_t(m_end));
    m_end += size;
}

uint8_t *RvxFrameCodec::reserve(size_t size)
{
    compact();
    grow(size);
    m_reserved = m_end;
    return m_buffer.data() + m_reserved;
}

void RvxFrameCodec::commit(size_t size)
{
    m_end = std::min(m_buffer.size(), m_reserved + size);
}

std::vector<uint8_t> RvxFrameCodec::detach(std::vector<uint8_t> replacement)
{
    const size_t pending = m_end - m_offset;
    if (replacement.size() < pending)
        replacement.resize(pending);
    std::copy(m_buffer.begin() + std::ptrdiff_t(m_offset), m_buffer.begin() + std::ptrdiff_t(m_end),
              replacement.begin());
    m_buffer.swap(replacement);
    m_offset = 0;
    m_end = pending;
    m_reserved = 0;
    return replacement;
}

bool RvxFrameCodec::next(RvxFrameView *frame)
{
    if (m_corrupt)
        return false;
    const size_t available = m_end - m_offset;
    if (available < HeaderSize)
        return false;
    const uint8_t *head = m_buffer.data() + m_offset;
    const uint32_t length = getU32(head + 4);
    if (length > MaxPayload) {
        m_corrupt = true;
        return false;
    }
    if (available < HeaderSize + length)
        return false;
    frame->channel = getU16(head);
    frame->id = getU16(head + 2);
    frame->payload = head + HeaderSize;
    frame->size = length;
    m_offset += HeaderSize + length;
    return true;
}

bool RvxFrameCodec::next(RvxFrame *frame)
{
    RvxFrameView view;
    if (!next(&view))
        return false;
    frame->channel = view.channel;
    frame->id = view.id;
    frame->payload.assign(view.payload, view.payload + view.size);
    return true;
}
