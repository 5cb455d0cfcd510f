#include "keystorage/KorvoKeyStorageSetup.h"

#include "keystorage/KorvoKeyStorageManager.h"
#include "keystorage/KorvoKeychainErrorCounter.h"
#include "keystorage/KorvoLegacyKeyStorage.h"
#include "keystorage/KorvoQtKeychainKeyStorage.h"
#include "keystorage/KorvoThreadedKeyStorage.h"
#include "process/KorvoAppContext.h"

#include <QCoreApplication>
#include <QDebug>

QString KorvoKeyStorageSetup::defaultServiceName()
{
    return QCoreApplication::organizationName() + QLatin1Char('.') + QCoreApplication::applicationName();
}

KorvoKeyStorage *KorvoKeyStorageSetup::installStandard(const Options &options)
{
    if (KorvoKeyStorage *installed = KorvoKeyStorage::instance())
        return installed;

    const QString directory =
        options.dataDirectory.isEmpty() ? KorvoAppContext::dataDirectory() : options.dataDirectory;
    auto *files = new KorvoLegacyKeyStorage(directory); // owned by the instance installed below

    if (options.disableKeychain) {
        qWarning() << "[KeyStorage] WARNING: OS keychain disabled by --disablekeychain flag. Using "
                      "legacy file-based storage only.";
        KorvoKeyStorage::setInstance(files);
        return files;
    }

    const QString service = options.serviceName.isEmpty() ? defaultServiceName() : options.serviceName;
    auto *keychain = new KorvoThreadedKeyStorage(new KorvoQtKeychainKeyStorage(service),
                                                 options.keychainTimeoutMs);
    auto *manager = new KorvoKeyStorageManager(keychain, files); // owns both stores
    KorvoKeychainErrorCounter *counter = options.errorCounter;
    if (!counter && options.errorCountStore)
        counter = new KorvoKeychainErrorCounter(options.errorCountStore, {}, manager);
    manager->setErrorCounter(counter);
    KorvoKeyStorage::setInstance(manager);
    return manager;
}

bool KorvoKeyStorageSetup::emitHealthHeartbeatIfDue(KorvoKeychainErrorCounter *counter)
{
    auto *manager = qobject_cast<KorvoKeyStorageManager *>(KorvoKeyStorage::instance());
    if (!counter || !manager || !counter->isHeartbeatDue())
        return false;
    return counter->offerHeartbeat(manager->isPrimaryDegraded());
}
