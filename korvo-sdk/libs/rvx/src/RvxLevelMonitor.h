#pragma once

#include "RVX.h"
#include "RvxMediaFrame.h"

#include <string>

// Tells a monitor callback the level of each audio packet (descriptor flag
// 0x2000, 0..100) and, while the level shows voice, the value 8 in a 4-byte
// event packet (kind 1) at most every 200 ms.
class RvxLevelMonitor
{
public:
    RvxLevelMonitor() = default;
    RvxLevelMonitor(RVXCallback callback, void *userData, std::string id);

    // Level of 16-bit samples: 0 at -60 dBFS or below, 100 at full scale.
    static int32_t level(const RvxMediaFrame &frame);
    static constexpr int32_t VoiceLevel = 50;

    void observe(RvxMediaFrame &frame, uint32_t sequence);

private:
    RVXCallback m_callback = nullptr;
    void *m_userData = nullptr;
    std::string m_id;
    int64_t m_lastVoiceUs = 0;
};
