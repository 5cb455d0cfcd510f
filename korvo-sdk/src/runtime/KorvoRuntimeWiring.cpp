#include "runtime/KorvoRuntimeWiring.h"

#include "database/KorvoDBAdapter.h"
#include "database/KorvoDBMigration.h"
#include "environment/EnvironmentMgr.h"
#include "runtime/KorvoAppClockWorker.h"
#include "runtime/KorvoRuntime.h"
#include "environment/EnvironmentAccount.h"
#include "settings/KorvoClientSettings.h"
#include "settings/KorvoSettings.h"
#include "transport/KorvoRequestContext.h"
#include "transport/KorvoServerAPI.h"
#include "transport/KorvoServerEndpoints.h"
#include "transport/KorvoTaskService.h"

#include <QPointer>
#include <QString>
#include <QThread>

void KorvoRuntimeWiring::wireEnvironment(EnvironmentMgr *environment, EnvironmentClock *clock,
                                         EnvironmentRuntime *facts)
{
    if (!environment)
        return;
    environment->setClock(clock);
    environment->setRuntime(facts);
}

void KorvoRuntimeWiring::wireTransport(EnvironmentMgr *environment, EnvironmentTransport *answers)
{
    using KorvoCore::KorvoServerEndpoints;
    KorvoCore::KorvoRequestContext::setEnvironment(environment);
    KorvoServerEndpoints::setEnvironment(environment);
    if (!environment)
        return;
    environment->setTransport(answers);
    QObject::connect(environment, &EnvironmentMgr::signalSetConfiguredBaseUrl, environment,
                     [](const QString &url) { KorvoServerEndpoints::setServerBaseUrl(url, false); });
    QObject::connect(environment, &EnvironmentMgr::signalSetDefaultBaseUrl, environment,
                     [](const QString &url) {
                         KorvoServerEndpoints::setServerBaseUrls(url, QString());
                     });
    QObject::connect(environment, &EnvironmentMgr::signalSetServerKeys, environment,
                     [](const QStringList &keys) { KorvoCore::KorvoServerAPI::setServerKeys(keys); });
}

void KorvoRuntimeWiring::wireTaskService(EnvironmentMgr *environment,
                                         KorvoCore::KorvoTaskService *service)
{
    using KorvoCore::KorvoTaskService;
    if (!environment || !service)
        return;
    // Ends with either object.
    QObject::connect(environment, &EnvironmentMgr::signalNetworkResetRequested, service,
                     &KorvoTaskService::requestNetworkReset, Qt::UniqueConnection);
}

void KorvoRuntimeWiring::configureDatabase(bool encrypted, bool production, bool integrationClient,
                                           const QString &dataDirectory)
{
    KorvoDBAdapter::setEncrypted(encrypted);
    KorvoDBAdapter::setLogRedaction(production);
    KorvoDBAdapter::setIntegrationClient(integrationClient);
    KorvoDBAdapter::setDataDirectory(dataDirectory);
    KorvoDBAdapter::OpenSteps steps;
    KorvoDBMigration::addOpenSteps(steps, integrationClient, production);
    // The session's account is the one the environment manager was given.
    steps.reapplyPolicy = [](KorvoCore::KorvoSession *session) {
        if (session)
            reapplyStoredPolicy(KorvoCore::KorvoRuntime::environmentMgr().get());
    };
    KorvoDBAdapter::setOpenSteps(std::move(steps));
}

void KorvoRuntimeWiring::reapplyStoredPolicy(EnvironmentMgr *environment)
{
    if (!environment)
        return;
    if (QThread::currentThread() != environment->thread()) {
        QPointer<EnvironmentMgr> target(environment);
        QMetaObject::invokeMethod(
            environment, [target] { reapplyStoredPolicy(target.data()); }, Qt::QueuedConnection);
        return;
    }
    if (EnvironmentAccount *account = environment->session())
        environment->applyUserSettingsText(account->envJson(), false);
}

void KorvoRuntimeWiring::wireSettings(KorvoSettings *main, KorvoClientSettings *preferences,
                                      const SettingsAnswers &answers, EnvironmentMgr *environment)
{
    if (main) {
        main->setNetworkPolicy(answers.policy);
        main->setSessionCodec(answers.codec);
        main->setRuntime(answers.runtime);
    }
    if (!preferences)
        return;
    preferences->setNetworkPolicy(answers.policy);
    preferences->setSessionCodec(answers.codec);
    preferences->setRuntime(answers.runtime);
    if (!environment)
        return;
    QObject::connect(preferences, &KorvoClientSettings::signalPolicyCleanAttachmentsRequested, environment,
                     &EnvironmentMgr::setEnableCleanAttachments, Qt::UniqueConnection);
    environment->setEnableCleanAttachments(preferences->policyCleanAttachments());
    QObject::connect(preferences, &KorvoClientSettings::signalSetEnabled2FARequested, environment,
                     [environment](bool enabled) { environment->setEnabled2FA(enabled, true); });
    QObject::connect(preferences, &KorvoClientSettings::signalSetActive2FARequested, environment,
                     [environment](bool active) { environment->setActive2FA(active, true); });
}

void KorvoRuntimeWiring::unwireSettings(KorvoSettings *main, KorvoClientSettings *preferences)
{
    wireSettings(main, preferences, SettingsAnswers(), nullptr);
}

void KorvoRuntimeWiring::wireAppClock(KorvoAppClockWorker *worker, EnvironmentMgr *environment)
{
    if (!worker)
        return;
    if (environment) {
        QObject::connect(worker, &KorvoAppClockWorker::runConvoCleaner, environment,
                         [environment](qint64) { environment->checkSessionExpiry(); },
                         Qt::QueuedConnection);
    }
}
