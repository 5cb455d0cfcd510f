#pragma once

#include <QHash>
#include <QMap>
#include <QObject>
#include <QReadWriteLock>
#include <QSet>
#include <QString>

namespace KorvoCore {

class KorvoConvo;
class KorvoMessage;
class KorvoResendHost;

// Resends outgoing texts and files that failed for a network reason, one at
// a time and oldest first, while they are younger than the maximum age. The
// schedule is keyed by the message's time in microseconds; ties within one
// microsecond are broken by the message's row id, so no message is refused
// for sharing its time with another. Lives on the send thread; its watchdog
// ticks arrive there. The schedule and the conversation table are guarded by
// one recursive read-write lock, so send results may reach it from any
// thread.
class KorvoMessageResendMgr : public QObject
{
    Q_OBJECT

public:
    // Schedule order: time in microseconds, then the row id.
    using Key = QPair<quint64, qint64>;

    // The host is not owned (null: automatic resend counts as off).
    explicit KorvoMessageResendMgr(KorvoResendHost *host = nullptr);
    ~KorvoMessageResendMgr() override;

    void setHost(KorvoResendHost *host);

    void schedule(KorvoMessage *message, int code);
    void reschedule(KorvoMessage *message, int code);
    void completed(KorvoMessage *message);
    bool unschedule(KorvoMessage *message, bool notify);
    void removeConvo(KorvoConvo *convo);
    bool isScheduled(KorvoMessage *message) const;
    static bool isResendableType(const KorvoMessage *message);
    void startup(bool notify);
    void shutdown(bool notify);
    void clearAll(bool notify);
    void releaseHead();
    QString statusReport() const;
    void updateConvoCount(KorvoMessage *message, int operation);

    bool isEmpty() const;
    int scheduledCount() const;
    bool isInProgress(KorvoMessage *message) const;

    // "%lld.%06lld" of a time in microseconds.
    static QString formatTime(quint64 microseconds);
    // Original timestamp when set, else seconds x 1000000 + microseconds.
    static quint64 resendKeyTime(const KorvoMessage *message);

public slots:
    void onWatchdog();

signals:
    // The watchdog interval the manager wants, in ms (0 stops it).
    void watchdogIntervalRequested(int interval);

private:
    bool autoResendEnabled() const;
    static Key keyOf(const KorvoMessage *message, quint64 time);
    // The schedule entry of the message, found by its resend key; end() when
    // absent.
    QMap<Key, KorvoMessage *>::iterator findEntry(const KorvoMessage *message);
    void setInProgress(KorvoMessage *message, bool value);
    void markFailed(KorvoMessage *message);
    void markWaiting(KorvoMessage *message);
    void ageOut(qint64 bound);
    int scheduleStored(qint64 bound, bool notify);

    mutable QReadWriteLock m_lock{QReadWriteLock::Recursive};
    QMap<Key, KorvoMessage *> m_schedule;       // not owned
    QHash<KorvoConvo *, qint32> m_convos;       // not owned
    QSet<KorvoMessage *> m_inProgress;          // resend-in-progress marks
    KorvoResendHost *m_host = nullptr;          // not owned
};

} // namespace KorvoCore
