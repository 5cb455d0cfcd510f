#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QReadWriteLock>
#include <QString>

namespace KorvoCore {

// A group of server requests that run and are accounted for together.
class KorvoJobContext : public QObject
{
    Q_OBJECT

public:
    enum Type : int { MessageDownload = 1, ProfileDownload = 2 };

    KorvoJobContext(int type, int id, int totalRequests);

    static QString typeName(int type);
    QString typeName() const { return typeName(type); }
    // "(completed of total, errors = n)".
    QString progressText() const;

    // Called with true when the job cannot be run.
    virtual bool handleJobError(bool cannotRun);
    // Ends a job that could not be queued because the task service is
    // logged out: deleted when auto-delete, else failed with the reason.
    void failLoggedOut(bool autoDeleteJob);
    static QString loggedOutText();

    // Guards the counters that several threads touch (message downloads).
    mutable QReadWriteLock lock{QReadWriteLock::Recursive};
    int type = 0;
    int id = 0;
    int syncTrigger = 0;
    int totalRequests = 0;
    int completed = 0;
    int batchSize = 0;
    QElapsedTimer timer;
    bool failed = false;
    int errors = 0;
    QString errorText;
    bool autoDelete = false;
    int delayMs = 0;

public slots:
    // Submits the job again, now without delay.
    void slotProcessDeferredTask();
};

} // namespace KorvoCore
