#include "messageservice/KorvoDownloadJobContext.h"

#include "messageservice/KorvoCommitModel.h"
#include "messageservice/KorvoInboxMarks.h"
#include "messageservice/KorvoMessageServiceTypes.h"

#include "messaging/KorvoAPICodeStrings.h"
#include "messaging/KorvoInbox.h"
#include "transport/KorvoRequestContext.h"

#include <QDebug>
#include <QMutex>

#include <limits>

namespace KorvoCore {

using namespace KorvoMessageServiceTypes;

namespace {

// Members are destroyed in reverse order: jobs still queued at exit are
// released first, while the list their destructors leave is still whole.
struct PendingJobs
{
    QMutex mutex;
    // Every job alive, queued or not (one waiting for its senders).
    QList<const KorvoDownloadJobContext *> live;
    QList<KorvoDownloadJobContext::Ptr> queue;
};

PendingJobs &pending()
{
    static PendingJobs jobs;
    return jobs;
}

bool isDecoy(const KorvoMessage *message)
{
    return message->msgID == QStringLiteral("0");
}

} // namespace

KorvoDownloadJobContext::KorvoDownloadJobContext(int jobId, KorvoSession *jobSession,
                                                 const QList<QPointer<KorvoInbox>> &jobMessages, int trigger)
    : KorvoJobContext(MessageDownload, jobId, int(jobMessages.size()))
    , messages(jobMessages)
    , session(jobSession)
{
    syncTrigger = trigger;
    timer.start();
    QMutexLocker locker(&pending().mutex);
    pending().live.append(this);
}

KorvoDownloadJobContext::~KorvoDownloadJobContext()
{
    QMutexLocker locker(&pending().mutex);
    pending().live.removeOne(this);
}

int KorvoDownloadJobContext::jobState() const
{
    QReadLocker locker(&lock);
    return m_jobState;
}

bool KorvoDownloadJobContext::hasFailed() const
{
    QReadLocker locker(&lock);
    return failed;
}

void KorvoDownloadJobContext::setJobState(int state)
{
    QWriteLocker locker(&lock);
    m_jobState = state;
}

void KorvoDownloadJobContext::messageDownloaded(const KorvoInbox *message)
{
    if (message && !isDecoy(message) && KorvoMessage::msgClassForType(message->type) != KorvoMessage::kUnknownClass)
        ++keysUsed;
    QWriteLocker locker(&lock);
    ++completed;
    if (completed == messageCount() && m_jobState == Created)
        m_jobState = Downloaded;
}

void KorvoDownloadJobContext::abort()
{
    QWriteLocker locker(&lock);
    qDebug().noquote() << QStringLiteral("MESSAGE COMMIT ABORT (%1): Aborted job #%2, %3 messages aborted due to "
                                         "network failure (will be recovered), %4 milliseconds. ")
                                  .arg(appStateName(syncTrigger))
                                  .arg(id)
                                  .arg(messageCount())
                                  .arg(timer.elapsed());
    m_jobState = Aborted;
    failed = true;
}

KorvoDecodeResult KorvoDownloadJobContext::commitDownloadedMessage(int, KorvoInbox *message, const QByteArray &body,
                                                                   KorvoCommitModel &model)
{
    KorvoDecodeResult result;
    result.status = 1;
    if (!message)
        return result;
    bool error = false;
    bool drop = false;
    if (body.size() <= 2) {
        const int code = KorvoRequestContext::shortBodyApiCode(body);
        if (code != 0) {
            result.status = -1;
            qDebug().noquote() << QStringLiteral("MESSAGE COMMIT: API Error, ")
                    + KorvoAPICodeStrings::messageForCode(code, QString());
            // 16: the server has no body for this device; other codes keep
            // the message, undecoded, for a later attempt.
            error = drop = code == 16;
        }
    } else if (isDecoy(message)) {
        qDebug().noquote() << QStringLiteral("MESSAGE COMMIT: A DECOY MESSAGE!!!");
        error = drop = true;
    } else {
        message->packet = body;
        result = model.decode(*message);
        message->packet.clear();
        if (result.status != 1 || result.errorKind != 0) {
            error = drop = true;
        } else {
            int msgClass = message->msgClass;
            if (msgClass == KorvoMessage::kUnknownClass)
                msgClass = KorvoMessage::msgClassForType(message->type);
            if (msgClass > 7 || msgClass < 0)
                error = drop = true;
            else if (msgClass != 0 && msgClass != 3)
                drop = model.blockedSenderDropped(*message);
        }
    }
    KorvoInboxMarks::setProcessed(message, true);
    if (error)
        ++errorCount;
    else
        ++committedCount;
    processedCount = committedCount + errorCount;
    {
        QWriteLocker locker(&lock);
        if (m_jobState == Downloaded && processedCount == messageCount())
            m_jobState = Processed;
    }
    if (drop)
        message->markDeleted();
    return result;
}

void KorvoDownloadJobContext::messageCommitted(int, KorvoInbox *message, KorvoCommitModel &model)
{
    ++recordedCount;
    ++nextIndex;
    if (message) {
        KorvoMessage *target = model.saveTarget(*message);
        if (target && !target->deleted) {
            (target->id == -1 ? insertList : updateList).append(target);
            target->dirty = true;
            target->state = 5;
            model.notifyAdded(*target);
        }
    }
    QWriteLocker locker(&lock);
    if (m_jobState == Processed && processedCount == recordedCount) {
        qDebug().noquote() << QStringLiteral("MESSAGE COMMIT (%1): Completed Commit job #%2, %3 new messages "
                                             "committed, %4 message errors, %5 milliseconds. ")
                                      .arg(appStateName(syncTrigger))
                                      .arg(id)
                                      .arg(committedCount)
                                      .arg(errorCount)
                                      .arg(timer.elapsed());
        m_jobState = Committed;
    }
}

bool KorvoDownloadJobContext::save(KorvoCommitModel &model)
{
    if (!insertList.isEmpty()) {
        const int inserted = model.bulkInsert(insertList, nullptr);
        if (inserted < insertList.size()) {
            qDebug().noquote() << QStringLiteral("MESSAGE JOB SAVE: Could not complete database bulk insert, only "
                                                 "%1/%2 messages inserted.")
                                          .arg(inserted)
                                          .arg(insertList.size());
        }
    }
    if (!updateList.isEmpty()) {
        const int updated = model.bulkUpdate(updateList, nullptr);
        if (updated < updateList.size()) {
            qDebug().noquote() << QStringLiteral("MESSAGE JOB SAVE: Could not complete database bulk update, only "
                                                 "%1/%2 messages updated.")
                                          .arg(updated)
                                          .arg(updateList.size());
        }
    }
    return true;
}

QList<QPointer<KorvoInbox>> KorvoDownloadJobContext::unstoredMessages() const
{
    QList<QPointer<KorvoInbox>> left;
    for (const QPointer<KorvoInbox> &message : messages) {
        if (message && !message->deleted && message->id == -1)
            left.append(message);
    }
    return left;
}

// ---- the queue of pending jobs ----

void KorvoDownloadJobContext::enqueue(const Ptr &job)
{
    QMutexLocker locker(&pending().mutex);
    pending().queue.append(job);
}

KorvoDownloadJobContext::Ptr KorvoDownloadJobContext::headJob()
{
    QMutexLocker locker(&pending().mutex);
    return pending().queue.isEmpty() ? Ptr() : pending().queue.first();
}

// Drops failed jobs from the head; the caller holds the queue's mutex.
bool KorvoDownloadJobContext::dropFailedHeads()
{
    QList<Ptr> &queue = pending().queue;
    while (!queue.isEmpty() && queue.first()->hasFailed())
        queue.removeFirst();
    return !queue.isEmpty();
}

bool KorvoDownloadJobContext::isHeadJob(const KorvoDownloadJobContext *job)
{
    QMutexLocker locker(&pending().mutex);
    QList<Ptr> &queue = pending().queue;
    if (queue.isEmpty() || !job)
        return false;
    if (queue.first()->id == job->id)
        return true;
    return dropFailedHeads() && queue.first()->id == job->id;
}

bool KorvoDownloadJobContext::dequeue(const KorvoDownloadJobContext *job)
{
    QMutexLocker locker(&pending().mutex);
    QList<Ptr> &queue = pending().queue;
    if (job && !queue.isEmpty() && (queue.first()->id == job->id || (dropFailedHeads() && queue.first()->id == job->id))) {
        queue.removeFirst();
        return true;
    }
    qDebug().noquote() << QStringLiteral("CRITICAL: Trying to dequeue a job out of order.");
    return false;
}

void KorvoDownloadJobContext::clearPendingDownloadJobs()
{
    QList<Ptr> spare;
    {
        QMutexLocker locker(&pending().mutex);
        spare.swap(pending().queue);
    }
    qDebug().noquote() << QStringLiteral("PENDING DOWNLOAD JOBS: clearing %1 jobs.").arg(spare.size());
    for (const Ptr &job : std::as_const(spare)) {
        const int state = job->jobState();
        if (state != Downloaded && state != Processed) {
            QWriteLocker jobLocker(&job->lock);
            job->failed = true;
        }
    }
}

int KorvoDownloadJobContext::pendingJobCount()
{
    QMutexLocker locker(&pending().mutex);
    return int(pending().queue.size());
}

qint64 KorvoDownloadJobContext::lowestQueuedMsn()
{
    QMutexLocker locker(&pending().mutex);
    qint64 lowest = std::numeric_limits<qint64>::max();
    for (const KorvoDownloadJobContext *job : std::as_const(pending().live)) {
        if (job->hasFailed())
            continue;
        for (const QPointer<KorvoInbox> &message : std::as_const(job->messages)) {
            if (message && !message->deleted && message->id == -1 && message->serverMSN > 0)
                lowest = qMin(lowest, message->serverMSN);
        }
    }
    return lowest;
}

} // namespace KorvoCore
