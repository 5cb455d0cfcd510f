#include "RvxLevelMonitor.h"

#include "RvxAvPacket.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

RvxLevelMonitor::RvxLevelMonitor(RVXCallback callback, void *userData, std::string id)
    : m_callback(callback)
    , m_userData(userData)
    , m_id(std::move(id))
{
}

int32_t RvxLevelMonitor::level(const RvxMediaFrame &frame)
{
    const auto *samples = reinterpret_cast<const int16_t *>(frame.data.data());
    const size_t count = frame.data.size() / 2;
    int peak = 0;
    for (size_t i = 0; i < count; ++i)
        peak = std::max(peak, std::abs(int(samples[i])));
    if (peak == 0)
        return 0;
    const double dbfs = 20.0 * std::log10(double(peak) / 32768.0);
    return int32_t(std::lround(std::clamp(100.0 * (1.0 + dbfs / 60.0), 0.0, 100.0)));
}

void RvxLevelMonitor::observe(RvxMediaFrame &frame, uint32_t sequence)
{
    if (frame.mediaType != RVXFormatTypeAudio)
        return;
    frame.audioLevel = level(frame);
    if (!m_callback)
        return;
    RVXAVPacketObject *packet = RvxAvPacket::make(frame, 0, sequence);
    m_callback(m_id.c_str(), packet, m_userData, RVXPacketKindMedia);
    RvxAvPacket::packets().take(packet);
    if (frame.audioLevel < VoiceLevel || frame.timestampUs - m_lastVoiceUs < 200000)
        return;
    m_lastVoiceUs = frame.timestampUs;
    RvxMediaFrame voice;
    voice.mediaType = RVXFormatTypeAudio;
    voice.data = {RVXMonitorVoiceActivity, 0, 0, 0};
    RVXAVPacketObject *event = RvxAvPacket::make(voice, 0, sequence);
    m_callback(m_id.c_str(), event, m_userData, RVXPacketKindEvent);
    RvxAvPacket::packets().take(event);
}
