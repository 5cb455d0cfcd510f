#pragma once

// A loopback WebSocket server speaking the switchboard's sealed frames with
// the test session's key: it records each upgrade's headers, can answer the
// log-on at once, and lets a test send frames and close the link.

#include "SwitchboardTestKit.h"

#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QWebSocket>
#include <QWebSocketServer>

class SealedSwitchboardServer : public QObject
{
    Q_OBJECT

public:
    explicit SealedSwitchboardServer(SwitchboardTestSession *session)
        : m_session(session), m_server(QStringLiteral("test"), QWebSocketServer::NonSecureMode)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QWebSocketServer::newConnection, this, &SealedSwitchboardServer::accept);
    }
    ~SealedSwitchboardServer() override { qDeleteAll(m_clients); }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1/switchboard").arg(m_server.serverPort()); }

    bool answerLogon = true;
    QList<QList<QPair<QByteArray, QByteArray>>> upgrades;
    QList<SwitchboardMessage> received;

    QWebSocket *client() const { return m_clients.isEmpty() ? nullptr : m_clients.last(); }
    void send(const SwitchboardMessage &message)
    {
        if (QWebSocket *c = client())
            c->sendBinaryMessage(m_session->seal(frameBytes(message)));
    }
    void close(int code, const QString &reason)
    {
        if (QWebSocket *c = client())
            c->close(QWebSocketProtocol::CloseCode(code), reason);
    }

signals:
    void connected();
    void frameReceived();

private:
    void accept()
    {
        QWebSocket *socket = m_server.nextPendingConnection();
        if (!socket)
            return;
        m_clients.append(socket);
        QList<QPair<QByteArray, QByteArray>> headers;
        for (const QByteArray &name : socket->request().rawHeaderList()) {
            if (name.startsWith("korvo-") || name == "legacy-download")
                headers.append({name, socket->request().rawHeader(name)});
        }
        upgrades.append(headers);
        connect(socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray &data) {
            SwitchboardMessage message;
            const QByteArray plain = m_session->unseal(data);
            if (!plain.isEmpty() && message.ParseFromArray(plain.constData(), int(plain.size())))
                received.append(message);
            emit frameReceived();
        });
        emit connected();
        if (answerLogon)
            send(logonFrame());
    }

    SwitchboardTestSession *m_session;
    QWebSocketServer m_server;
    QList<QWebSocket *> m_clients;
};
