// What the commit worker does beside storing and routing messages, over real
// conversations in a temporary account database: read positions from the
// user's other devices, the work after the log-on backlog, the room validity
// of a validated sender, and cache loads asked for by the views.
#include "../messaging/ConvoTestSupport.h"
#include "../messaging/FakeMessageSession.h"
#include "SubscriberTestDoubles.h"

#include "messageservice/KorvoCommitModel.h"
#include "messageservice/KorvoInboxMarks.h"
#include "messageservice/KorvoMessageCommitThread.h"
#include "messageservice/KorvoMessageService.h"
#include "messageservice/KorvoMessageServiceHost.h"
#include "messaging/KorvoInbox.h"
#include "userrequests/KorvoUserValidateUpdate.h"

#include <QSignalSpy>
#include <QtTest>

using namespace KorvoCore;

namespace {

// The records' own model; only the packet decode is stood in for. What the
// worker asks of the outside is recorded.
class HousekeepingModel : public KorvoCommitModel
{
public:
    KorvoDecodeResult decode(KorvoInbox &) override
    {
        KorvoDecodeResult result;
        result.status = 1;
        return result;
    }
    void keyPairMaintenance(const KorvoMessageSession *session) override
    {
        calls.append(QStringLiteral("keys"));
        maintainedFor = session;
        KorvoCommitModel::keyPairMaintenance(session);
    }
    void purgeMigrationRoutes() override
    {
        calls.append(QStringLiteral("purge"));
        KorvoCommitModel::purgeMigrationRoutes();
    }
    void flushAllListUpdates() override
    {
        calls.append(QStringLiteral("lists"));
        KorvoCommitModel::flushAllListUpdates();
    }

    QStringList calls;
    const KorvoMessageSession *maintainedFor = nullptr;
};

class ModeHost : public KorvoMessageServiceHost
{
public:
    explicit ModeHost(int mode) : m_mode(mode) {}
    int runtimeMode() const override { return m_mode; }
    void setConvoBackupHeld(bool held) override { holds.append(held); }
    void setContactBackupHeld(bool held) override { contactSteps.append(held ? "hold" : "lift"); }
    void submitContactBackupIfNeeded() override { contactSteps.append("backup"); }
    void readSyncApplied(quint64 protoSize, int reports, int stale, qint64 elapsedMs) override
    {
        readSyncs.append({qint64(protoSize), reports, stale});
        QVERIFY(elapsedMs >= 0);
    }

    QList<bool> holds;
    // One entry per applied batch of read reports: size, reports, stale ones.
    QList<QList<qint64>> readSyncs;
    // The contact side, in order: the hold lifted before a backup is asked.
    QStringList contactSteps;

private:
    int m_mode;
};

} // namespace

class tst_KorvoCommitHousekeeping : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void readPositionsAtSyncEnd();
    void workAfterBacklog_data();
    void workAfterBacklog();
    void roomValidityOfValidatedSender_data();
    void roomValidityOfValidatedSender();
    void cacheLoadsForTheViews();

private:
    void start(int runtimeMode = 1);
    KorvoInbox *received(const QString &msgID, const QString &vGroupID, KorvoUser *sender);
    KorvoConvo *makeConvo(const QString &vGroupID, const QList<KorvoUser *> &members);
    void commit(int trigger, KorvoInbox *message, KorvoUserValidateUpdate *context = nullptr);
    void settle();

    std::unique_ptr<ConvoTestFixture> m_fx;
    std::unique_ptr<FakeMessageSession> m_messages;
    std::unique_ptr<ModeHost> m_host;
    std::unique_ptr<KorvoMessageService> m_service;
    HousekeepingModel m_model;
    RecordingBackups m_backups;
    QList<KorvoConvo *> m_corrections;
    QList<QList<KorvoUser *>> m_refreshes;
    QObject m_holder;
    KorvoUser *m_bob = nullptr;
    int m_serial = 0;
};

void tst_KorvoCommitHousekeeping::init()
{
    m_fx = std::make_unique<ConvoTestFixture>();
    QVERIFY(m_fx->isReady());
    m_messages = std::make_unique<FakeMessageSession>();
    m_messages->sharedContext = m_fx->session->cryptoContext();
    m_messages->usersSession = m_fx->session.get();
    m_messages->self = m_fx->self;
    KorvoConvo::setMessageSession(m_messages.get());
    m_bob = m_fx->user(QStringLiteral("bob@example.com"));
    m_model.calls.clear();
    m_model.maintainedFor = nullptr;
    m_model.setBackups(&m_backups);
    m_backups.sessions.clear();
    m_corrections.clear();
    m_refreshes.clear();
    m_model.setReadCorrection([this](KorvoConvo &convo) { m_corrections.append(&convo); });
    m_model.setUserRefresh([this](const QList<KorvoUser *> &users) { m_refreshes.append(users); });
}

void tst_KorvoCommitHousekeeping::cleanup()
{
    m_service.reset();
    m_host.reset();
    KorvoConvo::setConvoBackupNeeded(false);
    for (const QString &key : KorvoDBCaches::convoList()->keys()) {
        if (auto *convo = qobject_cast<KorvoConvo *>(KorvoDBCaches::convoList()->findItem(key)))
            convo->messageList.clear();
    }
    qDeleteAll(m_holder.children());
    KorvoMessage::clearLiveMessages();
    KorvoConvo::setMessageSession(nullptr);
    m_fx.reset();
    m_messages.reset();
}

void tst_KorvoCommitHousekeeping::start(int runtimeMode)
{
    m_host = std::make_unique<ModeHost>(runtimeMode);
    m_service = std::make_unique<KorvoMessageService>(m_host.get());
    m_service->setCommitModel(&m_model);
    m_service->login(nullptr, false);
    QTRY_COMPARE(m_service->serviceState(), int(KorvoMessageServiceTypes::StateLoggedIn));
}

KorvoInbox *tst_KorvoCommitHousekeeping::received(const QString &msgID, const QString &vGroupID, KorvoUser *sender)
{
    const int serial = ++m_serial;
    auto *message = new KorvoInbox(KorvoMessage::Downloaded, false, msgID, vGroupID, 1000, 0, 1700000000 + serial, 0,
                                   QStringLiteral("sender-app"), sender->userId(), 100 + serial, sender,
                                   m_messages.get());
    message->senderUser = sender;
    message->setParent(&m_holder);
    return message;
}

KorvoConvo *tst_KorvoCommitHousekeeping::makeConvo(const QString &vGroupID, const QList<KorvoUser *> &members)
{
    auto *convo = new KorvoConvo(m_fx->session.get(), vGroupID, QStringLiteral("title"), members, 3600, 0, true,
                                 false, true);
    KorvoConvo::convoAdd(vGroupID, convo, false);
    return convo;
}

void tst_KorvoCommitHousekeeping::commit(int trigger, KorvoInbox *message, KorvoUserValidateUpdate *context)
{
    QVERIFY(m_service->commitMessage(nullptr, trigger, message, context));
}

void tst_KorvoCommitHousekeeping::settle()
{
    QMetaObject::invokeMethod(m_service->commitWorker(), [] {}, Qt::BlockingQueuedConnection);
}

// Reports wait for the end of the backlog. A newer position moves the
// conversation's marker; an older one is answered with this device's own;
// a report for a conversation unknown here is handed back for clearing.
void tst_KorvoCommitHousekeeping::readPositionsAtSyncEnd()
{
    start();
    KorvoConvo *ahead = makeConvo(QStringLiteral("S0001"), {m_bob});
    KorvoConvo *behind = makeConvo(QStringLiteral("S0002"), {m_bob});
    ahead->lastReadTimestamp = 5000000;
    behind->lastReadTimestamp = 9000000;
    QSignalSpy clears(m_service.get(), &KorvoMessageService::signalClearDeviceSync);

    KorvoDeviceSyncList reports;
    const auto report = [](const QString &id, quint64 readTime, quint64 secs) {
        KorvoDeviceSyncReport r;
        r.vGroupID = id;
        r.read_time = readTime;
        r.secs = secs;
        r.micro_secs = 250;
        return r;
    };
    reports.reports = {report(ahead->vGroupID, 77, 6), report(behind->vGroupID, 88, 8),
                       report(QStringLiteral("S-unknown"), 99, 7)};
    reports.serializedSize = 321;
    QVERIFY(m_service->commitDeviceSync(2, reports));
    commit(2, received(QStringLiteral("m1"), ahead->vGroupID, m_bob));
    settle();
    QCOMPARE(ahead->lastReadTimestamp.load(), 5000000);

    commit(3, nullptr);
    settle();
    QCOMPARE(ahead->lastReadTimestamp.load(), 6000250);
    QCOMPARE(ahead->lastViewTimestamp.load(), 77);
    QCOMPARE(behind->lastReadTimestamp.load(), 9000000);
    QCOMPARE(m_corrections, QList<KorvoConvo *>{behind});
    QTRY_COMPARE(clears.size(), 1);
    const auto cleared = clears.first().at(1).value<KorvoDeviceSyncList>();
    QCOMPARE(cleared.reports.size(), 1);
    QCOMPARE(cleared.reports.first().vGroupID, QStringLiteral("S-unknown"));
    // One read-sync metric for the batch: its stored size, three reports,
    // one of them for a conversation unknown here.
    QCOMPARE(m_host->readSyncs, (QList<QList<qint64>>{{321, 3, 1}}));
}

void tst_KorvoCommitHousekeeping::workAfterBacklog_data()
{
    QTest::addColumn<int>("runtimeMode");
    QTest::addColumn<bool>("backupNeeded");
    QTest::addColumn<int>("backupsQueued");
    QTest::addColumn<QStringList>("contactSteps");

    const QStringList liftThenAsk{"lift", "backup"};
    QTest::newRow("backup due") << 1 << true << 1 << liftThenAsk;
    QTest::newRow("backup not due") << 1 << false << 0 << liftThenAsk;
    QTest::newRow("runtime mode 2 never backs up") << 2 << true << 0 << QStringList{"lift"};
}

// After the backlog is stored: the deferred conversation list updates, the
// backup hold lifted and a due backup queued for the messages' session, the
// contact-backup hold lifted and a contact backup asked for (outside runtime
// mode 2), the key-pair maintenance and the migration purge, in that order.
void tst_KorvoCommitHousekeeping::workAfterBacklog()
{
    QFETCH(int, runtimeMode);
    QFETCH(bool, backupNeeded);
    QFETCH(int, backupsQueued);
    QFETCH(QStringList, contactSteps);

    start(runtimeMode);
    KorvoConvo *convo = makeConvo(QStringLiteral("S0001"), {m_bob});
    convo->pendingListAction = 2;
    KorvoConvo::setConvoBackupNeeded(backupNeeded);
    commit(2, received(QStringLiteral("m1"), convo->vGroupID, m_bob));
    settle();
    QVERIFY(m_model.calls.isEmpty());

    commit(3, nullptr);
    settle();
    QCOMPARE(m_model.calls, (QStringList{"lists", "keys", "purge"}));
    QCOMPARE(convo->pendingListAction.load(), 0);
    QCOMPARE(m_host->holds, QList<bool>{false});
    QCOMPARE(m_host->contactSteps, contactSteps);
    QCOMPARE(m_backups.sessions.size(), backupsQueued);
    if (backupsQueued)
        QCOMPARE(m_backups.sessions.first(), m_fx->session.get());
    QCOMPARE(m_model.maintainedFor, m_messages.get());
}

void tst_KorvoCommitHousekeeping::roomValidityOfValidatedSender_data()
{
    QTest::addColumn<QByteArray>("currentKey");
    QTest::addColumn<bool>("roomValidity");
    QTest::addColumn<bool>("updated");
    QTest::addColumn<bool>("refreshed");

    const QByteArray key(32, '\x42');
    QTest::newRow("new key recorded in rooms") << key << true << true << false;
    QTest::newRow("key gone: recorded and refreshed") << QByteArray() << true << true << true;
    QTest::newRow("no room update asked") << key << false << false << false;
}

// The sender's current key replaces a different recorded one in every room
// that lists the sender; other conversations keep theirs.
void tst_KorvoCommitHousekeeping::roomValidityOfValidatedSender()
{
    QFETCH(QByteArray, currentKey);
    QFETCH(bool, roomValidity);
    QFETCH(bool, updated);
    QFETCH(bool, refreshed);

    start();
    const QByteArray oldKey(32, '\x07');
    KorvoConvo *room = makeConvo(QStringLiteral("S0001"), {m_bob});
    KorvoConvo *group = makeConvo(QStringLiteral("G0002"), {m_bob});
    room->setMemberValidity(m_bob->serverIdHash(), oldKey);
    group->setMemberValidity(m_bob->serverIdHash(), oldKey);
    m_bob->setUserSigningKey(currentKey, false);

    KorvoInbox *held = received(QStringLiteral("A"), room->vGroupID, m_bob);
    KorvoInboxMarks::setHeldForSenderValidation(held, true);
    KorvoInboxMarks::setIssuedValidation(held, true);
    commit(0, held);
    auto *context = new KorvoUserValidateUpdate(nullptr, {m_bob}, true, true, 0);
    context->users = {m_bob};
    context->parameters.insert(32, QVariant::fromValue<QObject *>(held));
    context->parameters.insert(34, roomValidity);
    context->apiStatus = 0;
    context->result = 1;
    commit(8, nullptr, context);
    settle();

    QCOMPARE(room->memberValidityKey(m_bob->serverIdHash()), updated ? currentKey : oldKey);
    QCOMPARE(group->memberValidityKey(m_bob->serverIdHash()), oldKey);
    QCOMPARE(m_refreshes.size(), refreshed ? 1 : 0);
    if (refreshed)
        QCOMPARE(m_refreshes.first(), QList<KorvoUser *>{m_bob});
}

// -1 loads the unread messages a freshly loaded conversation lacks; an index
// near the end of the cache loads the next page, one far from it nothing.
void tst_KorvoCommitHousekeeping::cacheLoadsForTheViews()
{
    start();
    const QString id = QStringLiteral("S0001");
    KorvoConvo *convo = makeConvo(id, {m_bob});
    for (int i = 0; i < 60; ++i)
        convo->addMessage(received(QStringLiteral("m%1").arg(i), id, m_bob));
    QCOMPARE(convo->messageList.count(), 60);

    std::unique_ptr<KorvoConvo> loaded = m_fx->load(id);
    QVERIFY(loaded);
    loaded->unreadMessages = 3;
    QCOMPARE(loaded->messageList.count(), 0);
    KorvoMessageCommitThread *worker = m_service->commitWorker();
    KorvoConvo *view = loaded.get();
    QMetaObject::invokeMethod(worker, [worker, view] { worker->slotCacheMessages(view, -1); },
                              Qt::BlockingQueuedConnection);
    const int firstPage = loaded->messageList.count();
    QVERIFY2(firstPage > 3, qPrintable(QString::number(firstPage)));

    QMetaObject::invokeMethod(worker, [worker, view] { worker->slotCacheMessages(view, 0); },
                              Qt::BlockingQueuedConnection);
    QCOMPARE(loaded->messageList.count(), firstPage);
    const int nearEnd = firstPage - 2;
    QMetaObject::invokeMethod(worker, [worker, view, nearEnd] { worker->slotCacheMessages(view, nearEnd); },
                              Qt::BlockingQueuedConnection);
    QCOMPARE(loaded->messageList.count(), 60);
    loaded->messageList.clear();
}

QTEST_GUILESS_MAIN(tst_KorvoCommitHousekeeping)
#include "tst_KorvoCommitHousekeeping.moc"
