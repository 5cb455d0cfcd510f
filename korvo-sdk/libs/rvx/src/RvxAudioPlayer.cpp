#include "RvxAudioPlayer.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>

RvxAudioPlayer::RvxAudioPlayer(QObject *parent)
    : QObject(parent)
{
}

RvxAudioPlayer::~RvxAudioPlayer()
{
    stop();
}

bool RvxAudioPlayer::start(const QByteArray &deviceId, const QByteArray &pcm)
{
    stop();
    QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (!deviceId.isEmpty()) {
        device = QAudioDevice();
        for (const QAudioDevice &candidate : QMediaDevices::audioOutputs()) {
            if (candidate.id() == deviceId || candidate.description().toUtf8() == deviceId)
                device = candidate;
        }
    }
    if (device.isNull())
        return false;
    QAudioFormat format;
    format.setSampleRate(48000);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    m_buffer = std::make_unique<QBuffer>();
    m_buffer->setData(pcm);
    m_buffer->open(QIODevice::ReadOnly);
    m_sink = std::make_unique<QAudioSink>(device, format);
    m_sink->start(m_buffer.get());
    return m_sink->error() == QAudio::NoError;
}

void RvxAudioPlayer::stop()
{
    if (m_sink)
        m_sink->stop();
    m_sink.reset();
    m_buffer.reset();
}

bool RvxAudioPlayer::isPlaying() const
{
    return m_sink && m_sink->state() == QAudio::ActiveState;
}

qint64 RvxAudioPlayer::bytesPlayed() const
{
    return m_sink ? m_sink->processedUSecs() * 96 / 1000 : 0;
}
