// The commit worker: order behind a sender validation, blocks during the
// log-on backlog, the last server sequence number, flushes and short writes.
// The model is a recording stand-in; the worker runs on its real thread.

#include "messageservice/KorvoCommitModel.h"
#include "messageservice/KorvoInboxMarks.h"
#include "messageservice/KorvoMessageCommitThread.h"
#include "messageservice/KorvoMessageService.h"
#include "messageservice/KorvoMessageServiceHost.h"

#include "messaging/KorvoInbox.h"
#include "messaging/KorvoUser.h"
#include "switchboard/KorvoInboxArrival.h"
#include "userrequests/KorvoUserValidateUpdate.h"

#include "support/LogCapture.h"

#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

using namespace KorvoCore;

namespace {

// Records what the worker hands the model; stores rows by giving them ids.
class RecordingModel : public KorvoCommitModel
{
public:
    KorvoDecodeResult decode(KorvoInbox &message) override
    {
        KorvoDecodeResult result;
        result.status = undecodable.contains(message.msgID) ? -1 : 1;
        QMutexLocker lock(&mutex);
        writableWhileDecoded.append(message.persist);
        return result;
    }
    void logSenderValidation(const KorvoInbox &, const KorvoDecodeResult &) override {}
    bool expired(const KorvoInbox &) const override { return false; }
    void processInbox(KorvoInbox &message) override
    {
        QMutexLocker lock(&mutex);
        dispatched.append(message.msgID);
    }
    void flushListUpdate(KorvoInbox &) override {}
    bool refreshSenderApp(KorvoInbox &message) override { return !unresolved.contains(message.msgID); }
    int bulkInsert(const QList<QPointer<KorvoMessage>> &messages, const KorvoMessageSession *) override
    {
        QMutexLocker lock(&mutex);
        insertSizes.append(messages.size());
        saveEvents.append(QStringLiteral("insert %1").arg(messages.size()));
        int written = 0;
        for (const QPointer<KorvoMessage> &message : messages) {
            if (!message || message->deleted || message->id != -1)
                continue;
            if (failWrites > 0) {
                --failWrites;
                continue;
            }
            message->id = ++nextRowId;
            storedMsns.append(message->serverMSN);
            lastMsn = qMax(lastMsn, message->serverMSN);
            ++written;
        }
        return written;
    }
    int bulkUpdate(const QList<QPointer<KorvoMessage>> &messages, const KorvoMessageSession *) override
    {
        return int(messages.size());
    }
    qint64 lastServerMSN(const KorvoMessageSession *) const override
    {
        QMutexLocker lock(&mutex);
        return lastMsn;
    }
    bool setLastServerMSN(const KorvoMessageSession *, qint64 msn) override
    {
        QMutexLocker lock(&mutex);
        if (msn <= lastMsn)
            return false;
        lastMsn = msn;
        return true;
    }
    void requestKeys(int count, bool) override
    {
        QMutexLocker lock(&mutex);
        keyRequests.append(count);
    }

    void deferRecordSaves(bool deferred) override
    {
        QMutexLocker lock(&mutex);
        saveEvents.append(deferred ? QStringLiteral("defer") : QStringLiteral("undefer"));
    }
    void saveDeferredRecords() override
    {
        QMutexLocker lock(&mutex);
        saveEvents.append(QStringLiteral("records"));
    }
    QStringList saveEventsNow() const
    {
        QMutexLocker lock(&mutex);
        return saveEvents;
    }

    QStringList dispatchedNow() const
    {
        QMutexLocker lock(&mutex);
        return dispatched;
    }
    QList<int> insertSizesNow() const
    {
        QMutexLocker lock(&mutex);
        return insertSizes;
    }
    QList<qint64> storedNow() const
    {
        QMutexLocker lock(&mutex);
        return storedMsns;
    }

    mutable QMutex mutex;
    QSet<QString> undecodable;
    QSet<QString> unresolved;
    QStringList dispatched;
    QList<int> insertSizes;
    QList<qint64> storedMsns;
    QList<int> keyRequests;
    QList<bool> writableWhileDecoded;
    QStringList saveEvents;
    qint64 lastMsn = 0;
    int nextRowId = 0;
    int failWrites = 0;
};

// A host whose performance timers run or not, as in a non-production or a
// production environment.
class ProfilingHost : public KorvoMessageServiceHost
{
public:
    explicit ProfilingHost(bool on) : m_on(on) {}
    bool profiling() const override { return m_on; }

private:
    bool m_on;
};

} // namespace

class tst_KorvoMessageCommit : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void commitOrder_data();
    void commitOrder();
    void backlogSavedInBlocks();
    void backlogRowsWrittenOnlyByBlocks_data();
    void backlogRowsWrittenOnlyByBlocks();
    void syncEndRate_data();
    void syncEndRate();
    void lastMsnStaysBelowUnsavedItems_data();
    void lastMsnStaysBelowUnsavedItems();
    void shortBulkWriteIsRetried();
    void flushRetiresHeldMessages();
    void loggedOutWorkerRefusesMessages();
    void neverStoredTypes_data();
    void neverStoredTypes();
    void chatStateFlagsText_data();
    void chatStateFlagsText();
    void backlogArrivalsKeepTheirOrder_data();
    void backlogArrivalsKeepTheirOrder();

private:
    KorvoInbox *inbox(const QString &id, qint64 msn, KorvoUser *sender = nullptr);
    KorvoUser *user(const QString &hash);
    KorvoUserValidateUpdate *validation(KorvoUser *sender, KorvoInbox *message, bool ok = true);
    void commit(int appState, KorvoInbox *message, KorvoUserValidateUpdate *context = nullptr);
    void settle();
    void loginService();

    std::unique_ptr<QObject> m_holder;
    std::unique_ptr<RecordingModel> m_model;
    std::unique_ptr<ProfilingHost> m_host;
    std::unique_ptr<KorvoMessageService> m_service;
};

void tst_KorvoMessageCommit::init()
{
    m_holder = std::make_unique<QObject>();
    m_model = std::make_unique<RecordingModel>();
    m_model->lastMsn = 1;
    m_service = std::make_unique<KorvoMessageService>();
    m_service->setCommitModel(m_model.get());
}

void tst_KorvoMessageCommit::cleanup()
{
    m_service.reset();
    m_host.reset();
    m_model.reset();
    m_holder.reset();
}

KorvoInbox *tst_KorvoMessageCommit::inbox(const QString &id, qint64 msn, KorvoUser *sender)
{
    auto *message = new KorvoInbox(1, false, id, QStringLiteral("vgroup"), 1000, 0, 1700000000, 0,
                                   QStringLiteral("app"), QStringLiteral("user"), msn, nullptr, nullptr);
    message->setParent(m_holder.get());
    message->senderUser = sender;
    return message;
}

KorvoUser *tst_KorvoMessageCommit::user(const QString &hash)
{
    auto *sender = new KorvoUser(nullptr, hash, hash, {}, {}, {}, {}, {}, false, true, true);
    sender->setParent(m_holder.get());
    return sender;
}

KorvoUserValidateUpdate *tst_KorvoMessageCommit::validation(KorvoUser *sender, KorvoInbox *message, bool ok)
{
    auto *context = new KorvoUserValidateUpdate(nullptr, {sender}, true, true, 0);
    context->users = {sender};
    context->parameters.insert(32, QVariant::fromValue<QObject *>(message));
    context->apiStatus = ok ? 0 : 9;
    context->result = ok ? 1 : 0;
    return context;
}

void tst_KorvoMessageCommit::commit(int appState, KorvoInbox *message, KorvoUserValidateUpdate *context)
{
    QVERIFY(m_service->commitMessage(nullptr, appState, message, context));
}

// Waits until the commit thread has run everything queued before.
void tst_KorvoMessageCommit::settle()
{
    QMetaObject::invokeMethod(m_service->commitWorker(), [] {}, Qt::BlockingQueuedConnection);
}

void tst_KorvoMessageCommit::loginService()
{
    m_service->login(nullptr, false);
    QTRY_COMPARE(m_service->serviceState(), int(KorvoMessageServiceTypes::StateLoggedIn));
}

void tst_KorvoMessageCommit::commitOrder_data()
{
    QTest::addColumn<bool>("resolves");
    QTest::addColumn<bool>("syncEndWhileHeld");
    QTest::addColumn<QStringList>("dispatched");
    QTest::addColumn<int>("finalTrigger");

    QTest::newRow("A waits for its sender, then A B C") << true << false << QStringList{"A", "B", "C"} << 0;
    QTest::newRow("A's sender does not resolve: B C") << false << false << QStringList{"B", "C"} << 0;
    QTest::newRow("sync end while held waits, ends with trigger 0")
            << true << true << QStringList{"A", "B", "C"} << 0;
}

void tst_KorvoMessageCommit::commitOrder()
{
    QFETCH(bool, resolves);
    QFETCH(bool, syncEndWhileHeld);
    QFETCH(QStringList, dispatched);
    QFETCH(int, finalTrigger);

    loginService();
    QSignalSpy ends(m_service.get(), &KorvoMessageService::signalDownloadAtLoginEnd);
    KorvoUser *sender = user(QStringLiteral("senderA"));
    KorvoInbox *a = inbox(QStringLiteral("A"), 10, sender);
    KorvoInboxMarks::setHeldForSenderValidation(a, true);
    KorvoInboxMarks::setIssuedValidation(a, true);
    if (!resolves)
        m_model->unresolved.insert(QStringLiteral("A"));
    const int trigger = syncEndWhileHeld ? 2 : 0;
    commit(trigger, a);
    commit(trigger, inbox(QStringLiteral("B"), 11));
    commit(trigger, inbox(QStringLiteral("C"), 12));
    if (syncEndWhileHeld)
        commit(3, nullptr);
    settle();
    QCOMPARE(m_model->dispatchedNow(), QStringList());
    QCOMPARE(ends.count(), 0);

    commit(8, nullptr, validation(sender, a));
    settle();
    QCOMPARE(m_model->dispatchedNow(), dispatched);
    QCOMPARE(m_service->commitSyncState(), finalTrigger);
    QCOMPARE(ends.count(), syncEndWhileHeld ? 1 : 0);
    if (syncEndWhileHeld)
        QCOMPARE(m_model->insertSizesNow(), QList<int>{3 - int(!resolves)});
}

void tst_KorvoMessageCommit::backlogSavedInBlocks()
{
    loginService();
    QSignalSpy starts(m_service.get(), &KorvoMessageService::signalDownloadAtLoginStart);
    QSignalSpy ends(m_service.get(), &KorvoMessageService::signalDownloadAtLoginEnd);
    for (int i = 0; i < 2500; ++i)
        commit(2, inbox(QStringLiteral("m%1").arg(i), 100 + i));
    settle();
    QCOMPARE(m_model->insertSizesNow(), (QList<int>{1000, 1000}));
    commit(3, nullptr);
    settle();
    QCOMPARE(m_model->insertSizesNow(), (QList<int>{1000, 1000, 500}));
    // The routing's record saves wait for each block and end with the backlog.
    QCOMPARE(m_model->saveEventsNow(), (QStringList{"defer", "insert 1000", "records", "insert 1000", "records",
                                                    "undefer", "insert 500", "records"}));
    QCOMPARE(starts.count(), 1);
    QCOMPARE(ends.count(), 1);
    QCOMPARE(m_model->lastServerMSN(nullptr), qint64(2599));
    QCOMPARE(m_service->commitSyncState(), 3);
    QVERIFY(m_service->commitSyncReport().startsWith(QStringLiteral("2500 messages downloaded")));
}

// A backlog message is written by its block only: the record's own saves
// are off while it is decoded and dispatched, and on again afterwards.
// Outside the backlog nothing changes.
void tst_KorvoMessageCommit::backlogRowsWrittenOnlyByBlocks_data()
{
    QTest::addColumn<int>("trigger");
    QTest::addColumn<bool>("writableWhileDecoded");
    QTest::newRow("log-on backlog (2)") << 2 << false;
    QTest::newRow("normal (0)") << 0 << true;
}

void tst_KorvoMessageCommit::backlogRowsWrittenOnlyByBlocks()
{
    QFETCH(int, trigger);
    QFETCH(bool, writableWhileDecoded);
    loginService();
    QList<QPointer<KorvoInbox>> messages;
    for (int i = 0; i < 3; ++i) {
        messages.append(inbox(QStringLiteral("w%1").arg(i), 100 + i));
        commit(trigger, messages.last());
    }
    settle();
    QCOMPARE(m_model->writableWhileDecoded, QList<bool>(3, writableWhileDecoded));
    for (const QPointer<KorvoInbox> &message : messages) {
        QVERIFY(message);
        QVERIFY(message->persist);
    }
    if (trigger == 2) {
        QCOMPARE(m_model->insertSizesNow(), QList<int>());
        commit(3, nullptr);
        settle();
        QCOMPARE(m_model->insertSizesNow(), QList<int>{3});
    } else {
        QCOMPARE(m_model->insertSizesNow(), (QList<int>{1, 1, 1}));
    }
}

// The sync end's figures: measured from the backlog's first message when the
// timers run, 0 ms and a rate of -1 when they do not.
void tst_KorvoMessageCommit::syncEndRate_data()
{
    QTest::addColumn<bool>("profiling");
    QTest::newRow("timers on: elapsed and rate") << true;
    QTest::newRow("timers off (production): 0 ms, rate -1") << false;
}

void tst_KorvoMessageCommit::syncEndRate()
{
    QFETCH(bool, profiling);
    m_service.reset();
    m_host = std::make_unique<ProfilingHost>(profiling);
    m_service = std::make_unique<KorvoMessageService>(m_host.get());
    m_service->setCommitModel(m_model.get());
    loginService();
    QSignalSpy ends(m_service.get(), &KorvoMessageService::signalDownloadAtLoginEnd);
    for (int i = 0; i < 50; ++i)
        commit(2, inbox(QStringLiteral("m%1").arg(i), 100 + i));
    settle();
    QTest::qWait(30);
    commit(3, nullptr);
    settle();
    QCOMPARE(ends.count(), 1);
    const double rate = ends.at(0).at(1).toDouble();
    const QString report = m_service->commitSyncReport();
    if (profiling) {
        QVERIFY2(rate > 0 && rate < 50 / 0.029, qPrintable(report));
        const QRegularExpression text(QStringLiteral("^50 messages downloaded, (\\d+) milliseconds, [0-9.e+]+ msgs/sec\\.$"));
        const QRegularExpressionMatch match = text.match(report);
        QVERIFY2(match.hasMatch(), qPrintable(report));
        QVERIFY(match.captured(1).toInt() >= 30);
    } else {
        QCOMPARE(rate, -1.0);
        QCOMPARE(report, QStringLiteral("50 messages downloaded, 0 milliseconds, -1 msgs/sec."));
    }
}

void tst_KorvoMessageCommit::lastMsnStaysBelowUnsavedItems_data()
{
    QTest::addColumn<bool>("heldForValidation");
    QTest::newRow("switchboard drop while a message is held") << true;
    QTest::newRow("decoy while a message waits for its download") << false;
}

// An item numbered above a message that is neither stored nor dropped must
// not move the last sequence number past it: after a crash the server would
// not send that message again.
void tst_KorvoMessageCommit::lastMsnStaysBelowUnsavedItems()
{
    QFETCH(bool, heldForValidation);

    m_model->lastMsn = 5;
    loginService();
    KorvoUser *sender = user(QStringLiteral("senderA"));
    KorvoInbox *waiting = inbox(QStringLiteral("A"), 10, sender);
    if (heldForValidation) {
        KorvoInboxMarks::setHeldForSenderValidation(waiting, true);
        KorvoInboxMarks::setIssuedValidation(waiting, true);
        commit(0, waiting);
        QMetaObject::invokeMethod(
                m_service->commitWorker(),
                [this] { m_service->commitWorker()->noteDroppedMsn(12, QStringLiteral("drop")); },
                Qt::BlockingQueuedConnection);
    } else {
        QCOMPARE(m_service->messageDownload(nullptr, {waiting}, 0), 1);
        commit(0, inbox(QStringLiteral("0"), 12));
    }
    settle();
    QCOMPARE(m_model->lastServerMSN(nullptr), qint64(9));
    if (!heldForValidation)
        return;

    commit(8, nullptr, validation(sender, waiting));
    settle();
    QCOMPARE(m_model->storedNow(), QList<qint64>{10});
    QCOMPARE(m_model->lastServerMSN(nullptr), qint64(12));
}

void tst_KorvoMessageCommit::shortBulkWriteIsRetried()
{
    loginService();
    m_model->failWrites = 1;
    LogCapture log;
    commit(0, inbox(QStringLiteral("A"), 20));
    settle();
    QCOMPARE(m_model->storedNow(), QList<qint64>());
    QVERIFY(log.lines().join('\n').contains(
            QStringLiteral("Could not complete database bulk insert, only 0/1 messages inserted.")));
    QCOMPARE(m_model->lastServerMSN(nullptr), qint64(1));

    commit(0, inbox(QStringLiteral("B"), 21));
    settle();
    QCOMPARE(m_model->storedNow(), (QList<qint64>{20, 21}));
    QCOMPARE(m_model->insertSizesNow(), (QList<int>{1, 2}));
}

void tst_KorvoMessageCommit::flushRetiresHeldMessages()
{
    loginService();
    QSignalSpy flushed(m_service.get(), &KorvoMessageService::signalDownloadFlushComplete);
    KorvoUser *sender = user(QStringLiteral("senderA"));
    KorvoInbox *held = inbox(QStringLiteral("A"), 10, sender);
    KorvoInboxMarks::setHeldForSenderValidation(held, true);
    commit(0, held);
    commit(0, inbox(QStringLiteral("B"), 11));
    commit(6, nullptr);
    settle();
    QCOMPARE(flushed.count(), 1);
    QVERIFY(held->deleted);
    QCOMPARE(m_model->dispatchedNow(), QStringList());
    // After the flush a new message goes straight through.
    commit(0, inbox(QStringLiteral("C"), 12));
    settle();
    QCOMPARE(m_model->dispatchedNow(), QStringList{"C"});
    QCOMPARE(m_service->commitSyncState(), 0);
}

void tst_KorvoMessageCommit::loggedOutWorkerRefusesMessages()
{
    LogCapture log;
    commit(0, inbox(QStringLiteral("A"), 10));
    settle();
    QCOMPARE(m_model->dispatchedNow(), QStringList());
    QVERIFY(log.lines().join('\n').contains(QStringLiteral(
            "Request could not be completed, message service is logged out, syncState = ON NORMAL")));
}

void tst_KorvoMessageCommit::neverStoredTypes_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("storeControl");
    QTest::addColumn<bool>("neverStored");
    QTest::newRow("text") << 1000 << false << false;
    QTest::newRow("4006 always") << 4006 << true << true;
    QTest::newRow("9200 always") << 9200 << true << true;
    QTest::newRow("4005 without the option") << 4005 << false << true;
    QTest::newRow("4005 with the option") << 4005 << true << false;
    QTest::newRow("9000 without the option") << 9000 << false << true;
}

void tst_KorvoMessageCommit::neverStoredTypes()
{
    QFETCH(int, type);
    QFETCH(bool, storeControl);
    QFETCH(bool, neverStored);
    QCOMPARE(KorvoMessageCommitThread::isNeverStoredType(type, storeControl), neverStored);
}

void tst_KorvoMessageCommit::chatStateFlagsText_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << 0 << QString();
    QTest::newRow("leave before delete") << 0x0C << QStringLiteral("LEAVE_CHAT | DELETE_CHAT | ");
    QTest::newRow("first and last") << 0x101 << QStringLiteral("ADD_USER | MODIFY_PINNED_FILES | ");
}

void tst_KorvoMessageCommit::chatStateFlagsText()
{
    QFETCH(int, flags);
    QFETCH(QString, text);
    QCOMPARE(KorvoMessageCommitThread::chatStateUpdateFlagsText(flags), text);
}

// Backlog arrivals wait in a queue while their decode runs ahead; a drop, a
// held message, a sync end and a validation queued among them still meet
// the messages in the order the link raised them.
void tst_KorvoMessageCommit::backlogArrivalsKeepTheirOrder_data()
{
    QTest::addColumn<int>("heldIndex"); // -1: none
    QTest::newRow("no sender validation") << -1;
    QTest::newRow("message 10 waits for its sender") << 10;
}

void tst_KorvoMessageCommit::backlogArrivalsKeepTheirOrder()
{
    QFETCH(int, heldIndex);
    loginService();
    KorvoMessageCommitThread *worker = m_service->commitWorker();
    KorvoUser *sender = user(QStringLiteral("slow"));
    QStringList ids;
    QList<KorvoInboxArrivalPtr> handOffs;
    KorvoInbox *held = nullptr;
    for (int i = 0; i < 60; ++i) {
        ids.append(QStringLiteral("b%1").arg(i));
        auto handOff = KorvoInboxArrivalPtr::create();
        handOff->record.reset(new KorvoInbox(1, false, ids.last(), QStringLiteral("vgroup"), 1000, 0, 1700000000, 0,
                                             QStringLiteral("app"), QStringLiteral("user"), 100 + i, nullptr,
                                             nullptr));
        if (i == heldIndex) {
            handOff->record->senderUser = sender;
            handOff->heldForSenderValidation = true;
            handOff->issuedValidation = true;
            held = handOff->record.data();
        }
        handOffs.append(handOff);
    }
    // All queued at once, as the link raises them: 30 messages, the drop of
    // a confirmation numbered above them, 30 more, the sync end.
    QMetaObject::invokeMethod(
            worker,
            [worker, handOffs] {
                for (int i = 0; i < handOffs.size(); ++i) {
                    const KorvoInboxArrivalPtr handOff = handOffs.at(i);
                    QMetaObject::invokeMethod(
                            worker, [worker, handOff] { worker->slotInboxArrived(nullptr, 2, handOff); },
                            Qt::QueuedConnection);
                    if (i == 29) {
                        QMetaObject::invokeMethod(
                                worker, [worker] { worker->slotDownloadDropped(nullptr, 2, 1000); },
                                Qt::QueuedConnection);
                    }
                }
                QMetaObject::invokeMethod(
                        worker, [worker] { worker->slotCommitMessage(nullptr, 3, nullptr, nullptr); },
                        Qt::QueuedConnection);
            },
            Qt::BlockingQueuedConnection);
    settle();
    settle();
    if (held) {
        // Everything from the held message on waits, and the last number
        // stays below it.
        QCOMPARE(m_model->dispatchedNow(), ids.mid(0, heldIndex));
        QVERIFY(m_model->lastServerMSN(nullptr) < held->serverMSN);
        QCOMPARE(m_service->commitSyncState(), 2);
        commit(8, nullptr, validation(sender, held));
        settle();
    }
    QCOMPARE(m_model->dispatchedNow(), ids);
    QCOMPARE(m_model->insertSizesNow(), QList<int>{60});
    QCOMPARE(m_model->storedNow().size(), 60);
    QCOMPARE(m_model->lastServerMSN(nullptr), qint64(1000));
    QCOMPARE(m_service->commitSyncState(), held ? 0 : 3);
}

QTEST_GUILESS_MAIN(tst_KorvoMessageCommit)
#include "tst_KorvoMessageCommit.moc"
