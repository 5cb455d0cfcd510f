#pragma once

#include "RvxNode.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <memory>

class QAudioSource;
class QIODevice;
class QTimer;
class RvxMicrophoneNode;

// Reads a microphone on the library's Qt thread and cuts what arrives into
// packets of the node's frame size.
class RvxMicrophoneReader : public QObject
{
    Q_OBJECT

public:
    RvxMicrophoneReader(std::weak_ptr<RvxMicrophoneNode> node, QObject *parent);
    ~RvxMicrophoneReader() override;
    bool start(const QByteArray &deviceId, uint32_t sampleRate, uint32_t channels);

private:
    void take(const char *data, qint64 size);

    std::weak_ptr<RvxMicrophoneNode> m_node;
    std::unique_ptr<QAudioSource> m_source;
    QIODevice *m_sink = nullptr; // child
    QByteArray m_pending;
};

// An audio input node on a real microphone: 16-bit PCM packets of a fixed
// number of samples.
class RvxMicrophoneNode : public RVXNodeObject
{
public:
    RvxMicrophoneNode(uint32_t sampleRate, uint32_t channels, uint32_t frameSize);
    ~RvxMicrophoneNode() override;

    // Opens the device; false when it cannot be opened.
    bool open(const QByteArray &deviceId);
    void halt() override;
    void deliver(const QByteArray &pcm);
    uint32_t packetBytes() const { return m_frameSize * m_channels * 2; }

private:
    uint32_t m_sampleRate;
    uint32_t m_channels;
    uint32_t m_frameSize;
    QPointer<RvxMicrophoneReader> m_reader;
};
