#include "runtime/KorvoAppClock.h"

#include "runtime/KorvoRuntime.h"

#include <QDebug>
#include <QThread>

#include <cstdlib>

namespace {

KorvoAppClock *g_clock = nullptr; // created and destroyed on the GUI thread

} // namespace

void KorvoAppClock::create(qint64 startTime, int startParameter, int intervalMs,
                           KorvoAppClockWorker::TickCounter tickCounter)
{
    if (g_clock)
        return;
    g_clock = new KorvoAppClock(startTime, startParameter, intervalMs, std::move(tickCounter));
}

KorvoAppClock *KorvoAppClock::instance()
{
    return g_clock;
}

void KorvoAppClock::destroy()
{
    delete g_clock;
    g_clock = nullptr;
}

qint64 KorvoAppClock::currentTimeOrNone()
{
    return g_clock ? g_clock->currentTime() : -1;
}

KorvoAppClock::KorvoAppClock(qint64 startTime, int startParameter, int intervalMs,
                             KorvoAppClockWorker::TickCounter tickCounter)
{
    m_thread = new QThread; // deleted by the destructor
    m_thread->setObjectName(QStringLiteral("APP CLOCK THREAD"));
    m_worker = new KorvoAppClockWorker(startTime, startParameter, intervalMs, std::move(tickCounter));
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);

    if (!KorvoCore::KorvoRuntime::connectAppClock(m_worker)) {
        qCritical() << "APP CLOCK THREAD: Cannot connect to database service. Exiting.";
        std::exit(-1);
    }
    m_worker->moveToThread(m_thread);
    m_thread->start(QThread::InheritPriority);
    QMetaObject::invokeMethod(m_worker, &KorvoAppClockWorker::starttimer, Qt::QueuedConnection);
}

KorvoAppClock::~KorvoAppClock()
{
    m_thread->quit();
    m_thread->wait();
    qInfo().noquote() << QStringLiteral("APP CLOCK THREAD: Shutdown Thread (%1)")
                             .arg(quintptr(m_thread), 0, 16);
    delete m_thread;
}
