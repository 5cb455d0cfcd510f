#pragma once

// A loopback HTTPS server that presents a chosen certificate chain and
// answers every complete request with 200 "ok"; it counts the requests that
// got through the handshake.

#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>

class LocalHttpsServer : public QObject
{
    Q_OBJECT

public:
    LocalHttpsServer(const QList<QSslCertificate> &chain, const QSslKey &key,
                     const QHostAddress &address = QHostAddress::LocalHost)
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificateChain(chain);
        tls.setPrivateKey(key);
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_server.setSslConfiguration(tls);
        connect(&m_server, &QSslServer::pendingConnectionAvailable, this, &LocalHttpsServer::accept);
        listening = m_server.listen(address, 0);
    }

    QString url(const QString &host, const QString &path = QStringLiteral("/probe")) const
    {
        return QStringLiteral("https://%1:%2%3").arg(host).arg(m_server.serverPort()).arg(path);
    }

    bool listening = false;
    int requests = 0;
    // How long each answer waits, so that something may happen to the
    // reply while it is under way.
    int answerDelayMs = 0;

private:
    void accept()
    {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                m_buffer += socket->readAll();
                if (!m_buffer.contains("\r\n\r\n"))
                    return;
                m_buffer.clear();
                ++requests;
                QPointer<QTcpSocket> guard(socket);
                QTimer::singleShot(answerDelayMs, this, [guard] {
                    if (guard)
                        guard->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
                });
            });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    QSslServer m_server;
    QByteArray m_buffer;
};
