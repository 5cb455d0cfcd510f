// The contact requests and the contact manager against the local test
// network: backup and restore through the server, the task thread's gate,
// the retry on the next tick, bodies that are no backup, the phone look-up
// and making contacts by name.

#include "ContactTestSupport.h"
#include "ValidationTestNet.h"

#include "ContactBackup.pb.h"
#include "crypto/CryptoInterfaceContextGen.h"
#include "crypto/CryptoInterfaceRootKeys.h"
#include "process/KorvoLog.h"
#include "process/KorvoStartValues.h"
#include "support/LogCapture.h"
#include "transport/KorvoHttpRequest.h"
#include "runtime/KorvoRuntimeContacts.h"
#include "transport/KorvoBackupQueries.h"
#include "userrequests/KorvoContactBackupContext.h"
#include "userrequests/KorvoContactCreateContext.h"
#include "userrequests/KorvoContactRestoreContext.h"
#include "userrequests/KorvoContactValidateContext.h"

#include <QTimer>
#include <QtTest>

using namespace KorvoCore;

namespace {

// The task thread sends a contact backup while the account needs one.
class AccountBackupQueries : public KorvoBackupQueries
{
public:
    bool contactBackupEnabled() const override { return account && account->needsBackup(); }
    KorvoAccount *account = nullptr;
};

// One device of an account: a crypto context from the account's root keys,
// so every device shares the remote storage key and keeps a local one of
// its own.
class DeviceUserSession : public KorvoUserSession
{
public:
    DeviceUserSession(const CryptoInterfaceRootKeys &roots, const QString &deviceId, const QString &userName)
        : m_device(deviceId, QByteArray(64, deviceId.back().toLatin1()))
        , m_gen(m_device, roots, userName)
        , m_userName(userName)
    {
    }
    const CryptoInterfaceContext *cryptoContext() const override { return m_gen.context.get(); }
    QString userName() const override { return m_userName; }

private:
    CryptoInterfaceDevInfo m_device;
    CryptoInterfaceContextGen m_gen;
    QString m_userName;
};

} // namespace

class tst_KorvoContactNet : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void backupThenRestore();
    void gateSendsNothing_data();
    void gateSendsNothing();
    void failedUploadRetriedNextTick();
    void modeTwoNeverBacksUp();
    void restoreFailures_data();
    void restoreFailures();
    void uploadReplyIsOnlyAStatus();
    void phoneLookUp();
    void phoneReplyEntries();
    void otherIdsMakeNoRequest();
    void createByName();
    void twoDevices();
    void restoreRequestLine_data();
    void restoreRequestLine();

private:
    int setContactsCount();
    QList<KorvoUser *> contactsInCache();
    QSet<QString> cachedIds();

    ValidationTestNet net;
    QString skipReason;
    std::unique_ptr<KorvoAccount> account;
    std::unique_ptr<TestContactHost> host;
    std::unique_ptr<KorvoContactMan> manager;
    AccountBackupQueries queries;
};

void tst_KorvoContactNet::initTestCase()
{
    if (!net.start(&skipReason))
        QSKIP(qPrintable(skipReason));
}

void tst_KorvoContactNet::init()
{
    QVERIFY(net.begin());
    account = std::make_unique<KorvoAccount>(1, nullptr);
    host = std::make_unique<TestContactHost>();
    host->accountRecord = account.get();
    host->session = net.transport->session.get();
    manager = std::make_unique<KorvoContactMan>(net.transport->session.get());
    host->manager = manager.get();
    queries.account = account.get();
    KorvoBackupQueries::setInstalled(&queries);
    net.control("reset_counts");
}

void tst_KorvoContactNet::cleanup()
{
    KorvoStartValues::setRuntimeMode(1);
    KorvoBackupQueries::setInstalled(nullptr);
    net.service->setContactBackupHeld(false);
    manager.reset();
    host.reset();
    account.reset();
    net.end();
}

int tst_KorvoContactNet::setContactsCount()
{
    return net.control("counts").value("requests").toObject().value("/setContacts.php").toInt();
}

QSet<QString> tst_KorvoContactNet::cachedIds()
{
    QSet<QString> ids;
    for (KorvoUser *user : KorvoContactMan::listContacts())
        ids.insert(user->userId());
    return ids;
}

// The first device uploads on the housekeeping tick after a change; the
// server keeps the version and count; a restore brings the starred,
// renamed contact back; a tick without a change sends nothing.
void tst_KorvoContactNet::backupThenRestore()
{
    KorvoUser *carol = net.storedUser(computeIdHash("carol@example.test"), "carol@example.test");
    QVERIFY(carol);
    carol->setStarred(true);
    carol->userCustomName = QStringLiteral("Caro");
    carol->save();
    KorvoUser *dave = net.storedUser(computeIdHash("dave@example.test"), "dave@example.test");
    dave->setNetworkFlag(1, true);

    manager->markBackupNeeded();
    QVERIFY(account->needsBackup());
    QSignalSpy done(manager.get(), &KorvoContactMan::signalContactBackupComplete);
    manager->housekeeping();
    QVERIFY(done.wait(20000));

    const QJsonObject stored = net.control("contact_backup", {{"user", net.ownUname}}).value("backup").toObject();
    QCOMPARE(stored.value("ver").toInteger(), host->clock);
    QCOMPARE(stored.value("num").toInt(), KorvoContactMan::countNonNetworkContacts());
    QVERIFY(stored.value("num").toInt() < int(KorvoContactMan::listContacts().size()));
    QCOMPARE(account->bVersion, qint32(host->clock));
    QVERIFY(!account->needsBackup());
    QVERIFY(!manager->backupPending());
    QCOMPARE(host->metrics.size(), 1);
    QCOMPARE(host->metrics.first().result, 1);
    QCOMPARE(host->metrics.first().protoSizeBytes, qint64(stored.value("size").toInt()));

    manager->housekeeping();
    QTest::qWait(300);
    QCOMPARE(setContactsCount(), 1);
    QCOMPARE(done.count(), 1);

    carol->setStarred(false);
    carol->userCustomName.clear();
    carol->save();
    account->bVersion = 0;
    QSignalSpy restored(manager.get(), &KorvoContactMan::signalContactRestoreComplete);
    QVERIFY(manager->restoreContacts(int(host->clock)));
    QVERIFY(restored.wait(20000));
    QVERIFY(carol->isStarred);
    QCOMPARE(carol->userCustomName, QStringLiteral("Caro"));
    QCOMPARE(account->bVersion, qint32(host->clock));
    QVERIFY(!manager->restoreContacts(int(host->clock)));
}

void tst_KorvoContactNet::gateSendsNothing_data()
{
    QTest::addColumn<bool>("downloadSync");
    QTest::newRow("needsBackup false") << false;
    QTest::newRow("download sync running") << true;
}

// While the account needs no backup, or a download sync runs, a backup is
// not sent; its creator still hears the end at once.
void tst_KorvoContactNet::gateSendsNothing()
{
    QFETCH(bool, downloadSync);
    net.storedUser(computeIdHash("erin@example.test"), "erin@example.test");
    manager->markBackupNeeded();
    if (downloadSync)
        net.service->setContactBackupHeld(true);
    else
        account->setNeedsBackup(false);
    QSignalSpy done(manager.get(), &KorvoContactMan::signalContactBackupComplete);
    manager->housekeeping();
    QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty(), 5000);
    QTest::qWait(200);
    QCOMPARE(setContactsCount(), 0);
    QCOMPARE(done.count(), 1);
    QVERIFY(manager->backupPending());
}

// A failed upload keeps both flags; the next tick of the housekeeping timer
// sends again and succeeds.
void tst_KorvoContactNet::failedUploadRetriedNextTick()
{
    net.storedUser(computeIdHash("frank@example.test"), "frank@example.test");
    net.control("script", {{"path", "/setContacts.php"}, {"reply", QJsonObject{{"code", 13}}}, {"count", 1}});
    manager->markBackupNeeded();
    QSignalSpy done(manager.get(), &KorvoContactMan::signalContactBackupComplete);
    QTimer tick;
    tick.setInterval(100);
    connect(&tick, &QTimer::timeout, manager.get(), [this, &done, &tick] {
        manager->housekeeping();
        if (done.count() >= 1)
            tick.stop();
    }, Qt::DirectConnection);
    manager->housekeeping();
    QVERIFY(done.wait(20000));
    QCOMPARE(host->metrics.size(), 1);
    QCOMPARE(host->metrics.first().result, 3);
    QCOMPARE(host->metrics.first().errorCode, 13);
    QVERIFY(account->needsBackup());
    QVERIFY(manager->backupPending());

    tick.start();
    QVERIFY(QTest::qWaitFor([this] { return !manager->backupPending(); }, 20000));
    tick.stop();
    QVERIFY(!account->needsBackup());
    QCOMPARE(host->metrics.last().result, 1);
    QVERIFY(!net.control("contact_backup", {{"user", net.ownUname}}).value("backup").isNull());
}

void tst_KorvoContactNet::modeTwoNeverBacksUp()
{
    KorvoStartValues::setRuntimeMode(2);
    net.storedUser(computeIdHash("gus@example.test"), "gus@example.test");
    manager->markBackupNeeded();
    QVERIFY(!manager->backupPending());
    QVERIFY(!account->needsBackup());
    QSignalSpy done(manager.get(), &KorvoContactMan::signalContactBackupComplete);
    manager->housekeeping();
    QTest::qWait(300);
    QCOMPARE(done.count(), 0);
    QCOMPARE(setContactsCount(), 0);
}

void tst_KorvoContactNet::restoreFailures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("status");
    QTest::newRow("status 13") << "13" << 13;
    QTest::newRow("letters") << "ab" << -2;
    QTest::newRow("corrupted") << "corrupted" << 9;
    QTest::newRow("unparsable") << "unparsable" << 9;
}

// A restore that fails leaves the version, the flags and the users as they
// were, and still completes once.
void tst_KorvoContactNet::restoreFailures()
{
    QFETCH(QString, kind);
    QFETCH(int, status);
    net.storedUser(computeIdHash("hal@example.test"), "hal@example.test");
    manager->markBackupNeeded();
    account->bVersion = 5;
    if (kind == "13" || kind == "ab") {
        net.control("script", {{"path", "/getContacts.php"},
                               {"reply", QJsonObject{{"body_b64", QString::fromLatin1(kind.toLatin1().toBase64())}}},
                               {"count", 1}});
    } else {
        QByteArray blob = ctxEncryptRemoteData(net.users->cryptoContext(), QByteArray("\xff\xff\xff\xff", 4));
        if (kind == "corrupted") {
            ContactBackup record;
            record.set_version(99);
            record.add_contacts()->set_id("mallory@example.test");
            const std::string plain = record.SerializeAsString();
            blob = ctxEncryptRemoteData(net.users->cryptoContext(), QByteArray::fromStdString(plain));
            blob[blob.size() - 2] = char(blob.at(blob.size() - 2) ^ 0x33);
        }
        net.control("store_contacts", {{"user", net.ownUname}, {"blob", QString::fromLatin1(blob.toBase64())}, {"ver", 99}});
    }
    const QSet<QString> before = cachedIds();
    QSignalSpy restored(manager.get(), &KorvoContactMan::signalContactRestoreComplete);
    QSignalSpy empty(manager.get(), &KorvoContactMan::signalEmptyContactBackupRestored);
    auto *context = new KorvoContactRestoreContext(net.transport->session.get());
    QCOMPARE(net.run(context), 1);
    QCOMPARE(context->apiStatus, status);
    delete context;
    QCOMPARE(account->bVersion, 5);
    QVERIFY(account->needsBackup());
    QVERIFY(manager->backupPending());
    QCOMPARE(cachedIds(), before);
    QCOMPARE(empty.count(), 0);

    manager->requestContactRestore();
    QVERIFY(restored.wait(20000));
    QTest::qWait(200);
    QCOMPARE(restored.count(), 1);
}

// A long answer to an upload is no server answer: it fails and no user is
// made from it.
void tst_KorvoContactNet::uploadReplyIsOnlyAStatus()
{
    net.storedUser(computeIdHash("ivy@example.test"), "ivy@example.test");
    const QSet<QString> before = cachedIds();
    ContactBackup record;
    record.add_contacts()->set_id("mallory@example.test");
    record.mutable_contacts(0)->set_idhash(computeIdHash("mallory@example.test").toStdString());
    const QByteArray sealed = ctxEncryptRemoteData(net.users->cryptoContext(), QByteArray::fromStdString(record.SerializeAsString()));
    net.control("script", {{"path", "/setContacts.php"},
                           {"reply", QJsonObject{{"body_b64", QString::fromLatin1(sealed.toBase64())}}},
                           {"count", 1}});
    manager->markBackupNeeded();
    auto *context = new KorvoContactBackupContext(net.transport->session.get(), 0);
    QCOMPARE(net.run(context), 1);
    QCOMPARE(context->apiStatus, 9);
    delete context;
    QCOMPARE(cachedIds(), before);
    QVERIFY(account->needsBackup());
}

// One target, the salted hash of the whole number with its plus sign, valued
// 2; the user behind it comes back.
void tst_KorvoContactNet::phoneLookUp()
{
    const QString phone = QStringLiteral("+15551234567");
    const QString hash = computeSaltedIdHash(phone);
    net.control("phone_users", {{"users", QJsonArray{QJsonObject{{"hash", hash}, {"uname", "jan@example.test"}}}}});
    auto *context = new KorvoContactValidateContext(net.transport->session.get(), phone, false, 0);
    QCOMPARE(net.run(context), 1);
    QCOMPARE(context->apiStatus, 0);
    QCOMPARE(context->users.size(), 1);
    QCOMPARE(context->users.first()->userId(), QStringLiteral("jan@example.test"));
    delete context;
    const QJsonObject sent = net.control("last_request", {{"path", "/getXUsers.php"}}).value("request").toObject();
    QCOMPARE(sent.value("targets").toArray(), (QJsonArray{QJsonObject{{hash, 2}}}));
}

void tst_KorvoContactNet::phoneReplyEntries()
{
    const QJsonArray reply{QJsonObject{{"username", ""}}, QJsonObject{{"username", "kim@example.test"}}, 7};
    net.control("script", {{"path", "/getXUsers.php"}, {"reply", QJsonObject{{"json", reply}}}, {"count", 1}});
    auto *context = new KorvoContactValidateContext(net.transport->session.get(), "+15550000000", false, 0);
    QCOMPARE(net.run(context), 1);
    QCOMPARE(context->apiStatus, 0);
    QCOMPARE(context->users.size(), 1);
    QCOMPARE(context->users.first()->userId(), QStringLiteral("kim@example.test"));
    delete context;
}

void tst_KorvoContactNet::otherIdsMakeNoRequest()
{
    auto *context = new KorvoContactValidateContext(net.transport->session.get(), "+15551234567", true, 0);
    QCOMPARE(net.run(context), 1);
    QVERIFY(context->apiStatus != 0);
    QCOMPARE(context->errorText, QStringLiteral("Failure to create http request."));
    delete context;
    QCOMPARE(net.control("counts").value("requests").toObject().value("/getXUsers.php").toInt(), 0);
}

// A name the server knows becomes a contact; a name it does not know is
// taken back out of the user store and never reaches a backup.
void tst_KorvoContactNet::createByName()
{
    const QJsonObject lena = net.registerUser("lena@example.test", 1);
    QVERIFY(!lena.isEmpty());

    auto *known = new KorvoContactCreateContext(net.transport->session.get(), QStringLiteral("lena@example.test"));
    QSignalSpy knownDone(known, &KorvoContactCreateContext::signalRequestCompleted);
    QVERIFY(net.service->makeRequest(known, false, 0));
    QVERIFY(knownDone.wait(20000));
    QCOMPARE(known->state, 2);
    QCOMPARE(known->apiStatus, 0);
    QCOMPARE(known->result, 1);
    QVERIFY(cachedIds().contains("lena@example.test"));
    delete known;

    auto *unknown = new KorvoContactCreateContext(net.transport->session.get(), QStringLiteral("nosuchuser@example.test"));
    QSignalSpy unknownDone(unknown, &KorvoContactCreateContext::signalRequestCompleted);
    QVERIFY(net.service->makeRequest(unknown, false, 0));
    QVERIFY(unknownDone.wait(20000));
    QTest::qWait(100);
    QCOMPARE(unknownDone.count(), 1);
    QVERIFY(unknown->result != 1 || unknown->apiStatus != 0);
    delete unknown;
    QVERIFY(!cachedIds().contains("nosuchuser@example.test"));
    QVERIFY(!KorvoUser::cachedUserForServerIdHash(computeIdHash("nosuchuser@example.test")));

    auto *early = new KorvoContactCreateContext(net.transport->session.get(), QList<KorvoUser *>{});
    QSignalSpy earlyDone(early, &KorvoContactCreateContext::signalRequestCompleted);
    QVERIFY(!early->startStatusLoad());
    QCOMPARE(earlyDone.count(), 1);
    QCOMPARE(early->errorText, QStringLiteral("Invalid state transition, not in USER_STATUS_LOAD."));
    delete early;
}

// Alice's first device stars bob and names him "Bobby"; the next tick
// uploads. Her second device, on an empty database, restores by the
// server's version and has bob as he was; a push without data restores
// again whatever the versions.
void tst_KorvoContactNet::twoDevices()
{
    CryptoInterfaceRootKeys roots;
    roots.generate();
    DeviceUserSession first(roots, QStringLiteral("device-1"), QStringLiteral("alice@example.test"));
    DeviceUserSession second(roots, QStringLiteral("device-2"), QStringLiteral("alice@example.test"));
    QVERIFY(first.cryptoContext() && second.cryptoContext());

    KorvoUserValidationBase::setUserSession(&first);
    KorvoUser *bob = KorvoUser::userForUserId(QStringLiteral("bob@example.test"), &first);
    QVERIFY(bob);
    bob->setStarred(true);
    bob->userCustomName = QStringLiteral("Bobby");
    bob->dirty = true;
    bob->save();
    QSignalSpy uploaded(manager.get(), &KorvoContactMan::signalContactBackupComplete);
    manager->housekeeping();
    QTest::qWait(200);
    QCOMPARE(uploaded.count(), 0); // nothing changed since the manager started
    manager->markBackupNeeded();
    manager->housekeeping();
    QVERIFY(uploaded.wait(20000));
    const QJsonObject stored = net.control("contact_backup", {{"user", net.ownUname}}).value("backup").toObject();
    QCOMPARE(stored.value("num").toInt(), KorvoContactMan::countNonNetworkContacts());
    const int cver = stored.value("ver").toInt();
    QCOMPARE(cver, int(host->clock));

    // The second device: its own server device and an empty data location.
    const QByteArray firstSessionKey = KorvoSessionState::activeSessionKey();
    const QByteArray sessionKey = generateCipherKey();
    const QString secondApp = QStringLiteral("second-device-app");
    net.control("add_device", {{"uname", net.ownUname}, {"appid", secondApp},
                               {"session_key", QString::fromLatin1(sessionKey.toBase64())}});
    KorvoSessionState::setActiveIdentity(net.ownUname, secondApp, net.ownUname);
    KorvoSessionState::setActiveSessionKey(sessionKey);
    host->manager = nullptr;
    manager.reset();
    host->accountRecord = nullptr;
    account.reset();
    KorvoUser::clearCache();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    net.db.reset();
    net.db = std::make_unique<MessagingTestDatabase>();
    QVERIFY(MessagingTestDatabase::exec(QStringLiteral("INSERT INTO Korvo_Account (_id, serverId) VALUES (1, 's')")));
    account = std::make_unique<KorvoAccount>(1, nullptr);
    host->accountRecord = account.get();
    queries.account = account.get();
    KorvoUserValidationBase::setUserSession(&second);
    manager = std::make_unique<KorvoContactMan>(net.transport->session.get());
    host->manager = manager.get();
    QVERIFY(!KorvoUser::cachedUserForServerIdHash(computeIdHash("bob@example.test")));

    QSignalSpy restored(manager.get(), &KorvoContactMan::signalContactRestoreComplete);
    QVERIFY(manager->restoreContacts(cver));
    QVERIFY(restored.wait(20000));
    KorvoUser *bobAgain = KorvoUser::cachedUserForServerIdHash(computeIdHash("bob@example.test"));
    QVERIFY(bobAgain);
    QVERIFY(bobAgain->isStarred);
    QCOMPARE(bobAgain->userCustomName, QStringLiteral("Bobby"));
    QCOMPARE(account->bVersion, cver);
    QVERIFY(!manager->restoreContacts(cver));

    bobAgain->setStarred(false);
    account->bVersion = cver + 100;
    KorvoRuntimeContacts::contactRestoreRequested(QByteArray());
    QVERIFY(restored.wait(20000));
    QCOMPARE(restored.count(), 2);
    QVERIFY(net.control("counts").value("requests").toObject().value("/getContacts.php").toInt() >= 2);
    KorvoUserValidationBase::setUserSession(net.users.get());
    KorvoSessionState::setActiveIdentity(net.ownUname, net.ownAppId, net.ownUname);
    KorvoSessionState::setActiveSessionKey(firstSessionKey);
}

// The restore's request is the identity header alone; it is written to the
// log only with the debug switch on and while user data may be logged.
void tst_KorvoContactNet::restoreRequestLine_data()
{
    QTest::addColumn<bool>("extended");
    QTest::addColumn<bool>("emulateProduction");
    QTest::addColumn<bool>("logged");
    QTest::newRow("debug switch on") << true << false << true;
    QTest::newRow("debug switch off") << false << false << false;
    QTest::newRow("redacting") << true << true << false;
}

void tst_KorvoContactNet::restoreRequestLine()
{
    QFETCH(bool, extended);
    QFETCH(bool, emulateProduction);
    QFETCH(bool, logged);
    KorvoLog::setProduction(false);
    KorvoLog::setExtendedLogging(extended);
    KorvoLog::setEmulateProduction(emulateProduction);
    LogCapture logs;
    KorvoContactRestoreContext context(net.transport->session.get());
    std::unique_ptr<KorvoHttpRequest> request(context.createRequest());
    KorvoLog::setEmulateProduction(false);
    KorvoLog::setExtendedLogging(false);
    KorvoLog::resetProduction();
    QVERIFY(request);

    QStringList lines;
    for (const QString &line : logs.lines()) {
        if (line.contains(QStringLiteral("Sending to")))
            lines << line;
    }
    QCOMPARE(lines.size(), logged ? 1 : 0);
    if (!logged)
        return;
    const QString prefix = QStringLiteral("CONTACT RESTORE: Sending to ") + request->url.toString() + QStringLiteral(": ");
    QVERIFY2(lines.first().contains(prefix) && request->url.path().endsWith(QStringLiteral("/getContacts.php")),
             qPrintable(lines.first()));
    const QJsonObject header =
        QJsonDocument::fromJson(lines.first().mid(lines.first().indexOf(prefix) + prefix.size()).toUtf8()).object();
    QCOMPARE(header.value("uname").toString(), net.ownUname);
    QVERIFY(header.contains("appid") && header.contains("devid"));
}

QTEST_MAIN(tst_KorvoContactNet)
#include "tst_KorvoContactNet.moc"
