#pragma once

#include "transport/KorvoJobContext.h"

#include <QList>
#include <QMap>
#include <QVariant>

namespace KorvoCore {

class KorvoProfileSubject;

// Refreshes the profiles of a list of users: one profile request per user,
// dispatched by the task thread in batches one second apart.
class KorvoProfileJobContext : public KorvoJobContext
{
    Q_OBJECT

public:
    static constexpr int listBatchSize = 100;
    // Set to true, keeps a completed auto-delete job alive for a creator
    // that handles its completion itself.
    static constexpr int keepAliveArgument = 41;

    // Users that are null, deleted, inactive, blocked or without a signing
    // key are dropped here. Not owned; they must outlive the job.
    KorvoProfileJobContext(const QList<KorvoProfileSubject *> &users, bool needsBackup);
    KorvoProfileJobContext(KorvoProfileSubject *user, bool needsBackup);

    bool handleJobError(bool cannotRun) override;

    QVariant argument(int id) const;
    void setArgument(int id, const QVariant &value);

    // One request of the job ended; the one that ends the last completes
    // the job (and deletes an auto-delete one unless asked to stay).
    void requestEnded(bool error);
    // Ends the job as failed with `why`.
    void fail(const QString &why);

    QList<KorvoProfileSubject *> users;
    bool needsBackup = false;
    bool changed = false;
    int batchDelayMs = 1000;

signals:
    void signalJobCompleted(KorvoCore::KorvoProfileJobContext *job);

private:
    // False when the user cannot have its profile requested.
    static bool qualifies(const KorvoProfileSubject *user);
    void prepared();

    QMap<int, QVariant> m_arguments;
};

} // namespace KorvoCore
