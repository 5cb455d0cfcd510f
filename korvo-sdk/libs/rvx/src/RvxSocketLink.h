#pragma once

#include "RvxFrameCodec.h"

#include <QList>
#include <QObject>
#include <QSslCertificate>

#include <functional>
#include <memory>

class QTcpSocket;
struct RVXConnectionObject;

// The socket of one connection, on the library's Qt thread: connects (plain
// or TLS, always verifying the server's certificate), waits for the server's
// accept frame, then reads frames into the connection and writes what
// callers send.
class RvxSocketLink : public QObject
{
    Q_OBJECT

public:
    // done(true) once the server accepted; done(false) on any failure before.
    using Done = std::function<void(bool)>;

    RvxSocketLink(std::weak_ptr<RVXConnectionObject> connection, bool tls, QList<QSslCertificate> authorities,
                  QObject *parent);
    ~RvxSocketLink() override;

    void start(const QString &host, quint16 port, Done done);
    void write(const std::vector<uint8_t> &bytes);
    // Sends a close frame with the reason and closes; the connection reports it.
    void closeLocally(int32_t reason);

private:
    void onReadyRead();
    void onGone();
    void finishAttempt(bool accepted);
    void handleControl(const RvxFrame &frame);
    void updateCongestion();

    std::weak_ptr<RVXConnectionObject> m_connection;
    bool m_tls = false;
    QList<QSslCertificate> m_authorities;
    QTcpSocket *m_socket = nullptr;
    RvxFrameCodec m_codec;
    Done m_done;
    bool m_accepted = false;
    bool m_closed = false;
};
