#include "RvxSocketLink.h"

#include "RvxConnection.h"
#include "RvxRuntime.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>

namespace {

// Unsent bytes above this mark report the connection as congested.
constexpr qint64 CongestionMark = 4 * 1024 * 1024;

} // namespace

RvxSocketLink::RvxSocketLink(std::weak_ptr<RVXConnectionObject> connection, bool tls,
                             QList<QSslCertificate> authorities, QObject *parent)
    : QObject(parent)
    , m_connection(std::move(connection))
    , m_tls(tls)
    , m_authorities(std::move(authorities))
{
}

RvxSocketLink::~RvxSocketLink()
{
    if (m_socket)
        m_socket->abort();
    finishAttempt(false);
}

void RvxSocketLink::start(const QString &host, quint16 port, Done done)
{
    m_done = std::move(done);
    if (!m_tls) {
        m_socket = new QTcpSocket(this);
    } else {
        auto *ssl = new QSslSocket(this);
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        // The call server's own certificates replace the system store when
        // given; either way the peer is verified, with no way to skip it.
        if (!m_authorities.isEmpty())
            config.setCaCertificates(m_authorities);
        config.setPeerVerifyMode(QSslSocket::VerifyPeer);
        ssl->setSslConfiguration(config);
        m_socket = ssl;
    }
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(m_socket, &QTcpSocket::readyRead, this, &RvxSocketLink::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &RvxSocketLink::onGone);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &RvxSocketLink::onGone);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &RvxSocketLink::updateCongestion);
    if (m_tls)
        static_cast<QSslSocket *>(m_socket)->connectToHostEncrypted(host, port);
    else
        m_socket->connectToHost(host, port);
}

void RvxSocketLink::write(const std::vector<uint8_t> &bytes)
{
    if (!m_socket || m_closed)
        return;
    m_socket->write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()));
    updateCongestion();
}

void RvxSocketLink::closeLocally(int32_t reason)
{
    if (m_closed || !m_socket)
        return;
    m_closed = true;
    write(RvxFrameCodec::encodeClose(reason));
    m_socket->flush();
    m_socket->disconnectFromHost();
    if (const auto connection = m_connection.lock())
        RvxConnection::markClosed(*connection, reason);
}

void RvxSocketLink::onReadyRead()
{
    const QByteArray bytes = m_socket->readAll();
    m_codec.feed(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
    RvxFrame frame;
    while (!m_closed && m_codec.next(&frame)) {
        if (frame.channel == RvxFrameCodec::ControlChannel) {
            handleControl(frame);
        } else if (m_accepted) {
            if (const auto connection = m_connection.lock())
                RvxConnection::deliver(*connection, std::move(frame));
        }
    }
    if (m_codec.corrupt()) {
        RvxRuntime::instance().log(QStringLiteral("RVX connection: malformed frame, closing"));
        m_socket->abort();
        onGone();
    }
}

void RvxSocketLink::handleControl(const RvxFrame &frame)
{
    if (frame.id == RvxFrameCodec::ControlAccept && !m_accepted) {
        m_accepted = true;
        finishAttempt(true);
    } else if (frame.id == RvxFrameCodec::ControlClose) {
        m_closed = true;
        m_socket->disconnectFromHost();
        if (const auto connection = m_connection.lock())
            RvxConnection::markClosed(*connection, RvxFrameCodec::closeReason(frame));
        finishAttempt(false);
    }
}

void RvxSocketLink::onGone()
{
    if (!m_accepted) {
        finishAttempt(false);
        return;
    }
    if (m_closed)
        return;
    m_closed = true;
    if (const auto connection = m_connection.lock())
        RvxConnection::markClosed(*connection, 0);
}

void RvxSocketLink::finishAttempt(bool accepted)
{
    if (!m_done)
        return;
    Done done = std::move(m_done);
    m_done = nullptr;
    done(accepted);
}

void RvxSocketLink::updateCongestion()
{
    if (const auto connection = m_connection.lock())
        connection->congested = m_socket && m_socket->bytesToWrite() > CongestionMark;
}
