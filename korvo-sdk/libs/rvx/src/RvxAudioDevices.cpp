#include "RvxAudioDevices.h"

#include "RvxAudioMeter.h"
#include "RvxAudioPlayer.h"
#include "RvxRuntime.h"

RvxAudioDevices &RvxAudioDevices::instance()
{
    static auto *devices = new RvxAudioDevices();
    return *devices;
}

void RvxAudioDevices::ensureObjects()
{
    // Parented to the Qt thread's context object, so shutdown deletes them.
    if (!m_meter)
        m_meter = new RvxAudioMeter(RvxRuntime::instance().qtContext());
    if (!m_player)
        m_player = new RvxAudioPlayer(RvxRuntime::instance().qtContext());
}

bool RvxAudioDevices::startMeasurement(const QByteArray &deviceId)
{
    ensureObjects();
    m_held = false;
    return m_meter->start(deviceId);
}

void RvxAudioDevices::stopMeasurement()
{
    if (m_meter)
        m_meter->stop();
    m_heldMeterDevice.clear();
}

bool RvxAudioDevices::measuring() const
{
    return m_meter && m_meter->isRunning();
}

float RvxAudioDevices::gain() const
{
    return m_meter ? m_meter->gain() : 0.0f;
}

bool RvxAudioDevices::startPlayback(const QByteArray &deviceId, const QByteArray &pcm)
{
    ensureObjects();
    return m_player->start(deviceId, pcm);
}

void RvxAudioDevices::stopPlayback()
{
    if (m_player)
        m_player->stop();
}

void RvxAudioDevices::hold(bool onHold)
{
    if (onHold && !m_held) {
        m_held = true;
        m_heldMeterDevice = measuring() ? m_meter->deviceId() : QByteArray();
        if (m_meter)
            m_meter->stop();
        stopPlayback();
    } else if (!onHold && m_held) {
        m_held = false;
        if (!m_heldMeterDevice.isNull() && m_meter)
            m_meter->start(m_heldMeterDevice);
    }
}

void RvxAudioDevices::reset()
{
    if (measuring())
        m_meter->start(m_meter->deviceId());
}

void RvxAudioDevices::release()
{
    // The objects themselves go with the Qt thread's context object.
    m_meter = nullptr;
    m_player = nullptr;
    m_held = false;
    m_heldMeterDevice.clear();
}
