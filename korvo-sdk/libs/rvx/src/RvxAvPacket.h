#pragma once

#include "RVX.h"
#include "RvxHandleRegistry.h"
#include "RvxMediaFrame.h"

#include <mutex>
#include <string>
#include <vector>

// A format made from a property list: the values the library understands,
// and every pair as given (unknown names are kept).
struct RVXFormatObject
{
    uint32_t type = 0;
    std::string subtype;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t sampleRate = 0;
    uint32_t bitDepth = 0;
    uint32_t channels = 0;
    uint32_t frameSize = 0;
    std::vector<std::pair<std::string, int64_t>> pairs;
};

// A media packet handed to callers: its buffer is `padding` bytes of room
// followed by the payload; plane pointers point into the payload.
struct RVXAVPacketObject
{
    std::mutex mutex;
    RvxMediaFrame frame;          // description; frame.data unused
    std::vector<uint8_t> buffer;
    uint32_t padding = 0;
    uint32_t sequence = 0;
    uint32_t flags = 0;
    bool formatChange = false;
    std::string sourceText;
};

class RvxAvPacket
{
public:
    static RvxHandleRegistry<RVXFormatObject> &formats();
    static RvxHandleRegistry<RVXAVPacketObject> &packets();

    // Registers a packet describing the frame, its payload behind `padding`
    // bytes of zeroed room.
    static RVXAVPacketObject *make(const RvxMediaFrame &frame, uint32_t padding, uint32_t sequence);
    // The same without copying: the frame's bytes become the packet's buffer
    // (its first `padding` bytes being the room).
    static RVXAVPacketObject *make(RvxMediaFrame &&frame, uint32_t sequence, uint32_t padding = 0);
    // The frame's description without its bytes.
    static RvxMediaFrame describe(const RvxMediaFrame &frame);
    // Registers a packet around bytes as they are (a received buffer).
    static RVXAVPacketObject *wrap(std::vector<uint8_t> buffer, uint32_t padding, uint32_t sequence);
    // The frame a registered packet holds, payload copied out.
    static bool toFrame(const RVXAVPacketObject &packet, RvxMediaFrame *frame);
    static void shutdown();
};
