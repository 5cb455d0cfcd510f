#pragma once

#include <QString>

#include <optional>

class MessageBody;

// Shared positions, once or live until an expiry time.
namespace LocationContent {

// The location content with all three fields and editTimestamp present at 0.
void write(MessageBody *body, double latitude, double longitude, qint64 shareExpiration);

struct LiveUpdate {
    double latitude = 0;
    double longitude = 0;
    qint64 expiry = 0;  // Unix seconds
    QString messageId;
    quint64 timeUsecs = 0;
};

// The sender's live location that reading a location message yields: only
// for a body that is not a forward, with shareExpiration above 0 and a known
// sender; the expiry is the later of the current one and shareExpiration.
std::optional<LiveUpdate> liveUpdate(const MessageBody &body, bool senderKnown, const QString &messageId,
                                     quint64 timeUsecs, qint64 currentExpiry);

// A position is live while its expiry lies after now (Unix seconds).
constexpr bool isLive(qint64 expiry, qint64 nowSecs) { return expiry > nowSecs; }

} // namespace LocationContent
