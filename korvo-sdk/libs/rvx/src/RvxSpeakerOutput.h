#pragma once

#include <QByteArray>
#include <QObject>

#include <memory>

class QAudioSink;
class RvxPcmQueue;

// Plays the 16-bit PCM a subscription receives on one speaker. The sink is
// opened with the first packet (its rate and channel count) and pulls from
// a queue that gives silence between packets and holds at most half a
// second. Lives on the library's Qt thread.
class RvxSpeakerOutput : public QObject
{
    Q_OBJECT
public:
    // An empty id plays on the system's default speaker.
    explicit RvxSpeakerOutput(QByteArray deviceId, QObject *parent = nullptr);
    ~RvxSpeakerOutput() override;

    void play(const QByteArray &pcm, int sampleRate, int channels);

private:
    bool open(int sampleRate, int channels);
    void close();

    QByteArray m_deviceId;
    std::unique_ptr<RvxPcmQueue> m_queue;
    std::unique_ptr<QAudioSink> m_sink; // reads m_queue: goes first
    int m_sampleRate = 0;
    int m_channels = 0;
    bool m_failed = false;
};
