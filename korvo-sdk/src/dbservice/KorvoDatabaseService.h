#pragma once

#include "messaging/KorvoConvo.h"
#include "switchboard/KorvoSwitchboardTypes.h"

#include <QObject>
#include <QPointer>
#include <QReadWriteLock>
#include <QThread>

#include <atomic>

namespace KorvoCore {

class KorvoDatabaseServiceHost;
class KorvoDatabaseThread;
class KorvoRequestContext;

// The account's background database work: request contexts, expirations,
// read marks, corruption checks and the logout clean-ups run one at a time on
// the worker's thread "KorvoDatabaseThread". The service lives on the GUI
// thread and meets its worker only through queued signals.
class KorvoDatabaseService : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *registryName = "DatabaseService";

    // The host is not owned and must outlive the service; null: fallbacks
    // (see KorvoDatabaseServiceHost).
    explicit KorvoDatabaseService(KorvoDatabaseServiceHost *host = nullptr);
    ~KorvoDatabaseService() override;

    bool login();
    bool logout();
    // Hands a request context to the worker. Refused while the worker is not
    // logged in: deleted when deleteWhenDone, else completed with API status
    // -100.
    bool makeRequest(KorvoRequestContext *context, bool deleteWhenDone);
    bool markReadMsgs(KorvoConvo *convo, bool isLocal);
    // Any thread. Reports arriving while a check is queued or running join
    // that check, so a burst gives one check and one notice.
    void reportCorruption();
    void prepareAccountReset();
    // Makes the database layer's damage reports reach the service's
    // reportCorruption; null takes the reporter back. The runtime removes it
    // before the service is deleted.
    static void installCorruptionReporter(KorvoDatabaseService *service);
    // Connects the application clock's runConvoCleaner(qint64) to the
    // worker's expiration pass, queued.
    void connectAppClock(QObject *clockWorker);

    int state() const { return m_state.load(); }
    // The worker's login state (KorvoThreadState).
    int workerState() const;
    bool corruptionDetected() const { return m_corruptionDetected.load(); }
    QThread *workerThread() { return &m_thread; }

    // Used by the worker: the corruption check it is about to finish.
    void corruptionCheckDone() { m_corruptionPending = false; }
    void setState(int state) { m_state = state; }

signals:
    void signalLogin();
    void signalLogout();
    void signalState(KorvoCore::KorvoServiceState state);
    void signalMarkReadMsgs(QPointer<KorvoCore::KorvoConvo> convo, bool isLocal);
    void signalMakeRequest(KorvoCore::KorvoRequestContext *context);
    void signalDbCorruptionDetected();
    void signalDbCorruptionNotify();
    // Commands for the services above, emitted on the database thread.
    void signalFileTransferCommand(int command, const QString &name);
    void signalReportDeviceSync(const QString &vGroupID, qint64 viewTime, qint64 readTime, int totalUnread,
                                const QString &senderServerId, int ttl, const QString &label);

private:
    static void failLoggedOut(KorvoRequestContext *context);
    friend class KorvoDatabaseThread;

    QReadWriteLock m_lock{QReadWriteLock::Recursive};
    std::atomic<int> m_state{ServiceBuilding};
    QThread m_thread;
    KorvoDatabaseThread *m_worker = nullptr;
    std::atomic<bool> m_corruptionDetected{false};
    std::atomic<bool> m_corruptionPending{false};
};

} // namespace KorvoCore

Q_DECLARE_METATYPE(QPointer<KorvoCore::KorvoConvo>)
