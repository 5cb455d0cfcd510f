#pragma once

#include <QObject>

class QTcpServer;

// A listener on 127.0.0.1 that counts the connections made to it, so a test
// can show that a control fetched nothing. Published to QML as
// "requestListener".
class RequestListener : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int port READ port CONSTANT)
    Q_PROPERTY(int connections READ connections NOTIFY connectionsChanged)

public:
    explicit RequestListener(QObject *parent = nullptr);

    int port() const;
    int connections() const { return m_connections; }
    Q_INVOKABLE void clear();

signals:
    void connectionsChanged();

private:
    QTcpServer *m_server;
    int m_connections = 0;
};
