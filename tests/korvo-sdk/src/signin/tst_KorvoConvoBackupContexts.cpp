// The conversation backup and restore requests of a signed-in account
// against a private local test network: the server checks the uploaded
// backup against its hash and hands it back to the restore.
#include "SessionTestFixture.h"
#include "TestNetServer.h"
#include "support/LogCapture.h"

#include "ConvoBackup.pb.h"
#include "session/KorvoSessionHooks.h"
#include "session/KorvoSessionState.h"
#include "signin/KorvoConvoBackupContext.h"
#include "signin/KorvoConvoBackupMetrics.h"
#include "signin/KorvoConvoRestoreContext.h"
#include "transport/KorvoBackupQueries.h"
#include "transport/KorvoServerEndpoints.h"
#include "transport/KorvoTaskService.h"

#include <QSignalSpy>
#include <QtTest>

using namespace KorvoCore;

namespace {

// Rooms of 3 and 5 active members and four one-to-one conversations; "carol"
// is in both rooms.
class BackupHooks : public KorvoSessionHooks
{
public:
    bool backupConvos(ConvoBackup *backup, int, int, qint64) override
    {
        const QList<QStringList> rooms{{"carol", "dave", "erin"}, {"carol", "frank", "grace", "heidi", "ivan"}};
        for (const QStringList &names : rooms) {
            auto *room = backup->add_rooms();
            room->set_vgroupid("room-" + std::to_string(backup->rooms_size()));
            for (const QString &name : names) {
                auto *member = room->mutable_state()->add_activemembers();
                member->set_name(name.toStdString());
                member->set_idhash(("h-" + name).toStdString());
            }
        }
        for (const char *peer : {"judy", "mallory", "niaj", "olivia"}) {
            auto *convo = backup->add_convos();
            convo->set_vgroupid(std::string("dm-") + peer);
            auto *member = convo->add_participants();
            member->set_name(peer);
            member->set_idhash(std::string("h-") + peer);
        }
        return true;
    }
};

class BackupOn : public KorvoBackupQueries
{
public:
    bool convoBackupEnabled() const override { return true; }
};

class RecordingMetrics : public KorvoConvoBackupMetrics
{
public:
    QList<Event> events;
    void report(const Event &event) override { events.append(event); }
};

class RecordingCreator : public KorvoConvoRestoreContext::ContactCreator
{
public:
    KorvoConvoRestoreContext::Members asked;
    std::function<void()> done;
    void createContacts(const KorvoConvoRestoreContext::Members &members, QObject *,
                        std::function<void()> finished) override
    {
        asked = members;
        done = std::move(finished);
    }
};

} // namespace

class tst_KorvoConvoBackupContexts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void storedBackupCarriesItsHashAndCounts();
    void refusedBackupStaysNeeded();
    void restoreShortReplies_data();
    void restoreShortReplies();
    void corruptBackupFails();
    void restoreMakesMissingContactsFirst();

private:
    QJsonObject control(const QString &action, QJsonObject fields = {});
    template <typename Context> void run(Context &context);
    void upload();

    std::unique_ptr<TestNetServer> m_net;
    std::unique_ptr<SessionTestFixture> m_fx;
    std::unique_ptr<KorvoTaskService> m_service;
    BackupHooks m_hooks;
    BackupOn m_backupOn;
    RecordingMetrics m_metrics;
    QString m_uname;
};

void tst_KorvoConvoBackupContexts::initTestCase()
{
    m_net = std::make_unique<TestNetServer>(QStringLiteral(KORVO_SOURCE_DIR), QStringLiteral(KORVO_TESTNET_KEY_DIR));
    QVERIFY2(m_net->start(), "the local test network did not start");
    KorvoServerEndpoints::setServerBaseUrls(m_net->baseUrl(), QString());
    KorvoBackupQueries::setInstalled(&m_backupOn);
    KorvoConvoBackupMetrics::setInstalled(&m_metrics);
}

void tst_KorvoConvoBackupContexts::cleanupTestCase()
{
    KorvoBackupQueries::setInstalled(nullptr);
    KorvoConvoBackupMetrics::setInstalled(nullptr);
    m_net.reset();
}

void tst_KorvoConvoBackupContexts::init()
{
    m_fx = std::make_unique<SessionTestFixture>();
    QCOMPARE(m_fx->loginCached()->status(), 1);
    KorvoSession::setHooks(&m_hooks);
    static int users = 0;
    m_uname = QStringLiteral("backup-user-%1").arg(++users);
    const QJsonObject device = control(
        "add_device", {{"uname", m_uname},
                       {"appid", KorvoSessionState::activeAppId()},
                       {"session_key", QString::fromLatin1(KorvoSessionState::activeSessionKey().toBase64())}});
    QCOMPARE(device.value("appid").toString(), KorvoSessionState::activeAppId());
    m_service = std::make_unique<KorvoTaskService>(3);
    emit m_service->signalLogin();
    QTRY_VERIFY(m_service->isLoggedIn());
    // Signed in and past the login download.
    m_service->setConvoBackupHeld(false);
    m_metrics.events.clear();
}

void tst_KorvoConvoBackupContexts::cleanup()
{
    emit m_service->signalLogout();
    QTRY_VERIFY(!m_service->isLoggedIn());
    m_service.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    KorvoConvoRestoreContext::ContactCreator::setInstalled(nullptr);
    m_fx.reset();
    control("unscript");
}

QJsonObject tst_KorvoConvoBackupContexts::control(const QString &action, QJsonObject fields)
{
    fields.insert("action", action);
    return m_net->control(fields);
}

template <typename Context> void tst_KorvoConvoBackupContexts::run(Context &context)
{
    QSignalSpy done(&context, &Context::signalRequestCompleted);
    QVERIFY(m_service->makeRequest(&context, false, 0));
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 15000);
    QTest::qWait(30);
    QCOMPARE(done.count(), 1);
}

void tst_KorvoConvoBackupContexts::upload()
{
    KorvoConvoBackupContext::setConversationBackupNeeded(true);
    KorvoConvoBackupContext backup(KorvoSessionState::activeSession());
    run(backup);
    QCOMPARE(backup.apiStatus, 0);
}

void tst_KorvoConvoBackupContexts::storedBackupCarriesItsHashAndCounts()
{
    KorvoConvoBackupContext::setConversationBackupNeeded(true);
    KorvoConvoBackupContext backup(KorvoSessionState::activeSession());
    QCOMPARE(backup.retriesLeft, 3);
    LogCapture log;
    run(backup);
    QCOMPARE(backup.apiStatus, 0);
    QVERIFY(!KorvoConvoBackupContext::conversationBackupNeeded());
    QCOMPARE(backup.convoCount, 6);
    QCOMPARE(backup.memberCount, 16);
    QCOMPARE(backup.roomSizes, QList<int>({3, 5}));
    QVERIFY(log.contains(QStringLiteral("CONVO BACKUP: Backup succeeded.")));

    // The server stored what it was sent, under the hash it checked.
    const QJsonObject stored = control("state").value("group_backups").toObject().value(m_uname).toObject();
    QCOMPARE(stored.value("hash").toString(), backup.backupHash);
    QCOMPARE(stored.value("size").toInteger(), backup.backupSize);
    QCOMPARE(backup.backupHash.size(), 64);
    QCOMPARE(m_metrics.events.size(), 1);
    QCOMPARE(m_metrics.events.first().phase, 1);
    QCOMPARE(m_metrics.events.first().memberCount, 16);
}

void tst_KorvoConvoBackupContexts::refusedBackupStaysNeeded()
{
    control("script", {{"path", "/setGroupBackup.php"}, {"reply", QJsonObject{{"code", 5}}}});
    KorvoConvoBackupContext::setConversationBackupNeeded(true);
    KorvoConvoBackupContext backup(KorvoSessionState::activeSession());
    run(backup);
    QCOMPARE(backup.apiStatus, 5);
    QVERIFY(!backup.errorText.isEmpty());
    QVERIFY(KorvoConvoBackupContext::conversationBackupNeeded());
    QCOMPARE(m_metrics.events.size(), 1);
    QCOMPARE(m_metrics.events.first().phase, 3);
    QCOMPARE(m_metrics.events.first().code, 5);
}

void tst_KorvoConvoBackupContexts::restoreShortReplies_data()
{
    QTest::addColumn<QJsonObject>("script");
    QTest::addColumn<int>("apiStatus");
    QTest::addColumn<bool>("failed");
    // Nothing stored yet: the server's own "16".
    QTest::newRow("16") << QJsonObject() << 0 << false;
    QTest::newRow("0") << QJsonObject{{"code", 0}} << 0 << false;
    QTest::newRow("5") << QJsonObject{{"code", 5}} << 5 << true;
}

void tst_KorvoConvoBackupContexts::restoreShortReplies()
{
    QFETCH(QJsonObject, script);
    QFETCH(int, apiStatus);
    QFETCH(bool, failed);
    if (!script.isEmpty())
        control("script", {{"path", "/getGroupBackup.php"}, {"reply", script}});
    KorvoConvoRestoreContext restore(KorvoSessionState::activeSession());
    run(restore);
    QCOMPARE(restore.apiStatus, apiStatus);
    QCOMPARE(!restore.errorText.isEmpty(), failed);
    QCOMPARE(restore.restoredCount, 0);
}

void tst_KorvoConvoBackupContexts::corruptBackupFails()
{
    control("script", {{"path", "/getGroupBackup.php"},
                       {"reply", QJsonObject{{"body_b64", QString::fromLatin1(QByteArray(48, 'x').toBase64())}}}});
    KorvoConvoRestoreContext restore(KorvoSessionState::activeSession());
    run(restore);
    QCOMPARE(restore.result, -1);
    QCOMPARE(restore.errorText, QStringLiteral("An unknown error has occurred."));
}

void tst_KorvoConvoBackupContexts::restoreMakesMissingContactsFirst()
{
    upload();
    RecordingCreator creator;
    KorvoConvoRestoreContext::ContactCreator::setInstalled(&creator);
    LogCapture log;
    KorvoConvoRestoreContext restore(KorvoSessionState::activeSession());
    QSignalSpy done(&restore, &KorvoConvoRestoreContext::signalRequestCompleted);
    QVERIFY(m_service->makeRequest(&restore, false, 0));
    QTRY_VERIFY_WITH_TIMEOUT(creator.done != nullptr, 15000);
    // Seven room members and four peers: "carol" once although both rooms name her.
    QCOMPARE(creator.asked.size(), 11);
    QCOMPARE(creator.asked.first(), qMakePair(QStringLiteral("carol"), QStringLiteral("h-carol")));
    QCOMPARE(log.count(QStringLiteral("(h-carol)")), 1);
    QCOMPARE(log.count(QStringLiteral("restore contact for 1:1")), 4);
    // The restore waits for the contacts.
    QCOMPARE(done.count(), 0);
    creator.done();
    QCOMPARE(done.count(), 1);
    QCOMPARE(restore.missingMembers, creator.asked);
}

QTEST_GUILESS_MAIN(tst_KorvoConvoBackupContexts)
#include "tst_KorvoConvoBackupContexts.moc"
