#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>


namespace KorvoCore {

class KorvoKeyUploader;
class KorvoRotateKeyBatch;
class KorvoSession;

// Keeps the device's supply of message key pairs on the server: works out
// how many new key pairs are needed and, on its own thread
// ("KorvoKeyPairFactory"), has a batch made, stored and uploaded. Also
// replaces the fallback key pair once one has been used. One per signed-in
// session: started when the server's time arrives, shut down by the close.
class KorvoKeyPairFactory : public QObject
{
    Q_OBJECT

public:
    // While a batch is in flight for less than this, new requests are dropped.
    static constexpr std::chrono::milliseconds pendingDeadline{15000};
    static constexpr int defaultPoolSize = 20;
    static constexpr int defaultMaxKeysPerRequest = 100;

    ~KorvoKeyPairFactory() override;

    static void start(KorvoSession *session);
    static void shutdown();
    static KorvoKeyPairFactory *instance();

    // The uploader of every batch (not owned; null: batches fail at once).
    static void setUploader(KorvoKeyUploader *uploader);

    // Decides how many keys to request and emits acceptkeyrequests; returns
    // the number decided before the cap (0 when nothing is requested).
    static int requestKeys(int number, bool checkUnused);

    static int poolSize();
    static int maxKeysPerRequest();
    static std::atomic<bool> fallbackRotationInFlight;


signals:
    void acceptkeyrequests(int number, bool fallback);

public slots:
    void makerequest(int number, bool fallback);

private:
    explicit KorvoKeyPairFactory(KorvoSession *session);
    void onBatchCompleted(KorvoRotateKeyBatch *batch);
    static void expireFailedBatch(const KorvoRotateKeyBatch *batch);

    std::unique_ptr<QThread> m_thread;
    KorvoSession *m_session = nullptr;
    QDeadlineTimer m_pending{0};
};

} // namespace KorvoCore
