// Stored messages arriving on the link: the inbox record handed to the commit
// worker, the sender found or made, its validation with retries and back-off,
// and the answers that come too late.
#include "SwitchboardTestKit.h"
#include "support/LogCapture.h"
#include "switchboard/KorvoSwitchboardService.h"
#include "switchboard/KorvoSwitchboardTypes.h"
#include "userrequests/KorvoUserValidateUpdate.h"

#include <QSignalSpy>
#include <QTest>

using namespace KorvoCore;

namespace {

SwitchboardMessage messageFrom(const std::string &sender, qint64 msn, const std::string &body = "sealed")
{
    SwitchboardMessage m;
    auto *d = m.mutable_download_message();
    d->set_message_id("id-" + std::to_string(msn));
    d->set_message_type(1000);
    d->set_timestamp(1700000000 + msn);
    d->set_micro_secs(123456);
    d->set_read_timestamp(1700000100);
    d->set_from_appid(sender + "-app");
    d->set_from_uname(sender);
    d->set_vgroup_id("S" + sender);
    d->set_seq_number(msn);
    d->set_message_body(body);
    return m;
}

// Records inbox hand-offs and drops in the order the commit worker sees them.
struct CommitRecorder : QObject
{
    explicit CommitRecorder(KorvoSwitchboardService *service)
    {
        connect(service, &KorvoSwitchboardService::signalInboxReceived, this,
                [this](KorvoSession *, int, const KorvoInboxArrivalPtr &arrival) {
                    QMutexLocker locker(&mutex);
                    order.append(QStringLiteral("inbox %1").arg(arrival->record->serverMSN));
                    arrivals.append(arrival);
                },
                Qt::DirectConnection);
        connect(service, &KorvoSwitchboardService::signalDownloadDropped, this,
                [this](KorvoSession *, int, qint64 msn) {
                    QMutexLocker locker(&mutex);
                    order.append(QStringLiteral("drop %1").arg(msn));
                },
                Qt::DirectConnection);
    }
    QMutex mutex;
    QStringList order;
    QList<KorvoInboxArrivalPtr> arrivals;
};

} // namespace

class tst_KorvoSwitchboardIncoming : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void knownSenderReachesTheCommitWorker();
    void encryptionTypes_data();
    void encryptionTypes();
    void unknownSenderIsMadeAndDropsKeepArrivalOrder();
    void appClockTakesTheMilliseconds();
    void noSessionNoRecord();
    void oneRequestPerPendingSender();
    void validationSuccessHandsTheRequestOver();
    void backoff_data();
    void backoff();
    void retriesUpToTenThenValidationFailure();
    void hostSleepFlushesWithoutClose();
    void lateAnswersAreDiscarded();

private:
    void deliver(const SwitchboardMessage &message);
    void logOn();
    KorvoUserValidateUpdate *submitted(int index);
    void answer(KorvoUserValidateUpdate *context, int apiStatus, const QString &error);

    std::unique_ptr<SwitchboardTestSession> m_session;
    std::unique_ptr<FakeSwitchboardHost> m_host;
    std::unique_ptr<FakeSenderDirectory> m_directory;
    std::unique_ptr<KorvoSwitchboardService> m_service;
};

void tst_KorvoSwitchboardIncoming::init()
{
    m_session = std::make_unique<SwitchboardTestSession>();
    m_host = std::make_unique<FakeSwitchboardHost>();
    m_directory = std::make_unique<FakeSenderDirectory>();
    KorvoSwitchboardOptions options;
    options.host = m_host.get();
    options.senderDirectory = m_directory.get();
    m_service = std::make_unique<KorvoSwitchboardService>(options);
    KorvoSession::setCorrelationId(QStringLiteral("4711"));
}

void tst_KorvoSwitchboardIncoming::cleanup()
{
    m_service.reset();
    for (const auto &submission : m_directory->submissions)
        delete submission.context.data();
    m_directory.reset();
    m_host.reset();
    m_session.reset();
}

void tst_KorvoSwitchboardIncoming::deliver(const SwitchboardMessage &message)
{
    auto *worker = m_service->worker();
    KorvoSession *session = m_session->session.get();
    const QByteArray bytes = frameBytes(message);
    onWorker(worker, [=] { worker->slotReceivedProtobufMsg(session, bytes); });
}

void tst_KorvoSwitchboardIncoming::logOn()
{
    deliver(logonFrame());
    QCOMPARE(m_service->linkState(), int(SBLoggedIn));
}

KorvoUserValidateUpdate *tst_KorvoSwitchboardIncoming::submitted(int index)
{
    QMutexLocker locker(&m_directory->mutex);
    if (index >= m_directory->submissions.size())
        return nullptr;
    return qobject_cast<KorvoUserValidateUpdate *>(m_directory->submissions.at(index).context.data());
}

void tst_KorvoSwitchboardIncoming::answer(KorvoUserValidateUpdate *context, int apiStatus, const QString &error)
{
    auto *worker = m_service->worker();
    onWorker(worker, [=] {
        context->apiStatus = apiStatus;
        context->errorText = error;
        worker->slotValidationComplete(context);
    });
}

void tst_KorvoSwitchboardIncoming::knownSenderReachesTheCommitWorker()
{
    KorvoUser *alice = m_directory->knownSender(QStringLiteral("alice"));
    logOn();
    LogCapture log;
    CommitRecorder commit(m_service.get());
    SwitchboardMessage m = messageFrom("alice", 7, "\x01\x02sealed");
    m.mutable_download_message()->set_encryption_type(SwitchboardMessage::DownloadMessage::KORVO);
    deliver(m);
    QCOMPARE(commit.arrivals.size(), 1);
    const KorvoInboxArrivalPtr arrival = commit.arrivals.first();
    const KorvoInbox &record = *arrival->record;
    QCOMPARE(record.msgID, QStringLiteral("id-7"));
    QCOMPARE(record.vGroupID, QStringLiteral("Salice"));
    QCOMPARE(record.type, 1000);
    QCOMPARE(record.readTimestamp, 1700000100);
    QCOMPARE(record.timestamp, 1700000007);
    QCOMPARE(record.usec, 123456);
    QCOMPARE(record.senderAppID, QStringLiteral("alias:alice-app"));
    QCOMPARE(record.senderUserID, QStringLiteral("alias:alice"));
    QCOMPARE(record.serverMSN, qint64(7));
    QCOMPARE(record.senderUser.data(), alice);
    QCOMPARE(record.state, int(KorvoMessage::Downloaded));
    QCOMPARE(arrival->encryptedBody, QByteArray("\x01\x02sealed"));
    QCOMPARE(arrival->encryptionType, 1);
    QCOMPARE(arrival->receiveSeqNum, quint64(1));
    QVERIFY(!arrival->createdSender);
    QVERIFY(arrival->newlyReceived);
    QVERIFY(!arrival->heldForSenderValidation);
    QVERIFY(!arrival->issuedValidation);
    // Handed on without thread affinity, for the commit worker to pull.
    QVERIFY(record.thread() == nullptr);
    QVERIFY(log.lines(QtInfoMsg).contains(
        QStringLiteral("SWITCHBOARD DOWNLOAD: { CorrId : 4711, serverMSN : 7, msgID : id-7, msgType : ")
        + KorvoMessage::msgTypeToString(1000) + QStringLiteral(" }")));
    QVERIFY(m_directory->submissions.isEmpty());
}

void tst_KorvoSwitchboardIncoming::encryptionTypes_data()
{
    QTest::addColumn<int>("type"); // -1: absent
    QTest::addColumn<bool>("handedOn");
    QTest::addColumn<int>("recorded");
    QTest::newRow("absent keeps the default") << -1 << true << 0;
    QTest::newRow("none") << 0 << true << 0;
    QTest::newRow("korvo") << 1 << true << 1;
    QTest::newRow("mls is discarded") << 2 << false << 0;
}

void tst_KorvoSwitchboardIncoming::encryptionTypes()
{
    QFETCH(int, type);
    QFETCH(bool, handedOn);
    QFETCH(int, recorded);
    m_directory->knownSender(QStringLiteral("alice"));
    logOn();
    LogCapture log;
    CommitRecorder commit(m_service.get());
    SwitchboardMessage m = messageFrom("alice", 3);
    if (type >= 0)
        m.mutable_download_message()->set_encryption_type(SwitchboardMessage::DownloadMessage::EncryptionType(type));
    deliver(m);
    // Counted by the guard either way.
    QCOMPARE(m_service->sessionItemCount(), 1);
    QCOMPARE(commit.arrivals.size(), handedOn ? 1 : 0);
    if (handedOn)
        QCOMPARE(commit.arrivals.first()->encryptionType, recorded);
    QCOMPARE(log.contains(QStringLiteral(
                 "SWITCHBOARD DOWNLOAD: Discarded MLS message as MLS service is disabled in environment.")),
             !handedOn);
}

void tst_KorvoSwitchboardIncoming::unknownSenderIsMadeAndDropsKeepArrivalOrder()
{
    m_directory->knownSender(QStringLiteral("alice"));
    m_directory->uncreatable.insert(QStringLiteral("carol"));
    m_host->lastMsn = 4;
    logOn();
    LogCapture log;
    CommitRecorder commit(m_service.get());
    deliver(messageFrom("alice", 5));
    deliver(messageFrom("bob", 6));   // made now
    deliver(messageFrom("carol", 7)); // cannot be made
    deliver(messageFrom("bob", 8));   // known since 6
    QCOMPARE(commit.order, (QStringList{"inbox 5", "inbox 6", "drop 7", "inbox 8"}));
    QVERIFY(!commit.arrivals.at(0)->createdSender);
    QVERIFY(commit.arrivals.at(1)->createdSender);
    QVERIFY(!commit.arrivals.at(2)->createdSender);
    QCOMPARE(commit.arrivals.at(1)->record->senderUser, commit.arrivals.at(2)->record->senderUser);
    QVERIFY(log.contains(QStringLiteral("SWITCHBOARD THREAD: Create new user failed. Dropped message"
                                        "\n\tServer MSN        : 7"
                                        "\n\tServer UserID Hash: carol"
                                        "\n\tServer AppID  Hash: carol-app"
                                        "\n\tServer MsgID      : id-7"
                                        "\n\tMessage Type      : 1000"
                                        "\n\tMessage Time      : 1700000007"
                                        "\n\tVgroupID          : Scarol")));
    // The switchboard never moves the account's last server MSN itself.
    QCOMPARE(m_host->lastMsn.load(), qint64(4));
}

void tst_KorvoSwitchboardIncoming::appClockTakesTheMilliseconds()
{
    m_directory->knownSender(QStringLiteral("alice"));
    logOn();
    QSignalSpy clock(m_service.get(), &KorvoSwitchboardService::signalAppClockMilliseconds);
    m_host->clockSecond = 1700000002;
    deliver(messageFrom("alice", 1)); // another second
    QCOMPARE(clock.count(), 0);
    deliver(messageFrom("alice", 2));
    QCOMPARE(clock.count(), 1);
    QCOMPARE(clock.at(0).at(0).toInt(), 123);
}

void tst_KorvoSwitchboardIncoming::noSessionNoRecord()
{
    logOn();
    LogCapture log;
    CommitRecorder commit(m_service.get());
    auto *worker = m_service->worker();
    const SwitchboardMessage m = messageFrom("alice", 1);
    onWorker(worker, [=] { worker->processNewMessage(nullptr, m); });
    QVERIFY(log.contains(QStringLiteral("SWITCHBOARD THREAD: processNewMessage failed, no active session.")));
    QVERIFY(commit.order.isEmpty());
    QCOMPARE(m_service->sessionItemCount(), 0);
}

void tst_KorvoSwitchboardIncoming::oneRequestPerPendingSender()
{
    m_directory->knownSender(QStringLiteral("alice"));
    m_directory->unknownDevice.insert(QStringLiteral("alias:bob"));
    m_directory->roomKeyMismatch.insert(QStringLiteral("alias:dave"));
    logOn();
    LogCapture log;
    CommitRecorder commit(m_service.get());
    deliver(messageFrom("bob", 1));
    deliver(messageFrom("alice", 2));
    deliver(messageFrom("bob", 3));
    deliver(messageFrom("dave", 4));
    QCOMPARE(m_directory->submissions.size(), 2);
    QCOMPARE(m_service->worker()->pendingValidationCount(), 2);
    const QList<bool> held = {true, false, true, true};
    const QList<bool> issued = {true, false, false, true};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(commit.arrivals.at(i)->heldForSenderValidation, held.at(i));
        QCOMPARE(commit.arrivals.at(i)->issuedValidation, issued.at(i));
    }
    KorvoUserValidateUpdate *bob = submitted(0);
    QVERIFY(bob);
    QCOMPARE(bob->users.size(), 1);
    QCOMPARE(bob->users.first()->userIDHash, QStringLiteral("alias:bob"));
    QCOMPARE(bob->parameters.value(36).toULongLong(), m_service->logonStamp());
    QCOMPARE(bob->parameters.value(35).toInt(), 0);
    QCOMPARE(bob->parameters.value(1).toString(), QStringLiteral("Sbob"));
    QCOMPARE(bob->parameters.value(34).toBool(), false);
    QCOMPARE(m_directory->submissions.at(0).delayMs, 0);
    QCOMPARE(submitted(1)->parameters.value(34).toBool(), true);
    QVERIFY(log.contains(QStringLiteral("MESSAGE COMMIT: Sender = <redacted>, App = <redacted>, pending user "
                                        "validation.")));
    QVERIFY(log.contains(QStringLiteral("SWITCHBOARD VALIDATION REQUEST: Pending Sender Validation Requests "
                                        "Remaining: 2")));
}

void tst_KorvoSwitchboardIncoming::validationSuccessHandsTheRequestOver()
{
    m_directory->unknownDevice.insert(QStringLiteral("alias:bob"));
    logOn();
    deliver(messageFrom("bob", 1));
    QSignalSpy validated(m_service.get(), &KorvoSwitchboardService::signalSenderValidated);
    LogCapture log;
    QPointer<KorvoUserValidateUpdate> context = submitted(0);
    answer(context, 0, QString());
    QCOMPARE(validated.count(), 1);
    QCOMPARE(validated.at(0).at(1).toInt(), int(SyncOnSenderValidation));
    QCOMPARE(validated.at(0).at(2).value<KorvoUserValidateUpdate *>(), context.data());
    QCOMPARE(m_service->worker()->pendingValidationCount(), 0);
    QVERIFY(log.contains(QStringLiteral("SWITCHBOARD VALIDATION COMPLETE: Pending Sender Validation Requests "
                                        "Remaining: 0")));
    // The commit worker owns it now: not deleted here.
    QTest::qWait(20);
    QVERIFY(!context.isNull());

    // A second message of the validated sender issues a new request.
    deliver(messageFrom("bob", 2));
    QCOMPARE(m_directory->submissions.size(), 2);
}

void tst_KorvoSwitchboardIncoming::backoff_data()
{
    QTest::addColumn<int>("retry");
    QTest::addColumn<quint32>("random");
    QTest::addColumn<int>("delayMs");
    // k = 1 + random % 100
    QTest::newRow("first request") << 0 << 99u << 0;
    QTest::newRow("retry 1, k 1") << 1 << 0u << 5;
    QTest::newRow("retry 1, k 100") << 1 << 99u << 500;
    QTest::newRow("retry 2, k 50") << 2 << 49u << 500;
    QTest::newRow("retry 3, k 100") << 3 << 199u << 1500;
    QTest::newRow("retry 4, k 1") << 4 << 100u << 25;
    QTest::newRow("retry 4, k 100") << 4 << 399u << 2500;
    QTest::newRow("retry 10, k 100") << 10 << 99u << 44500;
}

void tst_KorvoSwitchboardIncoming::backoff()
{
    QFETCH(int, retry);
    QFETCH(quint32, random);
    QFETCH(int, delayMs);
    QCOMPARE(KorvoSwitchboardThread::validationBackoffMs(retry, random), delayMs);
}

void tst_KorvoSwitchboardIncoming::retriesUpToTenThenValidationFailure()
{
    m_directory->unknownDevice.insert(QStringLiteral("alias:bob"));
    m_host->random = 0xffffffffu; // k = 96
    logOn();
    deliver(messageFrom("bob", 1));
    QSignalSpy flush(m_service.get(), &KorvoSwitchboardService::signalCommitFlush);
    LogCapture log;
    for (int retry = 0; retry <= 9; ++retry)
        answer(submitted(retry), 500, QStringLiteral("Server Error"));
    QCOMPARE(m_directory->submissions.size(), 11);
    QCOMPARE(submitted(10)->parameters.value(35).toInt(), 10);
    QCOMPARE(m_directory->submissions.at(1).delayMs, 480);
    QCOMPARE(m_directory->submissions.at(4).delayMs, 2400);
    QVERIFY(log.contains(QStringLiteral("MESSAGE COMMIT: Re-issuing validation request. Retry = 1, Backoff = 480ms.")));
    QVERIFY(log.contains(QStringLiteral("SWITCHBOARD THREAD: Sender = <redacted>, failed user validation, error = "
                                        "Server Error")));
    QCOMPARE(flush.count(), 0);

    answer(submitted(10), 500, QStringLiteral("Server Error"));
    QCOMPARE(m_directory->submissions.size(), 11);
    QCOMPARE(flush.count(), 1);
    QCOMPARE(flush.at(0).at(0).toInt(), int(SyncOnFlushNoAck));
    QVERIFY(log.contains(QStringLiteral("failed user validation, error = Server Error, aborting download and "
                                        "performing message flush, and user logout")));
    QVERIFY(log.contains(QStringLiteral("SWITCHBOARD THREAD: Performing forced socket close from error = "
                                        "Validation Failure")));
    QCOMPARE(m_service->worker()->pendingValidationCount(), 0);
}

void tst_KorvoSwitchboardIncoming::hostSleepFlushesWithoutClose()
{
    m_directory->unknownDevice.insert(QStringLiteral("alias:bob"));
    logOn();
    deliver(messageFrom("bob", 1));
    QSignalSpy flush(m_service.get(), &KorvoSwitchboardService::signalCommitFlush);
    LogCapture log;
    answer(submitted(0), 0, QStringLiteral("Host Sleep"));
    QCOMPARE(flush.count(), 1);
    QCOMPARE(flush.at(0).at(0).toInt(), int(SyncOnFlushNoAck));
    QVERIFY(log.contains(QStringLiteral("error = Host Sleep, aborting download and performing message flush.")));
    QVERIFY(!log.contains(QStringLiteral("Performing forced socket close")));
    QCOMPARE(m_directory->submissions.size(), 1);
    QCOMPARE(m_service->worker()->pendingValidationCount(), 0);
}

void tst_KorvoSwitchboardIncoming::lateAnswersAreDiscarded()
{
    m_directory->unknownDevice.insert(QStringLiteral("alias:bob"));
    m_directory->unknownDevice.insert(QStringLiteral("alias:eve"));
    logOn();
    deliver(messageFrom("bob", 1));
    QSignalSpy validated(m_service.get(), &KorvoSwitchboardService::signalSenderValidated);

    // An answer from an earlier connection.
    QTest::qWait(3);
    deliver(logonFrame());
    LogCapture log;
    QPointer<KorvoUserValidateUpdate> stale = submitted(0);
    answer(stale, 0, QString());
    QVERIFY(log.contains(
        QStringLiteral("SWITCHBOARD THREAD: Discarding validation response from previous switchboard session.")));
    QTRY_VERIFY(stale.isNull());

    // Answers after a flush: a success finds no pending sender, a failure has
    // no held message left to retry.
    m_directory->unknownDevice.insert(QStringLiteral("alias:frank"));
    m_directory->unknownDevice.insert(QStringLiteral("alias:gary"));
    deliver(messageFrom("eve", 2));
    deliver(messageFrom("frank", 3));
    deliver(messageFrom("gary", 4));
    QCOMPARE(m_directory->submissions.size(), 4);
    QPointer<KorvoUserValidateUpdate> eve = submitted(1);
    QPointer<KorvoUserValidateUpdate> frank = submitted(2);
    QPointer<KorvoUserValidateUpdate> gary = submitted(3);
    answer(eve, 0, QStringLiteral("Host Sleep")); // flushes
    QCOMPARE(m_service->worker()->pendingValidationCount(), 0);
    answer(frank, 0, QString());
    QVERIFY(log.contains(QStringLiteral(
        "SWITCHBOARD THREAD: validation response ignored, no pending request (probably purged).")));
    answer(gary, 500, QStringLiteral("Server Error"));
    QTRY_VERIFY(eve.isNull());
    QTRY_VERIFY(frank.isNull());
    QTRY_VERIFY(gary.isNull());
    QCOMPARE(validated.count(), 0);
    QCOMPARE(m_directory->submissions.size(), 4);
}

QTEST_GUILESS_MAIN(tst_KorvoSwitchboardIncoming)
#include "tst_KorvoSwitchboardIncoming.moc"
