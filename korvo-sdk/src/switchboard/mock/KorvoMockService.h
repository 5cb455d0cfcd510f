#pragma once

#include <QObject>
#include <QReadWriteLock>
#include <QThread>

namespace KorvoCore {

class KorvoMockThread;
class KorvoSession;

// The in-process stand-in for the messaging server's switchboard (runtime
// mode 0): a plain WebSocket server on 127.0.0.1 that answers every client's
// log-on at once and sends downloads, the end of the log-on download and
// disconnections when told to through its three control signals.
class KorvoMockService : public QObject
{
    Q_OBJECT

public:
    static constexpr quint16 defaultPort = 22222;

    // port 0 takes a free port (see listenPort once listening).
    KorvoMockService(KorvoSession *session, const QString &name = QStringLiteral("MockServer"),
                     quint16 port = defaultPort, QObject *parent = nullptr);
    ~KorvoMockService() override;

    QString name() const { return m_name; }
    quint16 port() const { return m_port; }
    KorvoSession *session() const { return m_session; }
    // The port the server listens on; 0 until it listens or when it failed.
    quint16 listenPort() const;

signals:
    void signalInit();
    void signalSendMessage(qint64 msn, qint64 timestamp, qint64 usecs, qint64 readtime, qint64 msgType,
                           const QString &userIDHash, const QString &appIDHash, const QString &msgID,
                           const QString &vgroupID);
    void signalSendEndSync();
    void signalSendDisconnect();
    // The server listens (port) or could not (0).
    void signalListening(quint16 port);

private:
    mutable QReadWriteLock m_lock{QReadWriteLock::Recursive};
    QThread m_thread;
    KorvoMockThread *m_worker = nullptr;
    QString m_name;
    quint16 m_port;
    KorvoSession *m_session;
};

} // namespace KorvoCore
