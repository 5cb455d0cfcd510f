#include "formats/LocationContent.h"

#include "MessageBody.pb.h"

#include <algorithm>

namespace LocationContent {

void write(MessageBody *body, double latitude, double longitude, qint64 shareExpiration)
{
    MessageBody_Location *location = body->mutable_location();
    location->set_latitude(latitude);
    location->set_longitude(longitude);
    location->set_shareexpiration(shareExpiration);
    body->set_edittimestamp(0);
}

std::optional<LiveUpdate> liveUpdate(const MessageBody &body, bool senderKnown, const QString &messageId,
                                     quint64 timeUsecs, qint64 currentExpiry)
{
    if (!body.has_location() || body.has_forwardmessage() || !senderKnown)
        return std::nullopt;
    const MessageBody_Location &location = body.location();
    if (location.shareexpiration() <= 0)
        return std::nullopt;
    return LiveUpdate{location.latitude(), location.longitude(),
                      std::max<qint64>(currentExpiry, location.shareexpiration()), messageId, timeUsecs};
}

} // namespace LocationContent
