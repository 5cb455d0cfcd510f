#include "runtime/KorvoRuntimeSendEnvironment.h"

#include "environment/EnvironmentMgr.h"
#include "messageservice/KorvoMessageResendMgr.h"
#include "messageservice/KorvoMessageService.h"
#include "messaging/KorvoUser.h"
#include "runtime/KorvoAppClock.h"
#include "runtime/KorvoRuntime.h"
#include "settings/KorvoSettings.h"

#include <QDebug>

namespace KorvoCore {

KorvoRuntimeSendEnvironment::KorvoRuntimeSendEnvironment(const EnvironmentMgr *environment,
                                                         const KorvoMessageService *service)
    : m_environment(environment)
    , m_service(service)
{
}

qint64 KorvoRuntimeSendEnvironment::maxTtl() const
{
    return m_environment ? m_environment->maxMessageTTL() : 0;
}

qint64 KorvoRuntimeSendEnvironment::maxBor() const
{
    return m_environment ? m_environment->maxMessageBOR() : 0;
}

bool KorvoRuntimeSendEnvironment::plainMessengerClient() const
{
    return !KorvoRuntime::isNonMessengerClient();
}

KorvoUser *KorvoRuntimeSendEnvironment::complianceBot() const
{
    return KorvoUser::dataRetentionBot();
}

void KorvoRuntimeSendEnvironment::requestMlsUpgrade(KorvoConvo *) const
{
    qDebug().noquote() << "MLS SERVICE: no MLS handler, conversation upgrade not requested.";
}

bool KorvoRuntimeSendEnvironment::autoResendEnabled() const
{
    KorvoSettings *settings = KorvoSettings::instance();
    return settings && KorvoSettings::autoMsgResendEnabled(settings);
}

bool KorvoRuntimeSendEnvironment::resendManagerExists() const
{
    return m_service && m_service->resendMgr();
}

bool KorvoRuntimeSendEnvironment::resendScheduleEmpty() const
{
    KorvoMessageResendMgr *manager = m_service ? m_service->resendMgr() : nullptr;
    return !manager || manager->isEmpty();
}

void KorvoRuntimeSendEnvironment::clearOldestResendInProgress() const
{
    if (KorvoMessageResendMgr *manager = m_service ? m_service->resendMgr() : nullptr)
        manager->releaseHead();
}

void KorvoRuntimeSendEnvironment::resendRefused(KorvoMessage *message) const
{
    if (KorvoMessageResendMgr *manager = m_service ? m_service->resendMgr() : nullptr)
        manager->resendRefused(message);
}

KorvoUser *KorvoRuntimeSendEnvironment::userByName(const QString &name) const
{
    return name.isEmpty() ? nullptr : KorvoUser::cachedUserForUserId(name);
}

qint64 KorvoRuntimeSendEnvironment::appClockSeconds() const
{
    return KorvoAppClock::currentTimeOrNone();
}

} // namespace KorvoCore
