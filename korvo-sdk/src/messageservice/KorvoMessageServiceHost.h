#pragma once

#include <QtGlobal>

namespace KorvoCore {

class KorvoRequestContext;

// What the message service asks of the runtime above it. With none handed in
// the service runs on its own: desktop mode 1, the readiness test on, the MLS
// service off (there is no MLS handler), the switchboard logged out, and the
// task service's login and backup holds left alone.
class KorvoMessageServiceHost
{
public:
    virtual ~KorvoMessageServiceHost() = default;

    // 0 with the in-process mock server, 1 the desktop client, 2 another mode.
    virtual int runtimeMode() const { return 1; }
    // Client flag 0x01: the commit worker does not test the service's readiness.
    virtual bool skipReadinessTest() const { return false; }
    // The environment's MLS service setting: 0 on, 1 off (soft), 2 off (hard).
    virtual int mlsServiceSetting() const { return 1; }
    // The runtime option that stores control types normally kept out of the
    // database (4005, 4011, 4012, 4014, 4017, 9000, 9100).
    virtual bool storeControlTypes() const { return false; }
    virtual bool switchboardLoggedIn() const { return false; }
    virtual void taskServiceLogin() {}
    virtual void setConvoBackupHeld(bool) {}
    virtual void setContactBackupHeld(bool) {}
    // After the log-on download: a contact backup when the signed-in
    // account needs one (never asked in runtime mode 2).
    virtual void submitContactBackupIfNeeded() {}
    // Hands a request to the task service without auto-delete; false when
    // it could not be handed on (the caller keeps it).
    virtual bool submitRequest(KorvoRequestContext *) { return false; }
    // Whether performance timers run (every environment except production);
    // off, a sync end reports 0 ms and a rate of -1.
    virtual bool profiling() const { return false; }
    // A batch of read positions from the user's other devices was applied:
    // the size of the device-sync message that carried them, the number of
    // reports, those whose conversation is not here, and the time it took.
    virtual void readSyncApplied(quint64, int, int, qint64) {}
};

} // namespace KorvoCore
