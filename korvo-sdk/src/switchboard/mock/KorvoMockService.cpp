#include "switchboard/mock/KorvoMockService.h"

#include "switchboard/KorvoThreadCryptoCleanup.h"
#include "switchboard/mock/KorvoMockThread.h"

#include <QDebug>

namespace KorvoCore {

KorvoMockService::KorvoMockService(KorvoSession *session, const QString &name, quint16 port, QObject *parent)
    : QObject(parent), m_name(name), m_port(port), m_session(session)
{
    {
        QWriteLocker locker(&m_lock);
        m_worker = new KorvoMockThread(session, &m_thread, this);
    }
    KorvoThreadCryptoCleanup::attach(&m_thread);
    m_thread.start(QThread::InheritPriority);
    emit signalInit();
    setObjectName(QStringLiteral("KorvoMockService"));
    qDebug().noquote() << "MOCK SERVICE: Started.";
}

KorvoMockService::~KorvoMockService()
{
    {
        QWriteLocker locker(&m_lock);
        m_thread.quit();
        m_thread.wait();
        qDebug().noquote() << QString::asprintf("MOCK SERVICE: Shutdown Thread (%p)", static_cast<void *>(&m_thread));
    }
    qDebug().noquote() << "MOCK SERVICE: Shutdown.";
}

quint16 KorvoMockService::listenPort() const
{
    QReadLocker locker(&m_lock);
    return m_thread.isRunning() ? m_worker->listenPort() : 0;
}

} // namespace KorvoCore
