#pragma once

#include <QByteArray>

#include <memory>

class RvxAudioMeter;
class RvxAudioPlayer;

// The device-test side of audio: the gain measurement and the test playback,
// with hold (stop / restart) and reset (reopen). Every member runs on the
// library's Qt thread.
class RvxAudioDevices
{
public:
    static RvxAudioDevices &instance();

    bool startMeasurement(const QByteArray &deviceId);
    void stopMeasurement();
    bool measuring() const;
    float gain() const;
    bool startPlayback(const QByteArray &deviceId, const QByteArray &pcm);
    void stopPlayback();
    void hold(bool onHold);
    void reset();
    void release();

private:
    RvxAudioDevices() = default;
    void ensureObjects();

    RvxAudioMeter *m_meter = nullptr;
    RvxAudioPlayer *m_player = nullptr;
    QByteArray m_heldMeterDevice;
    bool m_held = false;
};
