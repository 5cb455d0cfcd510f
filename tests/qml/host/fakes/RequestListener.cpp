#include "RequestListener.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

RequestListener::RequestListener(QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            socket->close();
            socket->deleteLater();
            ++m_connections;
            emit connectionsChanged();
        }
    });
}

int RequestListener::port() const
{
    return m_server->serverPort();
}

void RequestListener::clear()
{
    m_connections = 0;
    emit connectionsChanged();
}
