// Identity of users: merges of server data and what they do to keys,
// verification and apps; alias changes; verification states; fingerprints;
// the MLS server user, bot users and the data-retention bot.
#include "FakeUserSession.h"
#include "MessagingTestDatabase.h"
#include "support/LogCapture.h"

#include "crypto/CryptoContextOps.h"
#include "database/KorvoDBCaches.h"
#include "database/KorvoDBReaper.h"
#include "database/KorvoNotifyList.h"
#include "messaging/KorvoApp.h"
#include "messaging/KorvoUser.h"

#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using KorvoCore::KorvoApp;
using KorvoCore::KorvoUser;

class tst_KorvoUserIdentity : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void makeUser_data();
    void makeUser();
    void clearValuesNeedTheSession();
    void updateAliasRefusals();
    void verificationStates();
    void fingerprints_data();
    void fingerprints();
    void fingerprintsNeedBothUsers();
    void mlsServerUserIsMadeOnce();
    void botUsersStayLocal();
    void oneDataRetentionBotAtATime();

private:
    KorvoUser::ServerData serverData(const QString &userId, const QByteArray &clearKey);

    std::unique_ptr<MessagingTestDatabase> m_db;
    std::unique_ptr<FakeUserSession> m_session;
    TestUserEnvironment m_rules;
};

namespace {

enum KeyCase { SameKey, ChangedKey, EmptyKey };

QByteArray storedColumn(const QString &userIDHash, const char *column)
{
    return MessagingTestDatabase::scalar(QStringLiteral("SELECT %1 FROM Korvo_User WHERE userIDHash = '%2'")
                                             .arg(QLatin1String(column), userIDHash))
        .toByteArray();
}

int appRowsOf(const QString &userIDHash)
{
    return MessagingTestDatabase::scalar(
               QStringLiteral("SELECT COUNT(*) FROM Korvo_App WHERE user = '%1'").arg(userIDHash))
        .toInt();
}

} // namespace

void tst_KorvoUserIdentity::initTestCase()
{
    KorvoUser::setEnvironment(&m_rules);
}

void tst_KorvoUserIdentity::init()
{
    m_db = std::make_unique<MessagingTestDatabase>();
    QVERIFY(m_db->isOpen());
    QVERIFY(MessagingTestDatabase::exec(QStringLiteral("INSERT INTO Korvo_Account (_id, serverId) VALUES (1, 's')")));
    m_session = std::make_unique<FakeUserSession>();
    m_rules.mls = false;
}

void tst_KorvoUserIdentity::cleanup()
{
    KorvoUser::clearDataRetentionBot();
    KorvoApp::clearCache();
    KorvoUser::clearCache();
    m_db.reset();
}

KorvoUser::ServerData tst_KorvoUserIdentity::serverData(const QString &userId, const QByteArray &clearKey)
{
    const CryptoInterfaceContext *context = m_session->cryptoContext();
    const QString serverHash = computeIdHash(userId);
    KorvoUser::ServerData data;
    data.userIDHash = ctxLocalHmacHex(context, serverHash);
    data.userAliasHash = ctxLocalHmacHex(context, userId);
    data.userIDSec = ctxEncryptLocalData(context, serverHash.toUtf8());
    data.userAlias = ctxEncryptLocalData(context, userId.toUtf8());
    if (!clearKey.isEmpty())
        data.signingKey = ctxEncryptLocalData(context, clearKey);
    return data;
}

void tst_KorvoUserIdentity::makeUser_data()
{
    QTest::addColumn<bool>("existing");
    QTest::addColumn<bool>("merge");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("keepKey");
    QTest::addColumn<bool>("deferSave");
    QTest::addColumn<int>("verified");
    QTest::addColumn<bool>("appsRemoved");
    QTest::addColumn<bool>("changedByServer");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<bool>("convoReset");

    // existing, merge, key, keepKey, deferSave -> Verified, apps removed, changedByServer, saved, reset
    QTest::newRow("lookup, same key") << true << false << int(SameKey) << false << false << 2 << false << false
                                      << true << false;
    QTest::newRow("lookup, changed key") << true << false << int(ChangedKey) << false << false << -1 << false
                                         << false << true << true;
    QTest::newRow("lookup, no key") << true << false << int(EmptyKey) << false << false << 2 << false << false
                                    << true << false;
    QTest::newRow("merge, same key") << true << true << int(SameKey) << false << false << 2 << false << false
                                     << true << false;
    QTest::newRow("merge, changed key") << true << true << int(ChangedKey) << false << false << 2 << true << true
                                        << true << false;
    QTest::newRow("merge, changed key kept") << true << true << int(ChangedKey) << true << false << 2 << false
                                             << false << true << false;
    QTest::newRow("merge, no key") << true << true << int(EmptyKey) << false << false << 2 << false << false
                                   << true << false;
    QTest::newRow("merge, changed key, deferred") << true << true << int(ChangedKey) << false << true << 2 << true
                                                  << true << false << false;
    QTest::newRow("new, lookup") << false << false << int(ChangedKey) << false << false << 0 << false << false
                                 << true << false;
    QTest::newRow("new, merge") << false << true << int(ChangedKey) << false << false << 0 << false << true
                                << true << false;
    QTest::newRow("new, merge, kept key") << false << true << int(ChangedKey) << true << false << 0 << false
                                          << true << true << false;
}

void tst_KorvoUserIdentity::makeUser()
{
    QFETCH(bool, existing);
    QFETCH(bool, merge);
    QFETCH(int, key);
    QFETCH(bool, keepKey);
    QFETCH(bool, deferSave);

    const QString bob = QStringLiteral("bob@example.org");
    KorvoUser *before = nullptr;
    QByteArray storedKey;
    if (existing) {
        before = KorvoUser::userForUserId(bob, m_session.get());
        before->setUserSigningKey("key-one", false);
        before->Verified = 2;
        KorvoApp::DeviceValues device;
        device.appId = QStringLiteral("bob-phone");
        device.appIDSec = ctxEncryptLocalString(m_session->cryptoContext(), device.appId);
        device.verified = 1;
        before->addApp(KorvoApp::getKorvoApp(m_session.get(), QStringLiteral("bob-phone-hash"), device, before, true),
                       false);
        before->dirty = true;
        before->save();
        storedKey = before->userSigningKey;
        QCOMPARE(appRowsOf(before->userIDHash), 1);
    }

    KorvoUser::ServerData data = serverData(bob, key == ChangedKey ? QByteArray("key-two") : QByteArray());
    if (key == SameKey)
        data.signingKey = existing ? storedKey : ctxEncryptLocalData(m_session->cryptoContext(), "key-one");
    if (!merge && key != EmptyKey)
        data.expectedKey = key == SameKey ? QByteArray("key-one") : QByteArray("key-two");
    data.merge = merge;
    data.deferSave = deferSave;
    m_session->backupVersion = keepKey ? 3 : -1;

    KorvoUser *user = KorvoUser::makeUser(m_session.get(), data);
    QVERIFY(user);
    if (existing)
        QCOMPARE(user, before);
    QTEST(user->Verified, "verified");
    QTEST(user->changedByServer, "changedByServer");
    QFETCH(bool, appsRemoved);
    if (existing) {
        QCOMPARE(appRowsOf(user->userIDHash) == 0, appsRemoved);
        QCOMPARE(user->loadedApps().isEmpty(), appsRemoved);
        if (!appsRemoved && user->Verified == -1)
            QCOMPARE(user->loadedApps().first()->verified, 0);
    }
    QFETCH(bool, saved);
    QCOMPARE(!user->dirty, saved);
    QCOMPARE(storedColumn(user->userIDHash, "userSigningKey") == user->userSigningKey, saved);
    QTEST(m_session->resetUsers.contains(user), "convoReset");

    const QByteArray expectedClear =
        (key == ChangedKey && !(keepKey && existing)) ? QByteArray("key-two")
        : (existing || key == SameKey)                ? QByteArray("key-one")
                                                      : QByteArray();
    QCOMPARE(user->signingKey(), expectedClear);
    QCOMPARE(KorvoUser::cachedUser(user->userIDHash), user);
}

void tst_KorvoUserIdentity::clearValuesNeedTheSession()
{
    KorvoUser *user = KorvoUser::userForUserId(QStringLiteral("bob@example.org"), m_session.get());
    user->userIdClear.clear();
    user->serverIdHashClear.clear();
    LogCapture log;
    m_session->close();
    QVERIFY(user->userId().isEmpty());
    QVERIFY(user->serverIdHash().isEmpty());
    QVERIFY(log.contains(QStringLiteral("GET USER ID: crypto context torn down (session closing).")));
    QVERIFY(log.contains(QStringLiteral("GET SERVER ID HASH: crypto context torn down (session closing).")));
    QVERIFY(KorvoUser::secureAlias(m_session.get(), QStringLiteral("x")).isEmpty());
    QCOMPARE(KorvoUser::userForAlias(QStringLiteral("bob@example.org"), m_session.get()), nullptr);
    m_session->reopen();
    QCOMPARE(user->userId(), QStringLiteral("bob@example.org"));
    QCOMPARE(user->serverIdHash(), computeIdHash(QStringLiteral("bob@example.org")));
    QCOMPARE(user->imageFileName(), user->serverIdHash() + QStringLiteral("_profile"));
}

void tst_KorvoUserIdentity::updateAliasRefusals()
{
    KorvoUser *user = KorvoUser::userForUserId(QStringLiteral("bob@example.org"), m_session.get());
    QSignalSpy changed(KorvoDBCaches::userList(), &KorvoNotifyList::changedItem);
    LogCapture log;
    QVERIFY(!user->updateAlias(QString(), true));
    QVERIFY(log.contains(QStringLiteral("UPDATE ALIAS: failed, empty alias specified.")));
    QVERIFY(!user->updateAlias(QStringLiteral("bob@example.org"), true));
    m_session->close();
    QVERIFY(!user->updateAlias(QStringLiteral("robert@example.org"), true));
    QVERIFY(log.contains(QStringLiteral("UPDATE ALIAS: Aborting, crypto context torn down (session closing) "
                                        "{ given alias : <redacted> }")));
    m_session->reopen();
    QCOMPARE(changed.count(), 0);
    QCOMPARE(user->userId(), QStringLiteral("bob@example.org"));

    KorvoUser *nameless = KorvoUser::userForIdHash(computeIdHash(QStringLiteral("x@example.org")), m_session.get());
    nameless->serverIdHashClear.clear();
    nameless->UserIDSec.clear();
    QVERIFY(!nameless->updateAlias(QStringLiteral("x@example.org"), false));
    QVERIFY(log.contains(QStringLiteral("UPDATE ALIAS: Failed, empty user-id hash in user record")));
}

void tst_KorvoUserIdentity::verificationStates()
{
    KorvoUser *user = KorvoUser::userForUserId(QStringLiteral("bob@example.org"), m_session.get());
    KorvoApp::DeviceValues device;
    device.appId = QStringLiteral("bob-phone");
    device.appIDSec = ctxEncryptLocalString(m_session->cryptoContext(), device.appId);
    KorvoApp *app = KorvoApp::getKorvoApp(m_session.get(), QStringLiteral("h"), device, user, true);
    user->addApp(app, true);
    QSignalSpy changed(KorvoDBCaches::userList(), &KorvoNotifyList::changedItem);

    user->setVerified();
    QCOMPARE(user->Verified, 2);
    QCOMPARE(app->verified, 1);
    QCOMPARE(storedColumn(user->userIDHash, "Verified").toInt(), 2);
    QCOMPARE(changed.count(), 1);
    user->setVerified(); // already verified
    QCOMPARE(changed.count(), 1);

    user->markKeyChanged();
    QCOMPARE(user->Verified, -1);
    QCOMPARE(app->verified, 0);
    user->markVerificationRequested();
    QCOMPARE(storedColumn(user->userIDHash, "Verified").toInt(), 1);
    user->markVerified(false);
    user->markVerified(false); // always saves and announces
    QCOMPARE(changed.count(), 5);
    QCOMPARE(app->verified, 0); // unchanged by markVerified

    KorvoUser *other = KorvoUser::userForUserId(QStringLiteral("carol@example.org"), m_session.get());
    other->markVerificationRequested();
    KorvoUser::clearAllVerification();
    QCOMPARE(user->Verified, 0);
    QCOMPARE(other->Verified, 0);
    QCOMPARE(storedColumn(other->userIDHash, "Verified").toInt(), 0);
}

void tst_KorvoUserIdentity::fingerprints_data()
{
    QTest::addColumn<bool>("mls");
    QTest::addColumn<bool>("ofSelf");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("legacy");
    QTest::newRow("legacy policy") << false << false << QStringLiteral("ABCDEFGH12345678") << true;
    QTest::newRow("MLS, other user") << true << false << QStringLiteral("ABCDEFGH12345678") << false;
    QTest::newRow("MLS, self user") << true << true << QStringLiteral("ZZZZ9999YYYY") << false;
    QTest::newRow("MLS answers NA") << true << false << QStringLiteral("NA") << true;
}

void tst_KorvoUserIdentity::fingerprints()
{
    QFETCH(bool, mls);
    QFETCH(bool, ofSelf);
    QFETCH(QString, answer);
    QFETCH(bool, legacy);
    m_rules.mls = mls;
    (ofSelf ? m_session->ownFingerprint : m_session->otherFingerprint) = answer;
    KorvoUser *self = KorvoUser::selfUser(m_session.get());
    QVERIFY(self && !self->signingKey().isEmpty());
    KorvoUser *user = self;
    if (!ofSelf) {
        FakeUserSession bobSession(QStringLiteral("bob@example.org"));
        user = KorvoUser::userForUserId(QStringLiteral("bob@example.org"), m_session.get());
        const auto &root = bobSession.cryptoContext()->identityChain->rootKeyPair;
        user->setUserSigningKey(root->publicKey, true);
    }

    QString fingerprint;
    QString readable;
    KorvoUser::getUserFingerprints(user, &fingerprint, &readable);
    QCOMPARE(user->hasMlsFingerprint, !legacy || !mls);
    if (!legacy) {
        QCOMPARE(fingerprint, answer);
        QCOMPARE(readable, KorvoUser::groupByFour(answer));
        QVERIFY(readable.contains(QLatin1Char(' ')));
        return;
    }
    QVERIFY(fingerprint.startsWith(QLatin1Char('0')));
    const QString text = fingerprint.mid(1);
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-HJKMNP-TV-Z]{20,}$")).match(text).hasMatch());
    QVERIFY(QRegularExpression(QStringLiteral("^([0-9A-Z]{4} )*[0-9A-Z]{1,4}$")).match(readable).hasMatch());
    QCOMPARE(QString(readable).remove(QLatin1Char(' ')), text.left(text.size() / 2));
    // The same two users give the same fingerprint however it is asked.
    QString again;
    QString againReadable;
    KorvoUser::getUserFingerprints(user, &again, &againReadable);
    QCOMPARE(again, fingerprint);
}

void tst_KorvoUserIdentity::fingerprintsNeedBothUsers()
{
    LogCapture log;
    QString fingerprint = QStringLiteral("kept");
    QString readable = QStringLiteral("kept");
    KorvoUser *bob = KorvoUser::userForUserId(QStringLiteral("bob@example.org"), m_session.get());
    KorvoUser::getUserFingerprints(bob, &fingerprint, &readable); // no self user yet
    KorvoUser::getUserFingerprints(nullptr, &fingerprint, &readable);
    QCOMPARE(fingerprint, QStringLiteral("kept"));
    QCOMPARE(readable, QStringLiteral("kept"));
    QCOMPARE(log.count(QStringLiteral("provided user or self user is invalid")), 2);
}

void tst_KorvoUserIdentity::mlsServerUserIsMadeOnce()
{
    LogCapture log;
    KorvoUser *server = KorvoUser::mlsServerUser(m_session.get());
    QVERIFY(server && server->id > 0);
    QVERIFY(server->isSystemUser);
    QCOMPARE(server->fullName(), QStringLiteral("MLS Server"));
    QCOMPARE(server->serverIdHash(), QString(64, QLatin1Char('0')));
    QCOMPARE(server->userId(), m_rules.mlsServerUserId());
    QVERIFY(log.contains(QStringLiteral("MLS SERVICE: MlsLibraryThread, MLS server user created.")));
    QCOMPARE(KorvoUser::mlsServerUser(m_session.get()), server);
    QVERIFY(log.contains(QStringLiteral("MLS server user already exists, create aborted.")));
    QCOMPARE(MessagingTestDatabase::scalar(QStringLiteral("SELECT COUNT(*) FROM Korvo_User")).toInt(), 1);
    QCOMPARE(MessagingTestDatabase::scalar(QStringLiteral("SELECT isSystemUser FROM Korvo_User")).toInt(), 1);
}

void tst_KorvoUserIdentity::botUsersStayLocal()
{
    LogCapture log;
    QSignalSpy added(KorvoDBCaches::userList(), &KorvoNotifyList::addedItem);
    std::unique_ptr<KorvoUser> bot(KorvoUser::createBotUser(QString(), QStringLiteral("0a0b0c"), QString(), true,
                                                            m_session.get()));
    QVERIFY(bot);
    QVERIFY(log.contains(QStringLiteral("MESSAGE : CRITICAL ERROR (YARV): missing uName")));
    QVERIFY(!log.contains(QStringLiteral("missing name")));
    QVERIFY(bot->isBotLocal && bot->isTransient && bot->isSystemUser);
    QVERIFY(!bot->persist && !bot->notify);
    QCOMPARE(bot->signingKey(), QByteArray::fromHex("0a0b0c"));
    bot->setBot(true, true);
    QCOMPARE(added.count(), 0);
    QCOMPARE(KorvoDBCaches::userList()->count(), 0);
    QCOMPARE(MessagingTestDatabase::scalar(QStringLiteral("SELECT COUNT(*) FROM Korvo_User")).toInt(), 0);

    KorvoUser::registerSystemUser(QStringLiteral("bot-key"), bot.get());
    QVERIFY(KorvoUser::hasSystemUser(QStringLiteral("bot-key")));
    QCOMPARE(KorvoUser::systemUser(QStringLiteral("bot-key")), bot.get());
    KorvoUser::reapSystemUsers();
    QVERIFY(!KorvoUser::hasSystemUser(QStringLiteral("bot-key")));
    QVERIFY(bot->deleted);
    bot.release(); // the reaper owns it now
}

void tst_KorvoUserIdentity::oneDataRetentionBotAtATime()
{
    const QString name = QStringLiteral("compliance_acme_bot");
    const QString uname = computeIdHash(name);
    QVERIFY(!KorvoUser::dataRetentionBotUser(name, QString(), uname, m_session.get()));
    QPointer<KorvoUser> bot = KorvoUser::dataRetentionBotUser(name, QStringLiteral("0102"), uname, m_session.get());
    QVERIFY(bot);
    QCOMPARE(KorvoUser::dataRetentionBot(), bot.data());
    QVERIFY(bot->isBotLocal && bot->isTransient);
    QCOMPARE(KorvoUser::dataRetentionBotUser(name, QStringLiteral("0102"), uname, m_session.get()), nullptr);
    QCOMPARE(KorvoUser::dataRetentionBot(), bot.data());

    // makeUser of the bot's hash finds the bot itself.
    KorvoUser::ServerData data = serverData(name, QByteArray());
    data.userIDHash = bot->userIDHash;
    QCOMPARE(KorvoUser::makeUser(m_session.get(), data), bot.data());

    const int pending = KorvoDBReaper::instance().pendingCount();
    KorvoUser::clearDataRetentionBot();
    QCOMPARE(KorvoUser::dataRetentionBot(), nullptr);
    QVERIFY(!bot.isNull()); // retired, not deleted at once
    QCOMPARE(KorvoDBReaper::instance().pendingCount(), pending + 1);
    KorvoUser *next = KorvoUser::dataRetentionBotUser(name, QStringLiteral("0304"), uname, m_session.get());
    QVERIFY(next && next != bot.data());
}

QTEST_GUILESS_MAIN(tst_KorvoUserIdentity)
#include "tst_KorvoUserIdentity.moc"
