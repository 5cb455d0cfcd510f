#include "switchboard/mock/KorvoMockThread.h"

#include "Switchboard.pb.h"
#include "session/KorvoSessionCrypto.h"
#include "switchboard/mock/KorvoMockService.h"

#include <QDebug>
#include <QHostAddress>
#include <QThread>
#include <QWebSocket>
#include <QWebSocketServer>

#include <google/protobuf/text_format.h>

namespace KorvoCore {

namespace {

QString debugText(const SwitchboardMessage &message)
{
    std::string text;
    google::protobuf::TextFormat::PrintToString(message, &text);
    return QString::fromStdString(text);
}

} // namespace

KorvoMockThread::KorvoMockThread(KorvoSession *session, QThread *thread, KorvoMockService *service)
    : m_service(service), m_session(session)
{
    thread->setObjectName(QStringLiteral("KorvoMockThread"));
    moveToThread(thread);
    const auto queued = Qt::QueuedConnection;
    connect(service, &KorvoMockService::signalInit, this, &KorvoMockThread::slotInit, queued);
    connect(service, &KorvoMockService::signalSendMessage, this, &KorvoMockThread::slotSendMessage, queued);
    connect(service, &KorvoMockService::signalSendEndSync, this, &KorvoMockThread::slotSendEndSync, queued);
    connect(service, &KorvoMockService::signalSendDisconnect, this, &KorvoMockThread::slotSendDisconnect, queued);
    connect(thread, &QThread::finished, this, &QObject::deleteLater);
}

KorvoMockThread::~KorvoMockThread()
{
    qDeleteAll(m_clients);
    m_clients.clear();
    qDebug().noquote() << "MOCK THREAD: Worker Destroyed.";
}

void KorvoMockThread::slotInit()
{
    QWriteLocker locker(&m_lock);
    m_server = new QWebSocketServer(m_service->name(), QWebSocketServer::NonSecureMode, this);
    connect(m_server, &QWebSocketServer::newConnection, this, &KorvoMockThread::slotNewConnection,
            Qt::QueuedConnection);
    // A busy port leaves a mock that never answers: say so loudly.
    if (!m_server->listen(QHostAddress::LocalHost, m_service->port())) {
        qCritical().noquote() << QStringLiteral("MOCK THREAD: Error - cannot listen on port %1: %2")
                                     .arg(m_service->port())
                                     .arg(m_server->errorString());
        emit m_service->signalListening(0);
        return;
    }
    m_listenPort = m_server->serverPort();
    emit m_service->signalListening(m_listenPort);
}

void KorvoMockThread::slotNewConnection()
{
    QWriteLocker locker(&m_lock);
    QWebSocket *client = m_server ? m_server->nextPendingConnection() : nullptr;
    if (!client)
        return;
    client->setParent(nullptr);
    m_clients.append(client);
    connect(client, &QWebSocket::binaryMessageReceived, this, &KorvoMockThread::slotReceiveAndDecrypt);
    SwitchboardMessage message;
    message.mutable_logon()->set_response(true);
    sendFrame(client, message);
}

void KorvoMockThread::slotReceiveAndDecrypt(const QByteArray &data)
{
    QByteArray out;
    activeSessionDecodeDataGCM(m_session, data, out, false);
    handleFrame(out);
}

void KorvoMockThread::slotReceivedProtobufMsg(const QByteArray &data)
{
    handleFrame(data);
}

void KorvoMockThread::handleFrame(const QByteArray &plain)
{
    SwitchboardMessage message;
    if (!message.ParseFromArray(plain.constData(), int(plain.size()))) {
        qDebug().noquote() << "MOCK THREAD: Error - Protocol Buffer Parsing Error.";
        return;
    }
    if (message.has_device_sync())
        qDebug().noquote() << "MOCK THREAD: Received device sync message.";
}

void KorvoMockThread::sendFrame(QWebSocket *client, const SwitchboardMessage &message)
{
    std::string bytes;
    if (!message.SerializeToString(&bytes))
        qDebug().noquote() << "MOCK THREAD: Error - Failed to Serialize Message:\n" + debugText(message);
    client->sendBinaryMessage(QByteArray::fromStdString(bytes));
}

void KorvoMockThread::slotSendMessage(qint64 msn, qint64 timestamp, qint64 usecs, qint64 readtime, qint64 msgType,
                                      const QString &userIDHash, const QString &appIDHash, const QString &msgID,
                                      const QString &vgroupID)
{
    QWriteLocker locker(&m_lock);
    if (m_clients.isEmpty()) {
        qDebug().noquote() << "MOCK THREAD: No client connected, aborting send.";
        return;
    }
    SwitchboardMessage message;
    auto *download = message.mutable_download_message();
    download->set_message_id(msgID.toStdString());
    download->set_message_type(msgType);
    download->set_timestamp(timestamp);
    download->set_read_timestamp(readtime);
    download->set_micro_secs(usecs);
    download->set_from_appid(appIDHash.toStdString());
    download->set_from_uname(userIDHash.toStdString());
    download->set_vgroup_id(vgroupID.toStdString());
    download->set_seq_number(msn);
    sendFrame(m_clients.first(), message);
}

void KorvoMockThread::slotSendEndSync()
{
    QWriteLocker locker(&m_lock);
    if (m_clients.isEmpty()) {
        qDebug().noquote() << "MOCK THREAD: No client connected, aborting send.";
        return;
    }
    SwitchboardMessage message;
    message.mutable_sync_end();
    sendFrame(m_clients.first(), message);
}

void KorvoMockThread::slotSendDisconnect()
{
    QWriteLocker locker(&m_lock);
    if (m_clients.isEmpty()) {
        qDebug().noquote() << "MOCK THREAD: No client connected, aborting disconnect.";
        return;
    }
    while (!m_clients.isEmpty()) {
        QWebSocket *client = m_clients.takeFirst();
        if (client->state() == QAbstractSocket::ConnectedState)
            client->close(QWebSocketProtocol::CloseCodeNormal, QString());
        client->disconnect(this);
        client->deleteLater();
    }
}

} // namespace KorvoCore
