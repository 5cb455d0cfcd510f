#include "runtime/KorvoRuntimeMessageServices.h"

#include "MessageBody.pb.h"
#include "messageservice/KorvoMessageResendMgr.h"
#include "messaging/KorvoMessage.h"
#include "messaging/KorvoUser.h"
#include "runtime/KorvoRuntime.h"
#include "session/KorvoSessionState.h"
#include "settings/KorvoSettings.h"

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

bool KorvoRuntimeMessageServices::hasResendManager() const
{
    return KorvoCore::KorvoRuntime::messageResendMgr() != nullptr;
}

bool KorvoRuntimeMessageServices::automaticResend() const
{
    KorvoSettings *settings = KorvoSettings::instance();
    return settings && KorvoSettings::autoMsgResendEnabled(settings);
}

bool KorvoRuntimeMessageServices::isScheduled(const KorvoCore::KorvoMessage *message) const
{
    KorvoCore::KorvoMessageResendMgr *resends = KorvoCore::KorvoRuntime::messageResendMgr();
    return resends && message && resends->isScheduled(const_cast<KorvoCore::KorvoMessage *>(message));
}

void KorvoRuntimeMessageServices::resendCompleted(KorvoCore::KorvoMessage *message) const
{
    if (KorvoCore::KorvoMessageResendMgr *resends = KorvoCore::KorvoRuntime::messageResendMgr())
        resends->completed(message);
}

void KorvoRuntimeMessageServices::schedule(KorvoCore::KorvoMessage *message, qint32 code) const
{
    if (KorvoCore::KorvoMessageResendMgr *resends = KorvoCore::KorvoRuntime::messageResendMgr())
        resends->schedule(message, code);
}

void KorvoRuntimeMessageServices::reschedule(KorvoCore::KorvoMessage *message, qint32 code) const
{
    if (KorvoCore::KorvoMessageResendMgr *resends = KorvoCore::KorvoRuntime::messageResendMgr())
        resends->reschedule(message, code);
}

void KorvoRuntimeMessageServices::unschedule(KorvoCore::KorvoMessage *message, bool notify) const
{
    if (KorvoCore::KorvoMessageResendMgr *resends = KorvoCore::KorvoRuntime::messageResendMgr())
        resends->unschedule(message, notify);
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
