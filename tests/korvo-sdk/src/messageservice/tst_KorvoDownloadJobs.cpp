// Download jobs on the commit side: replies that arrive out of order are
// dispatched in job order, short bodies are API codes ("16" deletes, other
// codes keep the message undecoded), decoys are dropped, and a job waits
// behind the job before it.

#include "messageservice/KorvoCommitModel.h"
#include "messageservice/KorvoDownloadJobContext.h"
#include "messageservice/KorvoMessageCommitThread.h"
#include "messageservice/KorvoMessageDownloadThread.h"
#include "messageservice/KorvoMessageService.h"
#include "messageservice/KorvoMsgDownloadContext.h"

#include "messaging/KorvoInbox.h"

#include "support/LogCapture.h"

#include <QMutex>
#include <QTest>

using namespace KorvoCore;

namespace {

class RecordingModel : public KorvoCommitModel
{
public:
    KorvoDecodeResult decode(KorvoInbox &message) override
    {
        QMutexLocker lock(&mutex);
        decoded.append(message.msgID);
        return KorvoDecodeResult{1, 0, 0, QString()};
    }
    void logSenderValidation(const KorvoInbox &, const KorvoDecodeResult &) override {}
    void processInbox(KorvoInbox &message) override
    {
        QMutexLocker lock(&mutex);
        dispatched.append(message.msgID);
    }
    void flushListUpdate(KorvoInbox &) override {}
    int bulkInsert(const QList<QPointer<KorvoMessage>> &messages, const KorvoMessageSession *) override
    {
        QMutexLocker lock(&mutex);
        for (const QPointer<KorvoMessage> &message : messages)
            stored.append(message->msgID);
        return int(messages.size());
    }
    void requestKeys(int, bool) override {}

    QMutex mutex;
    QStringList decoded;
    QStringList dispatched;
    QStringList stored;
};

} // namespace

class tst_KorvoDownloadJobs : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void repliesCommitInJobOrder();
    void shortBodies_data();
    void shortBodies();
    void laterJobWaitsForTheHead();
    void downloadRequestTakesThePendingMessages();

private:
    KorvoDownloadJobContext::Ptr makeJob(int id, const QStringList &ids);
    void deliver(const KorvoDownloadJobContext::Ptr &job, int index, const QByteArray &body);
    void settle();

    std::unique_ptr<QObject> m_holder;
    std::unique_ptr<RecordingModel> m_model;
    std::unique_ptr<KorvoMessageService> m_service;
};

void tst_KorvoDownloadJobs::init()
{
    m_holder = std::make_unique<QObject>();
    m_model = std::make_unique<RecordingModel>();
    m_service = std::make_unique<KorvoMessageService>();
    m_service->setCommitModel(m_model.get());
    m_service->login(nullptr, false);
    QTRY_COMPARE(m_service->serviceState(), int(KorvoMessageServiceTypes::StateLoggedIn));
}

void tst_KorvoDownloadJobs::cleanup()
{
    m_service.reset();
    KorvoDownloadJobContext::clearPendingDownloadJobs();
    m_model.reset();
    m_holder.reset();
}

KorvoDownloadJobContext::Ptr tst_KorvoDownloadJobs::makeJob(int id, const QStringList &ids)
{
    QList<QPointer<KorvoInbox>> messages;
    for (const QString &msgId : ids) {
        auto *message = new KorvoInbox(1, false, msgId, "g", 1000, 0, 1, 0, "a", "u", 10, nullptr, nullptr);
        message->setParent(m_holder.get());
        messages.append(message);
    }
    KorvoDownloadJobContext::Ptr job(new KorvoDownloadJobContext(id, nullptr, messages, 2));
    KorvoDownloadJobContext::enqueue(job);
    return job;
}

// What the download worker does with a reply: counts it and hands the
// context to the commit worker.
void tst_KorvoDownloadJobs::deliver(const KorvoDownloadJobContext::Ptr &job, int index, const QByteArray &body)
{
    auto *context = new KorvoMsgDownloadContext(index, job, job->messages.at(index));
    context->replyBody = body;
    job->messageDownloaded(job->messages.at(index));
    emit m_service->downloadWorker()->signalMessageCommit(context);
}

void tst_KorvoDownloadJobs::settle()
{
    QMetaObject::invokeMethod(m_service->commitWorker(), [] {}, Qt::BlockingQueuedConnection);
}

void tst_KorvoDownloadJobs::repliesCommitInJobOrder()
{
    const QByteArray body(40, 'x');
    KorvoDownloadJobContext::Ptr job = makeJob(0, {"m0", "m1", "m2"});
    deliver(job, 2, body);
    deliver(job, 0, body);
    settle();
    QCOMPARE(m_model->dispatched, QStringList{"m0"});
    deliver(job, 1, body);
    settle();
    QCOMPARE(m_model->dispatched, (QStringList{"m0", "m1", "m2"}));
    QCOMPARE(m_model->stored, (QStringList{"m0", "m1", "m2"}));
    QCOMPARE(job->jobState(), int(KorvoDownloadJobContext::Committed));
    QCOMPARE(KorvoDownloadJobContext::pendingJobCount(), 0);
}

void tst_KorvoDownloadJobs::shortBodies_data()
{
    QTest::addColumn<QString>("msgId");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("deleted");
    QTest::addColumn<bool>("decoded");
    QTest::newRow("16 deletes") << "m" << QByteArray("16") << true << false;
    QTest::newRow("15 keeps it undecoded") << "m" << QByteArray("15") << false << false;
    QTest::newRow("empty body keeps it undecoded") << "m" << QByteArray() << false << false;
    QTest::newRow("decoy is dropped") << "0" << QByteArray(40, 'x') << true << false;
    QTest::newRow("a body is decoded") << "m" << QByteArray(40, 'x') << false << true;
}

void tst_KorvoDownloadJobs::shortBodies()
{
    QFETCH(QString, msgId);
    QFETCH(QByteArray, body);
    QFETCH(bool, deleted);
    QFETCH(bool, decoded);

    KorvoDownloadJobContext::Ptr job = makeJob(0, {msgId});
    deliver(job, 0, body);
    settle();
    QCOMPARE(job->messages.at(0)->deleted.load(), deleted);
    QCOMPARE(m_model->decoded.size(), decoded ? 1 : 0);
    QCOMPARE(m_model->dispatched.size(), deleted ? 0 : 1);
    QCOMPARE(m_model->stored.size(), deleted ? 0 : 1);
    QCOMPARE(job->errorCount, deleted ? 1 : 0);
}

void tst_KorvoDownloadJobs::laterJobWaitsForTheHead()
{
    const QByteArray body(40, 'x');
    KorvoDownloadJobContext::Ptr first = makeJob(0, {"a0"});
    KorvoDownloadJobContext::Ptr second = makeJob(1, {"b0"});
    deliver(second, 0, body);
    settle();
    QCOMPARE(m_model->dispatched, QStringList());
    deliver(first, 0, body);
    settle();
    QCOMPARE(m_model->dispatched, (QStringList{"a0", "b0"}));
    QCOMPARE(KorvoDownloadJobContext::pendingJobCount(), 0);
}

// Without a signed-in session no request can be built: the job still takes
// every waiting message and the next request starts job 1.
void tst_KorvoDownloadJobs::downloadRequestTakesThePendingMessages()
{
    LogCapture log;
    auto *message = new KorvoInbox(1, false, "m", "g", 1000, 0, 1, 0, "a", "u", 10, nullptr, nullptr);
    message->setParent(m_holder.get());
    QCOMPARE(m_service->messageDownload(nullptr, {message}, 2), 1);
    QMetaObject::invokeMethod(m_service->downloadWorker(), [] {}, Qt::BlockingQueuedConnection);
    QCOMPARE(m_service->pendingDownloadCount(), 0);
    QCOMPARE(KorvoDownloadJobContext::pendingJobCount(), 1);
    QCOMPARE(KorvoDownloadJobContext::headJob()->id, 0);
    QVERIFY(log.lines().join('\n').contains(QStringLiteral("Could not allocate http request.")));

    m_service->logout(nullptr, ReasonLogout, false);
    QTRY_COMPARE(m_service->serviceState(), int(KorvoMessageServiceTypes::StateLoggedOut));
    QCOMPARE(m_service->messageDownload(nullptr, {message}, 2), 1);
    QMetaObject::invokeMethod(m_service->downloadWorker(), [] {}, Qt::BlockingQueuedConnection);
    QVERIFY(log.lines().join('\n').contains(QStringLiteral(
            "MESSAGE DOWNLOAD (ON LOGIN SYNC START): could not complete request. Message Download not logged in.")));
    QCOMPARE(m_service->pendingDownloadCount(), 1);
}

QTEST_GUILESS_MAIN(tst_KorvoDownloadJobs)
#include "tst_KorvoDownloadJobs.moc"
