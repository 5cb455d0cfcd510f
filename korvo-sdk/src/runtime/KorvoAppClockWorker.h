#pragma once

#include <QObject>
#include <QTimer>

#include <atomic>
#include <functional>

// The application clock's worker, on "APP CLOCK THREAD": a seconds counter
// started from a given time and advanced by each tick by the time that really
// passed on the system tick counter. The part of a second a tick does not
// use is carried to the next one, so the clock does not fall behind when
// ticks come late; a tick up to 25 ms early still counts its second.
class KorvoAppClockWorker : public QObject
{
    Q_OBJECT
public:
    using TickCounter = std::function<quint32()>;

    // `tickCounter` gives the 32-bit millisecond tick counter (empty: the
    // system's).
    KorvoAppClockWorker(qint64 startTime, int startParameter, int intervalMs,
                        TickCounter tickCounter = {}, QObject *parent = nullptr);
    ~KorvoAppClockWorker() override;

    // Read from any thread.
    qint64 currentTime() const { return m_currentTime; }
    bool isRunning() const { return m_running; }
    int interval() const { return m_interval; }

public slots:
    void starttimer();
    void stoptimer();
    void setcurrenttime(qint64 newTime);
    void tick();

signals:
    void KorvoAppClockWorkerDidTick();
    void runConvoCleaner(qint64 currentTime);

private:
    QTimer m_timer;
    TickCounter m_tickCounter;
    quint32 m_lastTickCount = 0;
    std::atomic<qint64> m_currentTime{0};
    qint64 m_carryMs = 0;
    int m_startParameter = 0;
    int m_interval = 1000;
    std::atomic<bool> m_running{false};
};
