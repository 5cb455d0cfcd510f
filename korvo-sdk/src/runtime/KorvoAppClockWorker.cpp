#include "runtime/KorvoAppClockWorker.h"

#include "runtime/KorvoSystemTime.h"

#include <QDebug>

KorvoAppClockWorker::KorvoAppClockWorker(qint64 startTime, int startParameter, int intervalMs,
                                         TickCounter tickCounter, QObject *parent)
    : QObject(parent)
    , m_timer(this)
    , m_tickCounter(tickCounter ? std::move(tickCounter) : TickCounter(&systemTickCount))
    , m_currentTime(startTime)
    , m_startParameter(startParameter)
    , m_interval(intervalMs)
{
    setObjectName(QStringLiteral("KorvoAppClock"));
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &KorvoAppClockWorker::tick);
}

KorvoAppClockWorker::~KorvoAppClockWorker()
{
    qInfo() << "APP CLOCK THREAD: Worker Destroyed.";
}

void KorvoAppClockWorker::starttimer()
{
    if (m_running)
        return;
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(m_interval);
    m_lastTickCount = m_tickCounter();
    m_carryMs = 0;
    qDebug() << "CLOCK START";
    m_running = true;
    m_timer.start();
}

void KorvoAppClockWorker::stoptimer()
{
    qDebug() << "CLOCK STOP";
    if (!m_running)
        return;
    m_timer.stop();
    m_running = false;
}

void KorvoAppClockWorker::setcurrenttime(qint64 newTime)
{
    if (m_running) {
        qDebug() << "CLOCK STOP";
        m_timer.stop();
        m_running = false;
    }
    m_currentTime = newTime;
    starttimer();
}

void KorvoAppClockWorker::tick()
{
    const quint32 now = m_tickCounter();
    // Unsigned 32-bit arithmetic: a wrap between two ticks still gives the
    // time that passed.
    const quint32 elapsed = now - m_lastTickCount;
    m_lastTickCount = now;
    const qint64 pending = m_carryMs + qint64(elapsed);
    const qint64 seconds = (pending + 25) / 1000;
    m_carryMs = pending - seconds * 1000;
    m_currentTime += seconds;
    emit runConvoCleaner(m_currentTime);
    emit KorvoAppClockWorkerDidTick();
}
