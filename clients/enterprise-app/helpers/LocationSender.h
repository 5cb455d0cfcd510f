#pragma once

#include <QString>
#include <QtGlobal>

// Sends location messages to the conversation open in the window, as the
// location helper needs it. Handed in by whoever wires the application; the
// messaging facade takes this place once it sends locations.
class LocationSender
{
public:
    virtual ~LocationSender() = default;

    // The vgroup id of the open conversation; empty when none is open.
    virtual QString activeConvoVGroupId() const = 0;
    // `expiration` is 0 for a one-off location, else the application time
    // (seconds) at which a live share ends.
    virtual void sendLocation(const QString &vgroupId, double latitude, double longitude, qint64 expiration) = 0;
    virtual void sendEditLocation(const QString &vgroupId, const QString &msgId, double latitude, double longitude,
                                  qint64 expiration) = 0;
};
