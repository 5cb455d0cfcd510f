#include "RvxHubSession.h"

#include <QTcpSocket>

RvxHubSession::RvxHubSession(QObject *parent)
    : QObject(parent)
{
}

RvxHubSession::~RvxHubSession()
{
    if (m_socket)
        m_socket->abort();
    finish(false, {});
}

void RvxHubSession::open(const QString &host, quint16 port, Request request, const QByteArray &json, Reply reply)
{
    m_pending = request;
    m_pendingJson = json;
    m_reply = std::move(reply);
    m_socket = new QTcpSocket(this);
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(m_socket, &QTcpSocket::readyRead, this, &RvxHubSession::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &RvxHubSession::onGone);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &RvxHubSession::onGone);
    // Unbuffered: reads go from the socket straight into the frame buffer
    // instead of through the socket's own buffer first (one copy less per
    // frame); writes the socket cannot take at once are still buffered.
    m_socket->connectToHost(host, port, QIODevice::ReadWrite | QIODevice::Unbuffered);
}

void RvxHubSession::request(Request request, const QByteArray &json)
{
    if (!m_socket || !m_accepted)
        return;
    const auto bytes = RvxFrameCodec::encode(RequestChannel, request, reinterpret_cast<const uint8_t *>(json.constData()),
                                             uint32_t(json.size()));
    m_socket->write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()));
}

void RvxHubSession::closeWith(Request last, const QByteArray &json)
{
    request(last, json);
    if (!m_socket || m_socket->state() == QAbstractSocket::UnconnectedState) {
        deleteLater();
        return;
    }
    connect(m_socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    m_socket->disconnectFromHost();
}

void RvxHubSession::sendMedia(uint16_t kind, const std::string &key, uint32_t sequence,
                              const std::vector<uint8_t> &bytes)
{
    if (!m_socket || !m_accepted || key.size() != 5)
        return;
    // Key and sequence go in front of the bytes as the frame is encoded, so
    // the media bytes are copied once on their way to the socket.
    uint8_t prefix[9];
    std::copy(key.begin(), key.end(), prefix);
    for (int i = 0; i < 4; ++i)
        prefix[5 + i] = uint8_t(sequence >> (24 - 8 * i));
    const auto frame = RvxFrameCodec::encode(MediaChannel, kind, prefix, sizeof prefix, bytes.data(),
                                             uint32_t(bytes.size()));
    m_socket->write(reinterpret_cast<const char *>(frame.data()), qint64(frame.size()));
}

bool RvxHubSession::congested() const
{
    return m_socket && m_socket->bytesToWrite() > 4 * 1024 * 1024;
}

void RvxHubSession::onReadyRead()
{
    // Read straight into the frame buffer: no temporary copy per read.
    const qint64 available = m_socket->bytesAvailable();
    if (available > 0) {
        uint8_t *room = m_codec.reserve(size_t(available));
        const qint64 got = m_socket->read(reinterpret_cast<char *>(room), available);
        m_codec.commit(got > 0 ? size_t(got) : 0);
    }
    RvxFrameView frame;
    while (m_socket && m_codec.next(&frame)) {
        if (frame.channel == RvxFrameCodec::ControlChannel && frame.id == RvxFrameCodec::ControlAccept) {
            m_accepted = true;
            request(m_pending, m_pendingJson);
        } else if (frame.channel == RequestChannel && frame.id == m_pending) {
            finish(true, QByteArray(reinterpret_cast<const char *>(frame.payload), int(frame.size)));
        }
    }
    if (m_codec.corrupt() && m_socket)
        m_socket->abort();
}

void RvxHubSession::onGone()
{
    finish(false, {});
}

void RvxHubSession::finish(bool ok, const QByteArray &json)
{
    if (!m_reply)
        return;
    Reply reply = std::move(m_reply);
    m_reply = nullptr;
    reply(ok, json);
}
