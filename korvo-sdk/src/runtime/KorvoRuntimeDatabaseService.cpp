#include "runtime/KorvoRuntimeDatabaseService.h"

#include "dbservice/KorvoDatabaseContextHost.h"
#include "dbservice/KorvoDatabaseService.h"
#include "dbservice/KorvoDatabaseServiceHost.h"
#include "environment/EnvironmentMgr.h"
#include "process/KorvoAppContext.h"
#include "process/KorvoBuildInfo.h"
#include "process/KorvoStartValues.h"
#include "runtime/KorvoAppClock.h"
#include "runtime/KorvoAppClockWorker.h"
#include "runtime/KorvoRuntime.h"
#include "runtime/KorvoStartOptions.h"
#include "session/KorvoSessionState.h"
#include "userrequests/KorvoUserValidationBase.h"

#include <QDateTime>

using KorvoCore::KorvoDatabaseService;

namespace {
// The runtime's one instance while it lives, for the runtime's forwarding.
KorvoRuntimeDatabaseService *g_current = nullptr;
} // namespace

class KorvoRuntimeDatabaseService::ServiceHost : public KorvoCore::KorvoDatabaseServiceHost
{
public:
    explicit ServiceHost(std::weak_ptr<EnvironmentMgr> environment)
        : m_environment(std::move(environment))
    {
    }
    bool cleanAttachmentsEnabled() const override
    {
        const std::shared_ptr<EnvironmentMgr> environment = m_environment.lock();
        return environment && environment->enableCleanAttachments();
    }
    QString attachmentsDirectory() const override { return KorvoAppContext::attachmentsDir().path(); }
    int runtimeMode() const override { return KorvoStartValues::runtimeMode(); }
    qint64 currentTimeMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
    const KorvoCore::KorvoUserSession *userSessionFor(KorvoCore::KorvoSession *) const override
    {
        return KorvoCore::KorvoUserValidationBase::userSession();
    }

private:
    std::weak_ptr<EnvironmentMgr> m_environment;
};

class KorvoRuntimeDatabaseService::ContextHost : public KorvoCore::KorvoDatabaseContextHost
{
public:
    // Users and conversations the load reads keep this session for good:
    // without it a restart's stored users could decrypt nothing (their ids,
    // keys and the backlog from them).
    const KorvoCore::KorvoUserSession *userSession(KorvoCore::KorvoSession *) const override
    {
        return KorvoCore::KorvoUserValidationBase::userSession();
    }
    qint64 clockSeconds() const override { return KorvoAppClock::currentTimeOrNone(); }
    bool integrationClient() const override
    {
        return KorvoStartValues::editionFlags() & KorvoStartValues::FlagIntegrationClient;
    }
    QString dumpConvoId() const override
    {
        const KorvoStartOptions &options = KorvoStartOptions::current();
        return options.convoDump ? options.convoDumpId : QString();
    }
    int userCapacityTestCount() const override
    {
        const KorvoStartOptions &options = KorvoStartOptions::current();
        return options.capacityTest ? options.capacityUsers : 0;
    }
    quint32 clientVersionNumber() const override { return quint32(KorvoBuildInfo::versionNumber()); }
    void storeDatabaseLoadTime(qint64 ms) const override { KorvoCore::KorvoRuntime::setDatabaseLoadTime(ms); }
};

KorvoRuntimeDatabaseService::KorvoRuntimeDatabaseService(std::weak_ptr<EnvironmentMgr> environment)
    : m_serviceHost(std::make_unique<ServiceHost>(std::move(environment)))
    , m_contextHost(std::make_unique<ContextHost>())
    , m_service(std::make_unique<KorvoDatabaseService>(m_serviceHost.get()))
{
    g_current = this;
    KorvoCore::KorvoDatabaseContextHost::setInstalled(m_contextHost.get());
    KorvoDatabaseService::installCorruptionReporter(m_service.get());
    // Commands of the database thread, carried out there (both are queued
    // onward by the services they reach).
    QObject::connect(m_service.get(), &KorvoDatabaseService::signalFileTransferCommand, m_service.get(),
                     [](int command, const QString &name) { KorvoCore::KorvoRuntime::fileTransferCommand(command, name); },
                     Qt::DirectConnection);
    QObject::connect(m_service.get(), &KorvoDatabaseService::signalReportDeviceSync, m_service.get(),
                     [](const QString &vGroupID, qint64 viewTime, qint64 readTime, int totalUnread,
                        const QString &sender, int ttl, const QString &) {
                         KorvoCore::KorvoRuntime::switchboardReportDeviceSync(KorvoCore::KorvoSessionState::activeSession(),
                                                                   vGroupID, viewTime, readTime, totalUnread,
                                                                   sender, ttl, 0);
                     },
                     Qt::DirectConnection);
}

KorvoRuntimeDatabaseService::~KorvoRuntimeDatabaseService()
{
    KorvoDatabaseService::installCorruptionReporter(nullptr);
    KorvoCore::KorvoDatabaseContextHost::setInstalled(nullptr);
    if (g_current == this)
        g_current = nullptr;
    m_service.reset();
}

KorvoRuntimeDatabaseService *KorvoRuntimeDatabaseService::current()
{
    return g_current;
}

KorvoDatabaseService *KorvoRuntimeDatabaseService::service() const
{
    return m_service.get();
}

void KorvoRuntimeDatabaseService::connectAppClock(KorvoAppClockWorker *worker) const
{
    if (worker)
        m_service->connectAppClock(worker);
}

// --- The runtime's forwarding to the database service -----------------------
namespace KorvoCore {

KorvoDatabaseService *KorvoRuntime::databaseService()
{
    return g_current ? g_current->service() : nullptr;
}

bool KorvoRuntime::databaseServiceLogin()
{
    KorvoDatabaseService *service = databaseService();
    return service && service->login();
}

bool KorvoRuntime::databaseServiceLogout()
{
    KorvoDatabaseService *service = databaseService();
    return service && service->logout();
}

bool KorvoRuntime::databaseRequest(KorvoRequestContext *context, bool flag)
{
    KorvoDatabaseService *service = databaseService();
    return service && service->makeRequest(context, flag);
}

bool KorvoRuntime::markMessagesRead(KorvoConvo *convo, bool isLocal)
{
    KorvoDatabaseService *service = databaseService();
    return service && service->markReadMsgs(convo, isLocal);
}

} // namespace KorvoCore
