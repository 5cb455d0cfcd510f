#pragma once

#include "messaging/KorvoDecodeResult.h"
#include "transport/KorvoJobContext.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QSharedPointer>

namespace KorvoCore {

class KorvoCommitModel;
class KorvoInbox;
class KorvoMessage;
class KorvoSession;

// One message download job: the messages that waited for a download when it
// started, fetched one request each and committed strictly in job order. The
// job is shared by the process-wide queue of pending jobs and its download
// contexts, and lives until the last of them lets go.
class KorvoDownloadJobContext : public KorvoJobContext
{
    Q_OBJECT

public:
    using Ptr = QSharedPointer<KorvoDownloadJobContext>;
    enum JobState : int { Created = 1, Downloaded = 2, Processed = 3, Committed = 4, Aborted = 5 };

    KorvoDownloadJobContext(int id, KorvoSession *session, const QList<QPointer<KorvoInbox>> &messages,
                            int trigger);
    ~KorvoDownloadJobContext() override;

    int jobState() const;
    bool hasFailed() const;
    int messageCount() const { return int(messages.size()); }

    // On the download worker: a reply arrived for the message.
    void messageDownloaded(const KorvoInbox *message);
    // On the download worker: a reply failed; the job stores nothing.
    void abort();
    // On the commit worker: reads a short body as an API code, else decodes
    // the body into the message; marks the message processed.
    KorvoDecodeResult commitDownloadedMessage(int index, KorvoInbox *message, const QByteArray &body,
                                              KorvoCommitModel &model);
    // On the commit worker: the message was dispatched in order.
    void messageCommitted(int index, KorvoInbox *message, KorvoCommitModel &model);
    // The two bulk writes of the job's messages.
    bool save(KorvoCommitModel &model);
    // The messages a failed job leaves unstored, for another download.
    QList<QPointer<KorvoInbox>> unstoredMessages() const;

    // The process-wide queue of pending jobs, in start order.
    static void enqueue(const Ptr &job);
    static Ptr headJob();
    static bool isHeadJob(const KorvoDownloadJobContext *job);
    static bool dequeue(const KorvoDownloadJobContext *job);
    static void clearPendingDownloadJobs();
    static int pendingJobCount();
    // The lowest server sequence number of an unstored message of a live job
    // that has not failed (a failed job gives its messages back).
    static qint64 lowestQueuedMsn();

    QList<QPointer<KorvoInbox>> messages;
    KorvoSession *session = nullptr;
    int committedCount = 0;
    int errorCount = 0;
    int processedCount = 0;
    int recordedCount = 0;
    int nextIndex = 0;
    int keysUsed = 0;
    QList<QPointer<KorvoMessage>> insertList;
    QList<QPointer<KorvoMessage>> updateList;

private:
    void setJobState(int state);
    static bool dropFailedHeads();

    int m_jobState = Created;
};

} // namespace KorvoCore
