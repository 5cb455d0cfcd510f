#pragma once

#include "koa/KoaDrsConfig.h"
#include "koa/KoaRegistrationRecord.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>

class QSettings;

namespace KorvoCore {

class KoaRegistrationHost;
class UvoServiceRequestContext;

// Fetches the registration records of the proxied network from the cloud
// object store: either reads a pre-registration object (bootstrap method 0)
// or writes a request object and polls for its results object. Keeps a
// primary and a secondary record in the server-list store so that a later
// start needs no request. One service object serves one attempt and ends it
// with one signalRequestCompleted; the records, identifiers, force mark and
// configuration are process-wide.
class KOAVendorRegistrationService : public QObject
{
    Q_OBJECT
public:
    // Waits and bounds of one attempt. The defaults are the product's; tests
    // shorten the waits.
    struct Limits
    {
        int retryDelayMinMs = 3000;
        int retryDelayMaxMs = 6000;
        // A request object that gets no HTTP answer is sent again at most
        // this many times.
        int maxPutRepeats = 5;
        // Polls that get no HTTP answer; answered failures have their own count.
        int maxUnansweredPolls = 10;
        // A results object larger than this is refused unread.
        int maxResultBytes = 64 * 1024;
    };

    static constexpr int requestType = 95;
    static constexpr int pollRetries = 4;
    static constexpr qint64 defaultMaxUsageSeconds = 7776000; // 90 days

    explicit KOAVendorRegistrationService(KoaRegistrationHost *host, QObject *parent = nullptr);
    ~KOAVendorRegistrationService() override;

    // Takes the bucket, region, credentials and object names; false (and
    // nothing changed) when a required key is missing.
    bool extractConfig(const QJsonObject &document);
    // Bootstrap method 0: reads `objectName` (the configured one when empty).
    void getRegistrationInfo(const QString &objectName = QString());
    // Other bootstrap methods: writes a request object and polls its results.
    void refreshRegistration(bool force, bool primary);

    void saveKOAProxySettings(bool primary);
    void createRegistrationId(bool primary);
    bool result() const { return m_result; }

    // Empties the vendor folder of the data directory.
    static void clearVendorFiles();
    // The mark that asks the next tunnel start to register again.
    static void setForceReRegister(bool force);
    static bool forceReRegister();
    static int bootstrapMethod();

    // The object keys of a slot under the current configuration.
    static QString requestObjectKey(bool primary);
    static QString resultsObjectKey(bool primary);
    static KoaRegistrationRecord record(bool primary);
    static QString registrationId(bool primary);

    static Limits limits();
    static void setLimits(const Limits &limits);
    // Forgets the process-wide records, identifiers, mark and configuration
    // (a new process, as far as this service knows).
    static void resetSharedState();

signals:
    void signalRequestCompleted(KorvoCore::KOAVendorRegistrationService *context);

private:
    enum class Step { Get, Put, Poll };

    void startPolling(const QString &resultsKey, bool primary, bool allowForce);
    bool extractResults(const QJsonDocument &document, bool primary);
    void getDone(UvoServiceRequestContext *context);
    void putDone(UvoServiceRequestContext *context, bool force, bool primary);
    void pollDone(UvoServiceRequestContext *context, const QString &resultsKey, bool primary, bool allowForce);
    bool send(const QString &method, const QString &key, const QByteArray &body, Step step,
              std::function<void(UvoServiceRequestContext *)> done);
    QByteArray requestObject(bool force) const;
    bool promoteSecondary();
    bool replyTooLarge(const UvoServiceRequestContext *context, const char *what) const;
    void logFailure(const char *what, const UvoServiceRequestContext *context) const;
    void complete(bool result);
    void after(std::function<void()> step);
    QSettings *store() const;
    QString envRegions() const;

    KoaRegistrationHost *m_host = nullptr;
    bool m_result = false;
    int m_putRepeats = 0;
    int m_unansweredPolls = 0;
};

} // namespace KorvoCore
