#pragma once

#include "messaging/KorvoConvoBackupResult.h"
#include "transport/KorvoRequestContext.h"

#include <memory>

class DeviceBackup;

namespace KorvoCore {

class KorvoDatabaseContextHost;
class KorvoUserSession;

// The load of the account's data after login (users, conversations and
// their message caches), or the restore of a device backup received from
// another device. Never sent over the network.
class KorvoDatabaseLoadContext : public KorvoRequestContext
{
    Q_OBJECT

public:
    static constexpr int type = 41;

    // backup: null at an ordinary login (copied). stats: the record a
    // restore fills; not owned, null: one of the context's own.
    KorvoDatabaseLoadContext(KorvoSession *session, const DeviceBackup *backup, KorvoConvoBackupResult *stats,
                             bool onDemandCaching, bool dump);
    ~KorvoDatabaseLoadContext() override;

    KorvoHttpRequest *createRequest() override { return nullptr; }
    bool processResponse() override { return false; }
    bool handleNetworkError(bool noRetry) override;
    bool runLocalTask() override;

    KorvoConvoBackupResult &stats() { return *m_stats; }
    bool onDemandCaching() const { return m_onDemandCaching; }

signals:
    void signalRequestCompleted(KorvoCore::KorvoDatabaseLoadContext *context);

private:
    bool restore(const KorvoDatabaseContextHost &host, const KorvoUserSession *userSession);
    void load(const KorvoDatabaseContextHost &host, const KorvoUserSession *userSession);
    void finish(const KorvoDatabaseContextHost &host, const KorvoUserSession *userSession);
    bool fail(const QString &text);

    std::unique_ptr<DeviceBackup> m_backup;
    KorvoConvoBackupResult m_ownStats;
    KorvoConvoBackupResult *m_stats;
    bool m_onDemandCaching;
    bool m_dump;
};

} // namespace KorvoCore
