#pragma once

#include "dbservice/KorvoDatabaseService.h"

#include <QDir>
#include <QObject>
#include <QPointer>
#include <QReadWriteLock>
#include <QStringList>

namespace KorvoCore {

class KorvoDatabaseServiceHost;

// The database service's worker; it lives on the service's thread and runs
// every slot there, one at a time in arrival order.
class KorvoDatabaseThread : public QObject
{
    Q_OBJECT

public:
    // Minimum seconds between two database-wide deletions of expired messages.
    static constexpr qint64 dbExpiryInterval = 300;
    // A new attachment check only when more than this many ms have passed.
    static constexpr qint64 attachmentCheckGapMs = 599999;

    KorvoDatabaseThread(QThread *thread, KorvoDatabaseService *service, KorvoDatabaseServiceHost *host);
    ~KorvoDatabaseThread() override;

    // KorvoThreadState; read under the worker's lock from any thread.
    int state() const;

public slots:
    void slotLogin();
    void slotLogout();
    void slotMarkReadMsgs(QPointer<KorvoCore::KorvoConvo> convo, bool isLocal);
    bool slotDbCorruptionDetected();
    void slotProcessExpirations(qint64 currentTime);
    void slotMakeRequest(KorvoCore::KorvoRequestContext *context);

private:
    void setState(int state);
    void logState() const;
    void announceState();
    void cleanAttachments();
    QString attachmentsDirectory() const;
    QStringList unreferencedCandidates(const QDir &dir) const;
    void removeAttachment(const QDir &dir, const QString &name);
    void expireConvos(qint64 currentTime);

    mutable QReadWriteLock m_lock{QReadWriteLock::Recursive};
    KorvoDatabaseService *m_service;
    KorvoDatabaseServiceHost *m_host;
    int m_state = 0;
    qint64 m_lastAttachmentCheck = 0;
};

} // namespace KorvoCore
