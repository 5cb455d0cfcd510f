#pragma once

#include <QString>

class KeychainErrorCountStore;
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
        // Without an errorCounter, the manager gets a counter of its own over
        // this store (not owned; it must outlive the key storage). Neither:
        // keychain errors are not counted.
        KeychainErrorCountStore *errorCountStore = nullptr;
        QString serviceName;       // empty: defaultServiceName()
        int keychainTimeoutMs = 10000;
    };

    // Installs the standard store unless one is installed; returns the instance.
    static KorvoKeyStorage *installStandard(const Options &options);

    // Organisation name, ".", application name.
    static QString defaultServiceName();

    // Offers the daily key-storage health heartbeat (the counter's
    // deviceHealthHeartbeat signal) when it is due and the installed store is
    // the manager; true when a receiver queued it.
    static bool emitHealthHeartbeatIfDue(KorvoKeychainErrorCounter *counter);
};
