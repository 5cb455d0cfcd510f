#pragma once

#include <QByteArray>
#include <QObject>

#include <memory>

class QAudioSink;
class QBuffer;

// Plays a copy of a 48 kHz 16-bit mono PCM buffer on the selected speaker.
// Lives on the library's Qt thread.
class RvxAudioPlayer : public QObject
{
    Q_OBJECT
public:
    explicit RvxAudioPlayer(QObject *parent = nullptr);
    ~RvxAudioPlayer() override;

    bool start(const QByteArray &deviceId, const QByteArray &pcm);
    void stop();
    bool isPlaying() const;
    qint64 bytesPlayed() const;

private:
    std::unique_ptr<QAudioSink> m_sink;
    std::unique_ptr<QBuffer> m_buffer;
};
