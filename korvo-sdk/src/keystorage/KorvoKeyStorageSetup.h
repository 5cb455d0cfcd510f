#pragma once

#include <QString>

class KorvoKeyStorage;
class KorvoKeychainErrorCounter;

// Builds the standard key storage at start-up: the file store alone when the
// keychain is disabled, otherwise the manager over the keychain (on its worker
// thread) and the file store. The runtime owns the calls; the instance is
// cleared with KorvoKeyStorage::setInstance(nullptr) at shut-down.
class KorvoKeyStorageSetup
{
public:
    struct Options
    {
        QString dataDirectory;     // empty: the application's data directory
        bool disableKeychain = false;
        KorvoKeychainErrorCounter *errorCounter = nullptr; // not owned
        QString serviceName;       // empty: defaultServiceName()
        int keychainTimeoutMs = 10000;
    };

    // Installs the standard store unless one is installed; returns the instance.
    static KorvoKeyStorage *installStandard(const Options &options);

    // Organisation name, ".", application name.
    static QString defaultServiceName();

    // Queues the daily key-storage health heartbeat when it is due and the
    // installed store is the manager; true when one was queued.
    static bool emitHealthHeartbeatIfDue(KorvoKeychainErrorCounter *counter);
};
