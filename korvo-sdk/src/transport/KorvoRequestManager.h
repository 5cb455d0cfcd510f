#pragma once

#include <QList>
#include <QMultiHash>
#include <QObject>

namespace KorvoCore {

class KorvoRequestContext;
class KorvoRequestExecutor;

// Caps how many of the per-user burst requests (user status, profile get,
// validation update and the sends built on it) run at once on one executor;
// the rest wait in a first-in, first-out queue. Lives on its owner's thread.
class KorvoRequestManager : public QObject
{
    Q_OBJECT

public:
    static constexpr int defaultRequestsPerNam = 6;

    KorvoRequestManager(QObject *owner, KorvoRequestExecutor *executor, int configuredNam,
                        int maxRequestsPerNam);
    ~KorvoRequestManager() override;

    // True when the context was queued: the caller does nothing more now.
    bool addRequest(KorvoRequestContext *context);
    // Fails every queued request with -100 and the abort text (message
    // sends too: a dropped send would neither send nor show as failed).
    void abortPendingRequests();

    int pendingRequests() const { return m_pendingRequests; }
    int queuedRequests() const { return int(m_requestQueue.size()); }
    int maxConcurrentRequests() const { return m_maxConcurrentRequest; }

    static QString abortText();

public slots:
    void slotProcessRequestCompletion();

private:
    KorvoRequestExecutor *m_executor = nullptr;
    int m_configuredNam = 0;
    int m_maxRequestsPerNam = 0;
    int m_maxConcurrentRequest = 0;
    int m_pendingRequests = 0;
    QList<KorvoRequestContext *> m_requestQueue;
    // The completion connections of each counted start, by context (used as
    // a key only). An abort cuts them, so requests that were in flight do
    // not lower the fresh count when they end later.
    QMultiHash<const QObject *, QList<QMetaObject::Connection>> m_counted;
};

} // namespace KorvoCore
