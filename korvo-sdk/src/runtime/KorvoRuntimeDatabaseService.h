#pragma once

#include <QtGlobal>

#include <memory>

class EnvironmentMgr;
class KorvoAppClockWorker;
namespace KorvoCore {
class KorvoDatabaseService;
}

// The runtime's side of the database service: creates the service, answers
// its questions and those of its request contexts (the network policy's
// attachment switch, the data directory, the clock, the start options),
// hands the database layer's damage reports to it and forwards its commands
// (read-sync reports, attachment removals). Deleting it takes everything
// back and stops the service's thread.
class KorvoRuntimeDatabaseService
{
public:
    explicit KorvoRuntimeDatabaseService(std::weak_ptr<EnvironmentMgr> environment);
    ~KorvoRuntimeDatabaseService();
    KorvoRuntimeDatabaseService(const KorvoRuntimeDatabaseService &) = delete;
    KorvoRuntimeDatabaseService &operator=(const KorvoRuntimeDatabaseService &) = delete;

    // The runtime's instance, null before start and after shut-down.
    static KorvoRuntimeDatabaseService *current();
    KorvoCore::KorvoDatabaseService *service() const;
    // The clock's cleaner to the service's expiration pass.
    void connectAppClock(KorvoAppClockWorker *worker) const;

private:
    class ServiceHost;
    class ContextHost;
    std::unique_ptr<ServiceHost> m_serviceHost;
    std::unique_ptr<ContextHost> m_contextHost;
    std::unique_ptr<KorvoCore::KorvoDatabaseService> m_service;
};
