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
// microsecond are broken by the order of scheduling, so no message is
// refused for sharing its time with another. Lives on the send thread; its watchdog
// ticks arrive there. The schedule and the conversation table are guarded by
// one recursive read-write lock, so send results may reach it from any
// thread.
class KorvoMessageResendMgr : public QObject
{
    Q_OBJECT

public:
    // Schedule order: time in microseconds, then the order of scheduling,
    // so two messages of one microsecond both keep their place.
    using Key = QPair<quint64, quint64>;

    // The host is not owned (null: automatic resend counts as off).
    explicit KorvoMessageResendMgr(KorvoResendHost *host = nullptr);
    ~KorvoMessageResendMgr() override;

    void setHost(KorvoResendHost *host);

    void schedule(KorvoMessage *message, int code);
    void reschedule(KorvoMessage *message, int code);
    void completed(KorvoMessage *message);
    bool unschedule(KorvoMessage *message, bool notify);
    // A resend failed for a reason a resend cannot mend: it leaves the
    // schedule so the messages after it are not held up.
    void resendRefused(KorvoMessage *message);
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

    // Stored outgoing messages flagged for resend, newest first, as
    // (tMsgID, vGroupID): older than the bound, or at or after it.
    static QList<QPair<QString, QString>> storedFailedRows(qint64 bound, bool olderThan);

    // "%lld.%06lld" of a time in microseconds.
    static QString formatTime(quint64 microseconds);
    // Original timestamp when set, else seconds x 1000000 + microseconds.
    static quint64 resendKeyTime(const KorvoMessage *message);

public slots:
    void onWatchdog();
    // The automatic-resend preference was switched: on reloads the schedule
    // from the stored messages, off empties it and stops the watchdog.
    void resendManagerControl(bool start);

signals:
    // The watchdog interval the manager wants, in ms (0 stops it).
    void watchdogIntervalRequested(int interval);

private:
    bool autoResendEnabled() const;
    // The schedule entry of the message at this time; end() when absent.
    QMap<Key, KorvoMessage *>::iterator findEntry(const KorvoMessage *message, quint64 time);
    QMap<Key, KorvoMessage *>::const_iterator findEntry(const KorvoMessage *message, quint64 time) const;
    bool insertEntry(KorvoMessage *message, quint64 time);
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
    quint64 m_sequence = 0;
};

} // namespace KorvoCore
