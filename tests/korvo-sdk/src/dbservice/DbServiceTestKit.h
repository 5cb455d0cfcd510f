#pragma once

#include "crypto/CryptoInterface.h"
#include "database/KorvoDBAdapter.h"
#include "dbservice/KorvoDatabaseService.h"
#include "dbservice/KorvoDatabaseServiceHost.h"
#include "transport/KorvoRequestContext.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

// A local context that records where it ran and completes like the
// database contexts do.
class RecordingContext : public KorvoCore::KorvoRequestContext
{
    Q_OBJECT
public:
    RecordingContext()
        : KorvoRequestContext(41, 0, nullptr, 0)
    {
        isLocal = true;
    }
    KorvoCore::KorvoHttpRequest *createRequest() override { return nullptr; }
    bool processResponse() override { return false; }
    bool handleNetworkError(bool) override
    {
        emit signalRequestCompleted(this);
        return true;
    }
    bool runLocalTask() override
    {
        ranOn = QThread::currentThread();
        emit signalRequestCompleted(this);
        return true;
    }
    std::atomic<QThread *> ranOn{nullptr};

signals:
    void signalRequestCompleted(RecordingContext *context);
};

// The host's answers, set by the test (read on the database thread).
class FakeDbHost : public KorvoCore::KorvoDatabaseServiceHost
{
public:
    bool cleanAttachmentsEnabled() const override { return clean; }
    QString attachmentsDirectory() const override { return directory; }
    int runtimeMode() const override { return 1; }
    qint64 currentTimeMs() const override { return nowMs; }
    const KorvoCore::KorvoUserSession *userSessionFor(KorvoCore::KorvoSession *) const override
    {
        return nullptr;
    }
    std::atomic<bool> clean{false};
    QString directory;
    std::atomic<qint64> nowMs{1'800'000'000'000};
};

// Stands for the application clock's worker.
class FakeClock : public QObject
{
    Q_OBJECT
signals:
    void runConvoCleaner(qint64 currentTime);
};

// Waits until everything queued to the worker before now has run: its slots
// run in arrival order on its thread, so a call queued behind them marks it.
inline bool drainWorker(KorvoCore::KorvoDatabaseService &service)
{
    auto *probe = new QObject;
    probe->moveToThread(service.workerThread());
    return QMetaObject::invokeMethod(
        probe, [probe] { probe->deleteLater(); }, Qt::BlockingQueuedConnection);
}

// A local context whose run waits until the test opens its gate, holding
// the worker busy while more work queues behind it.
class GateContext : public RecordingContext
{
    Q_OBJECT
public:
    bool runLocalTask() override
    {
        gate.acquire();
        return RecordingContext::runLocalTask();
    }
    QSemaphore gate;
};

// A fresh encrypted account database in a folder of its own, with an
// account and one conversation for messages to belong to.
class TempDatabase
{
public:
    bool open()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        if (!m_dir->isValid())
            return false;
        KorvoDBAdapter::setDataDirectory(m_dir->path());
        KorvoDBAdapter::setEncrypted(true);
        KorvoDBAdapter::setOpenSteps({});
        m_key = QString::fromLatin1(generateCipherKey().toHex());
        if (!reopen())
            return false;
        return exec(QStringLiteral("INSERT INTO Korvo_Account (_id, serverId) VALUES (1, 's')"))
               && exec(QStringLiteral("INSERT INTO Korvo_Convo (_id, vGroupID, account) VALUES (1, 'g', 1)"));
    }
    // Opens the same file again after closeDB.
    bool reopen()
    {
        bool lockFailed = false;
        return KorvoDBAdapter::initializeDB(m_key, &lockFailed, nullptr, nullptr);
    }
    void close()
    {
        KorvoDBAdapter::closeDB();
        m_dir.reset();
    }
    QString path() const { return m_dir ? m_dir->path() : QString(); }
    QString filePath() const { return KorvoDBAdapter::dbFilePath(); }
    QSqlDatabase db() const { return KorvoDBAdapter::getConnection(); }
    bool exec(const QString &statement) const { return QSqlQuery(db()).exec(statement); }
    QString scalar(const QString &statement) const
    {
        QSqlQuery query(db());
        return query.exec(statement) && query.next() ? query.value(0).toString() : QStringLiteral("error");
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_key;
};
