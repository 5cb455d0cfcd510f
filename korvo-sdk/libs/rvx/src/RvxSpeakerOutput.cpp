#include "RvxSpeakerOutput.h"

#include "RvxPcmQueue.h"
#include "RvxRuntime.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>

#include <utility>

namespace {

QAudioDevice outputDevice(const QByteArray &id)
{
    if (id.isEmpty())
        return QMediaDevices::defaultAudioOutput();
    for (const QAudioDevice &candidate : QMediaDevices::audioOutputs()) {
        if (candidate.id() == id || candidate.description().toUtf8() == id)
            return candidate;
    }
    return {};
}

} // namespace

RvxSpeakerOutput::RvxSpeakerOutput(QByteArray deviceId, QObject *parent)
    : QObject(parent)
    , m_deviceId(std::move(deviceId))
{
}

RvxSpeakerOutput::~RvxSpeakerOutput()
{
    close();
}

void RvxSpeakerOutput::play(const QByteArray &pcm, int sampleRate, int channels)
{
    if (sampleRate <= 0 || channels <= 0 || pcm.size() % (2 * channels) != 0)
        return;
    if (sampleRate != m_sampleRate || channels != m_channels) {
        close();
        m_failed = !open(sampleRate, channels);
    }
    if (!m_failed)
        m_queue->push(pcm);
}

bool RvxSpeakerOutput::open(int sampleRate, int channels)
{
    m_sampleRate = sampleRate;
    m_channels = channels;
    const QAudioDevice device = outputDevice(m_deviceId);
    if (device.isNull()) {
        RvxRuntime::instance().log(QStringLiteral("subscription: the speaker is not there, audio is not played"));
        return false;
    }
    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(channels);
    format.setSampleFormat(QAudioFormat::Int16);
    const qsizetype frameBytes = qsizetype(channels) * 2;
    m_queue = std::make_unique<RvxPcmQueue>(qsizetype(sampleRate / 2) * frameBytes, frameBytes);
    m_queue->open(QIODevice::ReadOnly);
    m_sink = std::make_unique<QAudioSink>(device, format);
    m_sink->start(m_queue.get());
    if (m_sink->error() != QAudio::NoError) {
        RvxRuntime::instance().log(QStringLiteral("subscription: the speaker could not be opened"));
        close();
        return false;
    }
    return true;
}

void RvxSpeakerOutput::close()
{
    if (m_sink)
        m_sink->stop();
    m_sink.reset();
    m_queue.reset();
}
