#include "RvxAudioMeter.h"

#include "RvxDeviceCatalog.h"
#include "RvxToneGenerator.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QMediaDevices>
#include <QTimer>

#include <cmath>
#include <cstdlib>

namespace {

constexpr qint64 kWindowMs = 50;
constexpr int kSampleRate = 48000;

QAudioFormat monoPcm()
{
    QAudioFormat format;
    format.setSampleRate(kSampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

} // namespace

RvxAudioMeter::RvxAudioMeter(QObject *parent)
    : QObject(parent)
{
}

RvxAudioMeter::~RvxAudioMeter()
{
    stop();
}

bool RvxAudioMeter::start(const QByteArray &deviceId)
{
    stop();
    m_deviceId = deviceId;
    m_clock.start();
    if (deviceId == RvxDeviceCatalog::kTestTone) {
        m_toneTimer = new QTimer(this);
        m_toneTimer->setInterval(10);
        connect(m_toneTimer, &QTimer::timeout, this, &RvxAudioMeter::generateTone);
        m_toneTimer->start();
        return true;
    }
    const QAudioDevice device = RvxDeviceCatalog::audioInputDevice(deviceId);
    if (device.isNull())
        return false;
    m_source = std::make_unique<QAudioSource>(device, monoPcm());
    m_source->setBufferSize(kSampleRate / 100 * 2 * 4);
    m_input = m_source->start();
    if (!m_input) {
        m_source.reset();
        return false;
    }
    // Some backends never signal readyRead in push mode; poll as well.
    connect(m_input, &QIODevice::readyRead, this, &RvxAudioMeter::readAvailable);
    m_pollTimer = new QTimer(this);
    m_pollTimer->setInterval(10);
    connect(m_pollTimer, &QTimer::timeout, this, &RvxAudioMeter::readAvailable);
    m_pollTimer->start();
    return true;
}

void RvxAudioMeter::stop()
{
    delete m_toneTimer;
    m_toneTimer = nullptr;
    delete m_pollTimer;
    m_pollTimer = nullptr;
    if (m_source)
        m_source->stop();
    m_source.reset();
    m_input = nullptr;
    m_peaks.clear();
    m_gain.store(0.0f);
}

bool RvxAudioMeter::isRunning() const
{
    return m_source || m_toneTimer;
}

void RvxAudioMeter::readAvailable()
{
    if (!m_input)
        return;
    const QByteArray bytes = m_input->readAll();
    addSamples(reinterpret_cast<const qint16 *>(bytes.constData()), bytes.size() / 2);
}

void RvxAudioMeter::generateTone()
{
    const QByteArray pcm = RvxToneGenerator::pcm(m_tonePhase, kSampleRate / 100);
    m_tonePhase += kSampleRate / 100;
    addSamples(reinterpret_cast<const qint16 *>(pcm.constData()), pcm.size() / 2);
}

void RvxAudioMeter::addSamples(const qint16 *samples, qsizetype count)
{
    int peak = 0;
    for (qsizetype i = 0; i < count; ++i)
        peak = std::max(peak, std::abs(int(samples[i])));
    const qint64 now = m_clock.elapsed();
    m_peaks.emplace_back(now, float(peak) / 32768.0f);
    while (!m_peaks.empty() && m_peaks.front().first < now - kWindowMs)
        m_peaks.pop_front();
    float gain = 0.0f;
    for (const auto &entry : m_peaks)
        gain = std::max(gain, entry.second);
    m_gain.store(std::min(gain, 1.0f));
}
