#pragma once

#include <QHash>
#include <QObject>
#include <QTcpServer>
#include <QThread>

#include <atomic>

// A SOCKS5 relay on 127.0.0.1 (no authentication, CONNECT only), serving on
// a thread of its own.
class SocksRelay : public QObject
{
    Q_OBJECT
public:
    explicit SocksRelay(const QHash<QString, QString> &aliases);
    ~SocksRelay() override;

    // Listens; the port, or 0 when it could not.
    int start();
    std::atomic<int> connections{0};

private:
    void accept();
    void serve(class QTcpSocket *client);

    QThread m_thread;
    QTcpServer *m_server = nullptr; // lives on m_thread
    QHash<QString, QString> m_aliases;
};
