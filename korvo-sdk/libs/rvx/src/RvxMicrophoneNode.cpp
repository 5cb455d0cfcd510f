#include "RvxMicrophoneNode.h"

#include "RvxDeviceCatalog.h"
#include "RvxPcmSink.h"
#include "RvxRuntime.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QMediaDevices>
#include <QTimer>

#include <chrono>

RvxMicrophoneReader::RvxMicrophoneReader(std::weak_ptr<RvxMicrophoneNode> node, QObject *parent)
    : QObject(parent)
    , m_node(std::move(node))
{
}

RvxMicrophoneReader::~RvxMicrophoneReader()
{
    if (m_source)
        m_source->stop();
}

bool RvxMicrophoneReader::start(const QByteArray &deviceId, uint32_t sampleRate, uint32_t channels)
{
    const QAudioDevice device = RvxDeviceCatalog::audioInputDevice(deviceId);
    if (device.isNull())
        return false;
    QAudioFormat format;
    format.setSampleRate(int(sampleRate));
    format.setChannelCount(int(channels));
    format.setSampleFormat(QAudioFormat::Int16);
    m_source = std::make_unique<QAudioSource>(device, format);
    m_sink = new RvxPcmSink([this](const char *data, qint64 size) { take(data, size); }, this);
    m_source->start(m_sink);
    if (m_source->error() != QAudio::NoError) {
        m_source.reset();
        return false;
    }
    return true;
}

void RvxMicrophoneReader::take(const char *data, qint64 size)
{
    const auto node = m_node.lock();
    if (!node)
        return;
    m_pending.append(data, size);
    const int packet = int(node->packetBytes());
    while (packet > 0 && m_pending.size() >= packet) {
        node->deliver(m_pending.left(packet));
        m_pending.remove(0, packet);
    }
}

RvxMicrophoneNode::RvxMicrophoneNode(uint32_t sampleRate, uint32_t channels, uint32_t frameSize)
    : RVXNodeObject("AudioIn")
    , m_sampleRate(sampleRate)
    , m_channels(channels)
    , m_frameSize(frameSize)
{
}

RvxMicrophoneNode::~RvxMicrophoneNode() = default;

bool RvxMicrophoneNode::open(const QByteArray &deviceId)
{
    RvxRuntime &runtime = RvxRuntime::instance();
    auto self = std::static_pointer_cast<RvxMicrophoneNode>(shared_from_this());
    m_reader = runtime.onQtThread([&]() -> RvxMicrophoneReader * {
        auto *reader = new RvxMicrophoneReader(self, runtime.qtContext());
        if (reader->start(deviceId, m_sampleRate, m_channels))
            return reader;
        delete reader;
        return nullptr;
    });
    return !m_reader.isNull();
}

void RvxMicrophoneNode::halt()
{
    QPointer<RvxMicrophoneReader> reader = m_reader;
    m_reader = nullptr;
    RvxRuntime::instance().onQtThread([reader] { delete reader.data(); });
}

void RvxMicrophoneNode::deliver(const QByteArray &pcm)
{
    if (holding())
        return;
    RvxMediaFrame frame;
    frame.mediaType = RVXFormatTypeAudio;
    frame.sampleRate = m_sampleRate;
    frame.channels = m_channels;
    frame.frameCount = m_frameSize;
    frame.source = RvxMediaFrame::Microphone;
    frame.timestampUs = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    frame.data.assign(pcm.begin(), pcm.end());
    forward(frame);
}
