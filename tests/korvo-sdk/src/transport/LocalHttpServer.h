#pragma once

// A small HTTP/1.1 server on loopback for the task service tests. Each path
// answers in its own way; it counts the requests in progress.

#include <QHash>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

class LocalHttpServer : public QObject
{
    Q_OBJECT

public:
    struct Answer
    {
        int status = 200;
        QByteArray body;
        int delayMs = 0;
        bool hang = false; // never answers
    };

    LocalHttpServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, &LocalHttpServer::accept);
        m_server.listen(QHostAddress::LocalHost, 0);
    }

    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }
    void setAnswer(const QString &path, const Answer &answer) { m_answers.insert(path, answer); }

    int active = 0;
    int maxActive = 0;
    int requests = 0;
    QHash<QString, int> hits;
    QHash<QString, QByteArray> lastBody; // the body of the last request per path

private:
    void accept()
    {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    void read(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const int headerEnd = int(buffer.indexOf("\r\n\r\n"));
        if (headerEnd < 0)
            return;
        const QByteArray head = buffer.left(headerEnd);
        int length = 0;
        for (const QByteArray &line : head.split('\n')) {
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toInt();
        }
        if (buffer.size() < headerEnd + 4 + length)
            return;
        const QString path = QString::fromLatin1(head.split(' ').value(1));
        lastBody.insert(path, buffer.mid(headerEnd + 4, length));
        buffer.remove(0, headerEnd + 4 + length);
        ++requests;
        ++hits[path];
        ++active;
        maxActive = std::max(maxActive, active);
        const Answer answer = m_answers.value(path);
        if (answer.hang)
            return;
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(answer.delayMs, this, [this, guard, answer] {
            --active;
            if (!guard)
                return;
            QByteArray reply = "HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\nContent-Length: "
                               + QByteArray::number(answer.body.size()) + "\r\nx-request-id: rid-1\r\n\r\n"
                               + answer.body;
            guard->write(reply);
        });
    }

    QTcpServer m_server;
    QHash<QString, Answer> m_answers;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};
