#pragma once

#include <QList>
#include <QObject>
#include <QReadWriteLock>

#include <atomic>

class QThread;
class QWebSocket;
class QWebSocketServer;
class SwitchboardMessage;

namespace KorvoCore {

class KorvoMockService;
class KorvoSession;

// The mock server's worker: the WebSocket server and the accepted clients.
// Every frame it sends goes to the first client accepted.
class KorvoMockThread : public QObject
{
    Q_OBJECT

public:
    KorvoMockThread(KorvoSession *session, QThread *thread, KorvoMockService *service);
    ~KorvoMockThread() override;

    quint16 listenPort() const { return m_listenPort; }

public slots:
    void slotInit();
    void slotNewConnection();
    void slotReceiveAndDecrypt(const QByteArray &data);
    void slotReceivedProtobufMsg(const QByteArray &data);
    void slotSendMessage(qint64 msn, qint64 timestamp, qint64 usecs, qint64 readtime, qint64 msgType,
                         const QString &userIDHash, const QString &appIDHash, const QString &msgID,
                         const QString &vgroupID);
    void slotSendEndSync();
    void slotSendDisconnect();

private:
    void handleFrame(const QByteArray &plain);
    void sendFrame(QWebSocket *client, const SwitchboardMessage &message);

    mutable QReadWriteLock m_lock{QReadWriteLock::Recursive};
    KorvoMockService *m_service;
    KorvoSession *m_session;
    QWebSocketServer *m_server = nullptr;
    QList<QWebSocket *> m_clients;
    std::atomic<quint16> m_listenPort{0};
};

} // namespace KorvoCore
