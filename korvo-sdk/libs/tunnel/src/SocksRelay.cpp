#include "SocksRelay.h"

#include <QHostAddress>
#include <QtEndian>
#include <QPointer>
#include <QTcpSocket>

#include <memory>

SocksRelay::SocksRelay(const QHash<QString, QString> &aliases) : m_aliases(aliases)
{
    m_thread.setObjectName(QStringLiteral("TunnelRelay"));
}

SocksRelay::~SocksRelay()
{
    if (m_server)
        QMetaObject::invokeMethod(m_server, [this] { delete m_server; m_server = nullptr; },
                                  Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

int SocksRelay::start()
{
    m_server = new QTcpServer; // deleted on the relay thread by the destructor
    m_server->moveToThread(&m_thread);
    m_thread.start();
    int port = 0;
    QMetaObject::invokeMethod(
        m_server,
        [this, &port] {
            QObject::connect(m_server, &QTcpServer::newConnection, m_server, [this] { accept(); });
            if (m_server->listen(QHostAddress::LocalHost, 0))
                port = m_server->serverPort();
        },
        Qt::BlockingQueuedConnection);
    return port;
}

void SocksRelay::accept()
{
    while (QTcpSocket *client = m_server->nextPendingConnection()) {
        client->setParent(m_server);
        serve(client);
    }
}

namespace {

struct Relay
{
    enum Stage { Greeting, Request, Piping } stage = Greeting;
    QByteArray buffer;
    QPointer<QTcpSocket> upstream;
};

void closeBoth(QTcpSocket *client, Relay *relay)
{
    if (relay->upstream)
        relay->upstream->disconnectFromHost();
    client->disconnectFromHost();
}

} // namespace

void SocksRelay::serve(QTcpSocket *client)
{
    auto relay = std::make_shared<Relay>();
    connect(client, &QTcpSocket::disconnected, client, [client, relay] {
        if (relay->upstream)
            relay->upstream->disconnectFromHost();
        client->deleteLater();
    });
    connect(client, &QTcpSocket::readyRead, client, [this, client, relay] {
        relay->buffer += client->readAll();
        if (relay->stage == Relay::Greeting) {
            if (relay->buffer.size() < 2 || relay->buffer.size() < 2 + quint8(relay->buffer[1]))
                return;
            if (relay->buffer[0] != 5) {
                closeBoth(client, relay.get());
                return;
            }
            relay->buffer.remove(0, 2 + quint8(relay->buffer[1]));
            client->write(QByteArray::fromHex("0500")); // version 5, no authentication
            relay->stage = Relay::Request;
        }
        if (relay->stage == Relay::Request) {
            const QByteArray &b = relay->buffer;
            if (b.size() < 5)
                return;
            QString host;
            int end = 0;
            if (b[3] == 1) { // IPv4
                end = 4 + 4 + 2;
                if (b.size() < end)
                    return;
                host = QHostAddress(qFromBigEndian<quint32>(b.constData() + 4)).toString();
            } else if (b[3] == 3) { // domain name
                end = 5 + quint8(b[4]) + 2;
                if (b.size() < end)
                    return;
                host = QString::fromUtf8(b.mid(5, quint8(b[4])));
            } else if (b[3] == 4) { // IPv6
                end = 4 + 16 + 2;
                if (b.size() < end)
                    return;
                host = QHostAddress(reinterpret_cast<const quint8 *>(b.constData() + 4)).toString();
            } else {
                closeBoth(client, relay.get());
                return;
            }
            const quint16 port = qFromBigEndian<quint16>(b.constData() + end - 2);
            const char command = b[1];
            relay->buffer.remove(0, end);
            if (command != 1) { // CONNECT only
                client->write(QByteArray::fromHex("05070001000000000000"));
                closeBoth(client, relay.get());
                return;
            }
            host = m_aliases.value(host, host);
            relay->stage = Relay::Piping;
            auto *upstream = new QTcpSocket(client);
            relay->upstream = upstream;
            connect(upstream, &QTcpSocket::connected, client, [this, client, upstream, relay] {
                ++connections;
                client->write(QByteArray::fromHex("05000001000000000000"));
                if (!relay->buffer.isEmpty())
                    upstream->write(relay->buffer);
                relay->buffer.clear();
            });
            connect(upstream, &QTcpSocket::readyRead, client, [client, upstream] { client->write(upstream->readAll()); });
            connect(upstream, &QTcpSocket::errorOccurred, client, [client, relay](QAbstractSocket::SocketError) {
                if (relay->upstream && relay->upstream->state() != QAbstractSocket::ConnectedState)
                    client->write(QByteArray::fromHex("05050001000000000000"));
                client->disconnectFromHost();
            });
            connect(upstream, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
            upstream->connectToHost(host, port);
            return;
        }
        if (relay->stage == Relay::Piping && relay->upstream
            && relay->upstream->state() == QAbstractSocket::ConnectedState) {
            relay->upstream->write(relay->buffer);
            relay->buffer.clear();
        }
    });
}
