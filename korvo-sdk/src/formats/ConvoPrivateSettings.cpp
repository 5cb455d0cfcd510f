#include "formats/ConvoPrivateSettings.h"

#include <QDebug>

#include "ConvoPrivateProperties.pb.h"
#include "MessageBody.pb.h"

quint32 ConvoPrivateSettings::withPinned(quint32 flags, bool pinned)
{
    return pinned ? (flags | PinnedFlag) : (flags & ~PinnedFlag);
}

bool ConvoPrivateSettings::merge(NotificationInfo *stored, const NotificationInfo &received)
{
    if (!stored)
        return false;
    if (received.has_muteexpiration() && !isValidMuteExpiration(received.muteexpiration()))
        return false;
    if (received.has_preferences())
        stored->set_preferences(received.preferences());
    if (received.has_muteexpiration())
        stored->set_muteexpiration(received.muteexpiration());
    return true;
}

bool ConvoPrivateSettings::loadStored(const QByteArray &notificationData, Values *values)
{
    if (!values)
        return false;
    if (notificationData.isEmpty())
        return true;
    NotificationInfo info;
    if (!info.ParseFromArray(notificationData.constData(), int(notificationData.size()))) {
        qWarning() << "KorvoConvo::initFromCachedNotificationData - Protocol Buffer Parsing Error.";
        return false;
    }
    if (info.has_preferences())
        values->preferences = quint32(info.preferences());
    if (info.has_muteexpiration())
        values->muteExpiration = info.muteexpiration();
    return true;
}

QByteArray ConvoPrivateSettings::serialize(const NotificationInfo &info)
{
    std::string bytes;
    if (!info.SerializeToString(&bytes))
        return {};
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

NotificationInfo ConvoPrivateSettings::change(const quint64 *preferences,
                                              const qint64 *muteExpiration)
{
    NotificationInfo info;
    if (preferences)
        info.set_preferences(*preferences);
    if (muteExpiration)
        info.set_muteexpiration(*muteExpiration);
    return info;
}

MessageBody ConvoPrivateSettings::notificationInfoMessage(const QString &selfUserId,
                                                         const NotificationInfo &info)
{
    MessageBody body;
    body.set_senderusername(selfUserId.toStdString());
    *body.mutable_control()->mutable_notificationinfo() = info;
    return body;
}

MessageBody ConvoPrivateSettings::pinnedMessage(const QString &selfUserId, bool pinned)
{
    MessageBody body;
    body.set_senderusername(selfUserId.toStdString());
    body.mutable_control()->mutable_privateproperties()->set_pinned(pinned);
    return body;
}

bool ConvoPrivateSettings::applyLocal(Values *values, NotificationInfo *own,
                                      const quint64 *preferences, const qint64 *muteExpiration)
{
    if (!values || !own)
        return false;
    bool changed = false;
    if (preferences && quint32(*preferences) != values->preferences) {
        values->preferences = quint32(*preferences);
        own->set_preferences(values->preferences);
        changed = true;
    }
    if (muteExpiration && *muteExpiration != values->muteExpiration) {
        values->muteExpiration = *muteExpiration;
        own->set_muteexpiration(*muteExpiration);
        changed = true;
    }
    return changed;
}

ConvoPrivateSettings::ReceiveResult ConvoPrivateSettings::receiveNotificationInfo(
    const QString &vGroupID, const QString &sender, const QString &selfUserId,
    const NotificationInfo &received, NotificationInfo *stored, Values *values)
{
    if (!stored || !values) {
        qWarning().noquote() << "KorvoMsgSubscriber::onRecvModifyNotificationInfo: could not find convo for vGroupID "
                             << vGroupID;
        return ReceiveResult::UnknownConversation;
    }
    if (sender != selfUserId) {
        qWarning() << "KorvoMsgSubscriber::onRecvModifyNotificationInfo: incorrect sender";
        return ReceiveResult::IncorrectSender;
    }
    if (received.has_muteexpiration() && !isValidMuteExpiration(received.muteexpiration())) {
        qWarning().noquote() << "ROOM STATE: unable to modify notification info with invalid muteExpiration: "
                             << received.muteexpiration();
        return ReceiveResult::InvalidMuteExpiration;
    }
    NotificationInfo merged = *stored;
    merge(&merged, received);
    // The row keeps the serialised record; the conversation's values are read
    // back from it so both always agree.
    const QByteArray row = serialize(merged);
    Values decoded = *values;
    if (!loadStored(row, &decoded))
        return ReceiveResult::InvalidMuteExpiration;
    *stored = merged;
    *values = decoded;
    if (received.has_preferences())
        qInfo().noquote() << "ROOM STATE: modify notification info { preferences: "
                          << received.preferences() << " }";
    if (received.has_muteexpiration())
        qInfo().noquote() << "ROOM STATE: modify notification info { muteExpiration: "
                          << received.muteexpiration() << " }";
    return ReceiveResult::Applied;
}

ConvoPrivateSettings::ReceiveResult ConvoPrivateSettings::receivePinned(
    const QString &vGroupID, const QString &sender, const QString &selfUserId, bool hasPinned,
    bool pinned, quint32 *flags)
{
    if (!flags) {
        qWarning().noquote() << "KorvoMsgSubscriber::onRecvModifyPrivateProperty: could not find convo for vGroupID "
                             << vGroupID;
        return ReceiveResult::UnknownConversation;
    }
    if (sender != selfUserId) {
        qWarning() << "KorvoMsgSubscriber::onRecvModifyPrivateProperty: incorrect sender";
        return ReceiveResult::IncorrectSender;
    }
    if (hasPinned) {
        *flags = withPinned(*flags, pinned);
        qInfo().noquote() << "ROOM STATE: modify private property { pinned: "
                          << (pinned ? "true" : "false") << " }";
    }
    return ReceiveResult::Applied;
}

ConvoPrivateSettings::CleanupDecision ConvoPrivateSettings::muteCleanup(const Values &values,
                                                                        qint64 nowSecs)
{
    CleanupDecision decision;
    if (!(values.preferences & IsMuted) || values.muteExpiration == MutedWithoutEnd)
        return decision;
    if (values.muteExpiration == 0) {
        decision.expiryWasZero = true;
        qInfo() << "KorvoConvo::muteExpirationCleanup - convo in muted state but expiration time is set to 0, unmuting convo";
    } else if (values.muteExpiration >= nowSecs) {
        return decision;
    }
    decision.unmute = true;
    decision.throughDevices = values.preferences & SyncedNotificationPreferences;
    return decision;
}

bool ConvoPrivateSettings::backupNotificationInfo(const Values &values, NotificationInfo *out)
{
    if (!out || !(values.preferences & SyncedNotificationPreferences))
        return false;
    out->Clear();
    out->set_preferences(values.preferences);
    out->set_muteexpiration(values.muteExpiration);
    return true;
}
