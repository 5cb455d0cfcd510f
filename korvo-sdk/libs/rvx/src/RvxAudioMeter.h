#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>

#include <atomic>
#include <deque>
#include <memory>

class QAudioSource;
class QIODevice;
class QTimer;

// Measures a microphone's input gain: the peak of the last 50 ms, 0..1.
// Lives on the library's Qt thread; gain() may be read from any thread.
class RvxAudioMeter : public QObject
{
    Q_OBJECT
public:
    explicit RvxAudioMeter(QObject *parent = nullptr);
    ~RvxAudioMeter() override;

    bool start(const QByteArray &deviceId);
    void stop();
    bool isRunning() const;
    QByteArray deviceId() const { return m_deviceId; }
    float gain() const { return m_gain.load(); }

private:
    void readAvailable();
    void generateTone();
    void addSamples(const qint16 *samples, qsizetype count);

    QByteArray m_deviceId;
    std::unique_ptr<QAudioSource> m_source;
    QIODevice *m_input = nullptr;
    QTimer *m_toneTimer = nullptr;
    QTimer *m_pollTimer = nullptr;
    QElapsedTimer m_clock;
    qint64 m_tonePhase = 0;
    std::deque<std::pair<qint64, float>> m_peaks;
    std::atomic<float> m_gain{0.0f};
};
