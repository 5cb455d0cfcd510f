#include "runtime/KorvoRuntimeWiring.h"

#include "database/KorvoDBAdapter.h"
#include "database/KorvoDBMigration.h"
#include "environment/EnvironmentMgr.h"
#include "runtime/KorvoAppClockWorker.h"
#include "runtime/KorvoDatabaseServiceStandIn.h"

#include <QString>

void KorvoRuntimeWiring::wireEnvironment(EnvironmentMgr *environment, EnvironmentClock *clock,
                                         EnvironmentRuntime *facts)
{
    if (!environment)
        return;
    environment->setClock(clock);
    environment->setRuntime(facts);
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
    // Re-applying the account's stored policy needs the session's account,
    // which the session layer brings; until then that step is skipped.
    KorvoDBAdapter::setOpenSteps(std::move(steps));
}

void KorvoRuntimeWiring::wireAppClock(KorvoAppClockWorker *worker, KorvoDatabaseServiceStandIn *database,
                                      EnvironmentMgr *environment)
{
    if (!worker)
        return;
    if (database) {
        QObject::connect(worker, &KorvoAppClockWorker::runConvoCleaner, database,
                         &KorvoDatabaseServiceStandIn::runConvoCleaner, Qt::QueuedConnection);
    }
    if (environment) {
        QObject::connect(worker, &KorvoAppClockWorker::runConvoCleaner, environment,
                         [environment](qint64) { environment->checkSessionExpiry(); },
                         Qt::QueuedConnection);
    }
}
