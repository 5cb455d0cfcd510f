#include "runtime/KorvoRuntimeMessageServices.h"

#include "MessageBody.pb.h"
#include "messaging/KorvoMessage.h"
#include "messaging/KorvoUser.h"
#include "session/KorvoSessionState.h"

QString KorvoRuntimeMessageServices::keyVerificationText(const MessageBody &, const QString &, const QString &,
                                                         bool) const
{
    return QString();
}

QString KorvoRuntimeMessageServices::controlText(const MessageBody &, const QString &, KorvoDBObject *) const
{
    return QString();
}

QString KorvoRuntimeMessageServices::callText(const MessageBody &, KorvoDBObject *, KorvoDBObject *) const
{
    return QString();
}

QList<KorvoDBObject *> KorvoRuntimeMessageServices::roomMemberAliases(const MessageBody &body,
                                                                      QStringList *missing) const
{
    QList<KorvoDBObject *> users;
    for (const auto &target : body.targetusersv2()) {
        const QString hash = QString::fromStdString(target.userid());
        if (hash.isEmpty())
            continue;
        if (KorvoCore::KorvoUser *user = KorvoCore::KorvoUser::cachedUserForServerIdHash(hash))
            users << user;
        else if (missing)
            missing->append(hash);
    }
    return users;
}

QString KorvoRuntimeMessageServices::ownAppId() const
{
    return KorvoCore::KorvoSessionState::activeAppId();
}

void KorvoRuntimeMessageServices::install()
{
    KorvoCore::KorvoMessage::setServices(this);
}

void KorvoRuntimeMessageServices::uninstall()
{
    KorvoCore::KorvoMessage::setServices(nullptr);
}
