#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

namespace KorvoCore {

// A typing activity as the switchboard carries it: 0 unknown, 1 keyboard,
// 2 voice memo. Stands for the typing manager's own activity record until
// that manager exists; the link only reads and fills these fields.
struct KorvoTypingActivity
{
    int type = 0;
    QString groupId;
    QString userName;
    QByteArray data;
    quint64 time = 0;
    // The conversation is an MLS chat: the link names it without its first
    // character.
    bool mls = false;

    QString switchboardGroupId() const { return mls ? groupId.mid(1) : groupId; }
};

// The server's answer to one typing subscription.
struct KorvoTypingSubscriptionResponse
{
    QString groupId;
    int code = 0;

    bool operator==(const KorvoTypingSubscriptionResponse &other) const
    {
        return groupId == other.groupId && code == other.code;
    }
};

using KorvoTypingSubscriptionResponses = QList<KorvoTypingSubscriptionResponse>;

} // namespace KorvoCore

Q_DECLARE_METATYPE(KorvoCore::KorvoTypingActivity)
Q_DECLARE_METATYPE(KorvoCore::KorvoTypingSubscriptionResponses)
