#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

namespace KorvoCore {

// One conversation's read position as another device of the user reported it.
struct KorvoDeviceSyncReport
{
    QString vGroupID;
    quint64 read_time = 0;
    quint64 secs = 0;
    quint64 micro_secs = 0;

    bool operator==(const KorvoDeviceSyncReport &other) const
    {
        return vGroupID == other.vGroupID && read_time == other.read_time && secs == other.secs
            && micro_secs == other.micro_secs;
    }
};

// Device-sync reports passed between the switchboard and the message service,
// by value: whoever holds a copy owns it.
struct KorvoDeviceSyncList
{
    QList<KorvoDeviceSyncReport> reports;
    // The serialized size of the device-sync message the reports came from.
    qint64 serializedSize = 0;
};

} // namespace KorvoCore

Q_DECLARE_METATYPE(KorvoCore::KorvoDeviceSyncReport)
Q_DECLARE_METATYPE(KorvoCore::KorvoDeviceSyncList)
