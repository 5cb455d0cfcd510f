#include "formats/ChatSettingsRecord.h"

#include <QDebug>

#include "ChatSettings.pb.h"
#include "ConvoPrivateProperties.pb.h"
#include "formats/ConvoPrivateSettings.h"

namespace {

void setSyncedInfo(ChatSettings *settings, const ChatSettingsRecord::ConvoState &convo)
{
    if (!(convo.preferences & ConvoPrivateSettings::SyncedNotificationPreferences))
        return;
    settings->mutable_notificationinfo()->set_preferences(convo.preferences);
    settings->mutable_notificationinfo()->set_muteexpiration(convo.muteExpiration);
}

QString boolText(bool has, bool value)
{
    if (!has)
        return QStringLiteral("<not set>");
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

template <typename T>
QString numberText(bool has, T value)
{
    return has ? QString::number(value) : QStringLiteral("<not set>");
}

} // namespace

QString ChatSettingsRecord::chatId(const QString &vGroupID)
{
    if (vGroupID.startsWith(QLatin1Char('S')) || vGroupID.startsWith(QLatin1Char('G')))
        return vGroupID.mid(1);
    return vGroupID;
}

QString ChatSettingsRecord::metadataKey(const QString &vGroupID)
{
    return QStringLiteral("1:") + chatId(vGroupID);
}

ChatSettings ChatSettingsRecord::forNotifyMe(const ConvoState &convo, bool notifyMe)
{
    ChatSettings settings;
    settings.set_pinned(convo.pinned);
    settings.set_notifyme(notifyMe);
    setSyncedInfo(&settings, convo);
    return settings;
}

ChatSettings ChatSettingsRecord::forPinned(const ConvoState &convo, bool pinned)
{
    ChatSettings settings;
    settings.set_pinned(pinned);
    settings.set_notifyme(convo.notifyMe);
    setSyncedInfo(&settings, convo);
    return settings;
}

ChatSettings ChatSettingsRecord::forNotificationInfo(const ConvoState &convo, quint64 preferences,
                                                     qint64 muteExpiration)
{
    ChatSettings settings;
    settings.set_pinned(convo.pinned);
    settings.set_notifyme(convo.notifyMe);
    settings.mutable_notificationinfo()->set_preferences(preferences);
    settings.mutable_notificationinfo()->set_muteexpiration(muteExpiration);
    return settings;
}

QByteArray ChatSettingsRecord::serialize(const ChatSettings &settings)
{
    std::string bytes;
    if (!settings.SerializeToString(&bytes))
        return {};
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

ChatSettingsRecord::ReadResult ChatSettingsRecord::read(const QString &vGroupID,
                                                        const QByteArray &value, ConvoState *convo,
                                                        Changes *changes)
{
    Changes local;
    Changes *out = changes ? changes : &local;
    *out = Changes();
    if (!convo) {
        qWarning() << "MLS PRIVATE CHAT UPDATE: Invalid conversation.";
        return ReadResult::InvalidConversation;
    }
    ChatSettings settings;
    if (!settings.ParseFromArray(value.constData(), int(value.size()))) {
        qWarning() << "MLS PRIVATE CHAT UPDATE: Could not parse chatt settings.";
        return ReadResult::ParseError;
    }
    if (settings.has_pinned()) {
        out->pinned = convo->pinned != settings.pinned();
        convo->pinned = settings.pinned();
    }
    if (settings.has_notifyme()) {
        out->notifyMe = convo->notifyMe != settings.notifyme();
        convo->notifyMe = settings.notifyme();
    }
    if (settings.has_notificationinfo()) {
        const auto &info = settings.notificationinfo();
        if (info.has_preferences() && info.preferences() != convo->preferences) {
            convo->preferences = info.preferences();
            out->preferences = true;
        }
        if (info.has_muteexpiration() && info.muteexpiration() != convo->muteExpiration) {
            convo->muteExpiration = info.muteexpiration();
            out->muteExpiration = true;
        }
    }
    qInfo().noquote() << "MLS PRIVATE CHAT UPDATE (chat settings metadata): "
                      << describe(vGroupID, settings);
    return ReadResult::Applied;
}

QString ChatSettingsRecord::describe(const QString &vGroupID, const ChatSettings &settings)
{
    const bool hasInfo = settings.has_notificationinfo();
    const auto &info = settings.notificationinfo();
    return QStringLiteral("{ vgroupId : ") + vGroupID
        + QStringLiteral(", pinned : ") + boolText(settings.has_pinned(), settings.pinned())
        + QStringLiteral(", notifyMe : ") + boolText(settings.has_notifyme(), settings.notifyme())
        + QStringLiteral(", NotificationInfo_preferences : ")
        + numberText(hasInfo && info.has_preferences(), info.preferences())
        + QStringLiteral(", NotificationInfo_muteExpiration : ")
        + numberText(hasInfo && info.has_muteexpiration(), info.muteexpiration())
        + QStringLiteral(" }");
}

void ChatSettingsRecord::copy(const NotificationInfo &from, ChatSettings *to)
{
    if (!to)
        return;
    auto *info = to->mutable_notificationinfo();
    info->Clear();
    if (from.has_preferences())
        info->set_preferences(from.preferences());
    if (from.has_muteexpiration())
        info->set_muteexpiration(from.muteexpiration());
}

void ChatSettingsRecord::copy(const ChatSettings &from, NotificationInfo *to)
{
    if (!to)
        return;
    to->Clear();
    if (!from.has_notificationinfo())
        return;
    if (from.notificationinfo().has_preferences())
        to->set_preferences(from.notificationinfo().preferences());
    if (from.notificationinfo().has_muteexpiration())
        to->set_muteexpiration(from.notificationinfo().muteexpiration());
}
