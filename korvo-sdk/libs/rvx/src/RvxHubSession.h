#pragma once

#include "RvxFrameCodec.h"

#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QTcpSocket;

// A publisher's connection to the media hub, on the library's Qt thread
// (subscriptions read theirs on threads of their own: RvxHubReceiver).
// Requests go on channel 1 (JSON, answered with the same id); media on
// channel 2, id = kind, payload = 5-character stream key, big-endian 32-bit
// sequence, bytes.
class RvxHubSession : public QObject
{
    Q_OBJECT

public:
    static constexpr uint16_t RequestChannel = 1;
    static constexpr uint16_t MediaChannel = 2;
    enum Request : uint16_t { Publish = 1, Subscribe = 2, Unpublish = 3, Unsubscribe = 5 };

    using Reply = std::function<void(bool ok, const QByteArray &json)>;

    explicit RvxHubSession(QObject *parent);
    ~RvxHubSession() override;

    // Connects and sends the request once the hub accepted; reply(false) on failure.
    void open(const QString &host, quint16 port, Request request, const QByteArray &json, Reply reply);
    void request(Request request, const QByteArray &json);
    // Sends a last request, lets what is queued go out, then goes away.
    void closeWith(Request request, const QByteArray &json);
    void sendMedia(uint16_t kind, const std::string &key, uint32_t sequence, const std::vector<uint8_t> &bytes);
    bool congested() const;

private:
    void onReadyRead();
    void onGone();
    void finish(bool ok, const QByteArray &json);

    QTcpSocket *m_socket = nullptr;
    RvxFrameCodec m_codec;
    bool m_accepted = false;
    Request m_pending = Publish;
    QByteArray m_pendingJson;
    Reply m_reply;
};
