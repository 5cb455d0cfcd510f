// Validation replies from the test network: users and devices found, made
// and stored, identity chains that do and do not verify, changed root keys,
// the data-retention bot and its attestations, and closing sessions.
#include "FakeAttestationChecks.h"
#include "ValidationTestNet.h"

#include "database/KorvoDBAdapter.h"
#include "environment/EnvironmentMgr.h"
#include "process/KorvoStartValues.h"
#include "support/LogCapture.h"

#include "node.h"
#include "userrequests/KorvoUserValidateSearch.h"
#include "userrequests/KorvoUserValidateUpdate.h"
#include "userrequests/KorvoValidationConvoSink.h"
#include "userrequests/KorvoVerifiedDeviceCache.h"

#include <QtTest>

using namespace KorvoCore;

class tst_KorvoUserValidationReplies : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void searchStoresUserAndVerifiedDevices();
    void brokenChainKeepsDeviceOut();
    void changedRootKey();
    void revalidationAnswersFromCheckedBytesOnly();
    void verifiedDeviceCacheKeepsSuccessesBounded();
    void retentionBot_data();
    void retentionBot();
    void code76_data();
    void code76();
    void closingSessionCompletesOnce();
    void replyFieldsAreStored_data();
    void replyFieldsAreStored();
    void noDevicesCodeIsDropped();
    void trustedBotKeepsItsKey();
    void malformedEntries_data();
    void malformedEntries();
    void conversationLearnsUnentitledUsers_data();
    void conversationLearnsUnentitledUsers();

private:
    static int storedApps(KorvoUser *user);
    void scriptEntries(const QJsonArray &entries);
    QString freshName(const char *who) { return QStringLiteral("%1-%2@example.test").arg(who).arg(++m_serial); }

    ValidationTestNet m_net;
    FakeAttestationChecks m_attestations;
    int m_serial = 0;
};

void tst_KorvoUserValidationReplies::initTestCase()
{
    QString why;
    QVERIFY2(m_net.start(&why), qPrintable(why));
}

void tst_KorvoUserValidationReplies::cleanupTestCase()
{
    m_net.net.reset();
}

void tst_KorvoUserValidationReplies::init()
{
    QVERIFY(m_net.begin());
    KorvoUser::selfUser(m_net.users.get())->setNetworkId(QStringLiteral("testnet"), true);
    KorvoAttestationChecks::setInstalled(&m_attestations);
}

void tst_KorvoUserValidationReplies::cleanup()
{
    KorvoAttestationChecks::setInstalled(nullptr);
    KorvoSessionState::setSessionClosingInProgress(false);
    m_net.control("retention_bot");
    m_net.end();
}

int tst_KorvoUserValidationReplies::storedApps(KorvoUser *user)
{
    return MessagingTestDatabase::scalar(
               QStringLiteral("SELECT COUNT(*) FROM Korvo_App WHERE user = '%1'").arg(user->userIDHash))
        .toInt();
}

void tst_KorvoUserValidationReplies::searchStoresUserAndVerifiedDevices()
{
    const QString name = freshName("alice");
    const QJsonObject alice = m_net.registerUser(name, 2);
    QCOMPARE(alice.value("uname").toString(), computeIdHash(name));
    LogCapture log;
    auto owned = std::make_unique<KorvoUserValidateSearch>(m_net.transport->session.get(), name);
    KorvoUserValidateSearch &search = *owned;
    QCOMPARE(m_net.run(&search), 1);
    QCOMPARE(search.apiStatus, 0);
    QCOMPARE(search.result, 1);
    QCOMPARE(search.users.size(), 1);
    KorvoUser *user = search.users.first();
    QCOMPARE(user->serverIdHash(), alice.value("uname").toString());
    QCOMPARE(user->userId(), name);
    QCOMPARE(user->signingKey(), QByteArray::fromBase64(alice.value("skey").toString().toLatin1()));
    QVERIFY(user->id != -1);

    const QList<KorvoApp *> apps = search.appsByUname.value(user->serverIdHash());
    QCOMPARE(apps.size(), 2);
    QSet<QString> appIds;
    for (KorvoApp *app : apps) {
        appIds.insert(app->appId());
        QCOMPARE(app->verified, 1);
        QCOMPARE(app->serverStatus, 1);
    }
    QSet<QString> registered;
    QStringList devids;
    for (const QJsonValue &device : alice.value("devices").toArray()) {
        registered.insert(device.toObject().value("appid").toString());
        devids << device.toObject().value("devid2").toString();
    }
    QCOMPARE(appIds, registered);
    QCOMPARE(storedApps(user), 2);

    QCOMPARE(search.validationResults.size(), 1);
    const KorvoUserValidationResult &result = search.validationResults.first();
    QCOMPARE(result.user, user);
    QCOMPARE(result.apiErrorCode, 0);
    QCOMPARE(result.eccIdentities.size(), 2);
    QStringList eccIds;
    for (const auto &identity : result.eccIdentities) {
        QVERIFY(identity.eccNode);
        eccIds << identity.id;
    }
    eccIds.sort();
    devids.sort();
    QCOMPARE(eccIds, devids);
    QVERIFY(log.contains("User Validation Complete { totalUsers : 1, totalApps : 2,"));

    // Copies share the nodes: a copy outlives the context and its release.
    KorvoUserValidationResult copy = result;
    search.validationResults.first().releaseEccIdentities();
    owned.reset();
    QCOMPARE(copy.eccIdentities.first().eccNode.use_count(), 1);
    QVERIFY(copy.eccIdentities.first().eccNode->dev_id);
    QVERIFY(devids.contains(copy.eccIdentities.first().id));
}

void tst_KorvoUserValidationReplies::brokenChainKeepsDeviceOut()
{
    const QString name = freshName("carol");
    const QJsonObject carol = m_net.registerUser(name, 2);
    const QString broken = carol.value("devices").toArray().at(1).toObject().value("appid").toString();
    m_net.control("corrupt_usig", {{"device", broken}});
    KorvoUserValidateSearch search(m_net.transport->session.get(), name);
    QCOMPARE(m_net.run(&search), 1);
    QCOMPARE(search.users.size(), 1);
    KorvoUser *user = search.users.first();
    const QList<KorvoApp *> apps = search.appsByUname.value(user->serverIdHash());
    QCOMPARE(apps.size(), 1);
    QVERIFY(apps.first()->appId() != broken);
    QCOMPARE(storedApps(user), 1);
    QCOMPARE(search.validationResults.first().eccIdentities.size(), 1);
}

void tst_KorvoUserValidationReplies::changedRootKey()
{
    const QString name = freshName("dave");
    const QJsonObject dave = m_net.registerUser(name, 2);
    KorvoUserValidateSearch search(m_net.transport->session.get(), name);
    QCOMPARE(m_net.run(&search), 1);
    QCOMPARE(search.users.size(), 1);
    KorvoUser *user = search.users.first();
    const QByteArray oldKey = user->signingKey();
    const QByteArray newKey =
        QByteArray::fromBase64(m_net.control("reset_root_key", {{"user", dave.value("uname")}}).value("skey").toString().toLatin1());
    QVERIFY(!newKey.isEmpty() && newKey != oldKey);

    // A normal validation fails the user's verification and looks at no device.
    KorvoUserValidateUpdate update(m_net.transport->session.get(), {user}, false, true, 0);
    QCOMPARE(m_net.run(&update), 1);
    QCOMPARE(update.apiStatus, 0);
    QCOMPARE(user->Verified, -1);
    QCOMPARE(user->signingKey(), oldKey);
    QVERIFY(update.appsByUname.value(user->serverIdHash()).isEmpty());
    QVERIFY(update.validationResults.first().eccIdentities.isEmpty());

    // A sender re-validation examines the devices and takes the new key.
    KorvoUserValidateUpdate again(m_net.transport->session.get(), {user}, true, true, 0);
    again.validationMode = 1;
    QCOMPARE(m_net.run(&again), 1);
    QCOMPARE(again.apiStatus, 0);
    QCOMPARE(user->signingKey(), newKey);
    QCOMPARE(again.appsByUname.value(user->serverIdHash()).size(), 2);
}

void tst_KorvoUserValidationReplies::revalidationAnswersFromCheckedBytesOnly()
{
    // Every send validates its recipients again: the second answer with the
    // same keys comes from the devices checked before, with verified nodes;
    // a signature changed since then is checked anew and fails.
    const QString name = freshName("erin");
    const QJsonObject erin = m_net.registerUser(name, 2);
    KorvoUserValidateSearch search(m_net.transport->session.get(), name);
    QCOMPARE(m_net.run(&search), 1);
    KorvoUser *user = search.users.first();
    const int checked = KorvoVerifiedDeviceCache::instance().size();
    QVERIFY(checked >= 2);

    KorvoUserValidateUpdate again(m_net.transport->session.get(), {user}, false, false, 0);
    QCOMPARE(m_net.run(&again), 1);
    QCOMPARE(again.apiStatus, 0);
    QCOMPARE(again.appsByUname.value(user->serverIdHash()).size(), 2);
    QCOMPARE(KorvoVerifiedDeviceCache::instance().size(), checked);
    const KorvoUserValidationResult &result = again.validationResults.first();
    QCOMPARE(result.eccIdentities.size(), 2);
    for (const auto &identity : result.eccIdentities)
        QCOMPARE(identity.eccNode->status, uint32_t(CRYPTO_STATUS_VALID));

    const QString broken = erin.value("devices").toArray().at(1).toObject().value("appid").toString();
    m_net.control("corrupt_usig", {{"device", broken}});
    KorvoUserValidateUpdate third(m_net.transport->session.get(), {user}, false, false, 0);
    QCOMPARE(m_net.run(&third), 1);
    const QList<KorvoApp *> apps = third.appsByUname.value(user->serverIdHash());
    QCOMPARE(apps.size(), 1);
    QVERIFY(apps.first()->appId() != broken);
    QCOMPARE(third.validationResults.first().eccIdentities.size(), 1);
}

void tst_KorvoUserValidationReplies::verifiedDeviceCacheKeepsSuccessesBounded()
{
    KorvoVerifiedDeviceCache cache;
    const QByteArray a = KorvoVerifiedDeviceCache::keyFor({"ab", "c"});
    // Field borders count: "a" + "bc" is another check than "ab" + "c".
    QVERIFY(a != KorvoVerifiedDeviceCache::keyFor({"a", "bc"}));
    node *copy = nullptr;
    QVERIFY(!cache.find(a, &copy));
    cache.remember(a, nullptr);
    QVERIFY(cache.find(a, &copy));
    QVERIFY(!copy);
    for (int i = 1; i < KorvoVerifiedDeviceCache::maxEntries; ++i)
        cache.remember(KorvoVerifiedDeviceCache::keyFor({QByteArray::number(i)}), nullptr);
    QCOMPARE(cache.size(), KorvoVerifiedDeviceCache::maxEntries);
    cache.remember(KorvoVerifiedDeviceCache::keyFor({"one more"}), nullptr);
    QCOMPARE(cache.size(), 1);
    QVERIFY(!cache.find(a, &copy));
}

void tst_KorvoUserValidationReplies::retentionBot_data()
{
    QTest::addColumn<QString>("botNetwork");
    QTest::addColumn<int>("attestation"); // 0 none, 1 good, 2 not verifying
    QTest::addColumn<bool>("attesterKeyed");
    QTest::addColumn<int>("results");
    QTest::addColumn<quint64>("flags");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<QString>("botDomain");
    QTest::newRow("in-network bot dropped") << "testnet" << 1 << true << 1 << quint64(0) << "Yarv ERROR = 15" << "";
    QTest::newRow("vouched") << "compliance-net" << 1 << true << 2 << quint64(0) << "" << "bots.example";
    QTest::newRow("unvouched") << "compliance-net" << 0 << true << 2 << quint64(1) << "Yarv ERROR = 1" << "";
    QTest::newRow("attester without keys") << "compliance-net" << 2 << false << 2 << quint64(1) << "Yarv ERROR = 4" << "";
}

void tst_KorvoUserValidationReplies::retentionBot()
{
    QFETCH(QString, botNetwork);
    QFETCH(int, attestation);
    QFETCH(bool, attesterKeyed);
    QFETCH(int, results);
    QFETCH(quint64, flags);
    QFETCH(QString, logged);
    QFETCH(QString, botDomain);

    const QString name = freshName("erin");
    const QJsonObject erin = m_net.registerUser(name, 1);
    if (!attesterKeyed)
        m_net.control("corrupt_usig", {{"device", erin.value("devices").toArray().at(0).toObject().value("appid")}});
    const QByteArray botKey = QByteArray::fromHex("00aabbccdd");
    const QString botUname = QStringLiteral("b0") + QString(62, QLatin1Char('1'));
    const QJsonObject claims{{"compliance_username_hash", botUname},
                             {"network_id", botNetwork},
                             {"compliance_public_key", QString::fromLatin1(botKey.toHex())},
                             {"domain", "bots.example"}};
    m_net.control("retention_bot", {{"name", botUname},
                                    {"key", QString::fromLatin1(botKey.toBase64())},
                                    {"network_id", botNetwork},
                                    {"attestation", attestation == 0 ? QString()
                                                                     : FakeAttestationChecks::token(claims, attestation == 1)}});
    // Known without a key: the key comes only with a device that verifies.
    KorvoUser *attester = m_net.storedUser(erin.value("uname").toString(), name);
    LogCapture log;
    KorvoUserValidateUpdate search(m_net.transport->session.get(), {attester}, false, true, 0);
    QCOMPARE(m_net.run(&search), 1);
    QCOMPARE(search.apiStatus, 0);
    QCOMPARE(search.validationResults.size(), results);
    QCOMPARE(attester->signingKey().isEmpty(), !attesterKeyed);
    QCOMPARE(search.validationFlags, flags);
    if (!logged.isEmpty())
        QVERIFY2(log.contains(logged), qPrintable(log.lines().join('\n')));
    if (results == 2) {
        KorvoUser *bot = search.validationResults.at(1).user;
        QVERIFY(bot && bot->isBotLocal && bot->isSystemUser);
        QCOMPARE(bot->networkId, botNetwork);
        QCOMPARE(bot->federationDomain, botDomain);
        QCOMPARE(search.botInfos.size(), 1);
    }
}

void tst_KorvoUserValidationReplies::code76_data()
{
    QTest::addColumn<bool>("bot");
    QTest::addColumn<bool>("self");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("selfUnentitled");
    QTest::addColumn<quint64>("flags");
    QTest::newRow("bot") << true << false << 0 << false << quint64(0);
    QTest::newRow("person") << false << false << 76 << false << quint64(2);
    QTest::newRow("signed-in user") << false << true << 76 << true << quint64(2);
}

void tst_KorvoUserValidationReplies::code76()
{
    QFETCH(bool, bot);
    QFETCH(bool, self);
    QFETCH(int, code);
    QFETCH(bool, selfUnentitled);
    QFETCH(quint64, flags);
    const int before = KorvoStartValues::environment();
    KorvoStartValues::setEnvironment(KorvoStartValues::Gamma);
    EnvironmentMgr environment;
    environment.setTdfEnabled(true);
    KorvoRequestContext::setEnvironment(&environment);

    KorvoUser *user = self ? KorvoUser::selfUser(m_net.users.get()) : m_net.storedUser("cc76", "gus@example.test");
    const QString uname = user->serverIdHash();
    m_net.control("script", {{"path", "/getUserInfo.php"},
                             {"count", 1},
                             {"reply", QJsonObject{{"json", QJsonArray{QJsonObject{{"uname", uname},
                                                                                     {"network_id", "testnet"},
                                                                                     {"is_bot", bot ? 1 : 0},
                                                                                     {"ret_code", 76}}}}}}});
    if (bot)
        user->setBot(true, false);
    KorvoUserValidateUpdate update(m_net.transport->session.get(), {user}, false, true, 0);
    const int completions = m_net.run(&update);
    KorvoRequestContext::setEnvironment(nullptr);
    KorvoStartValues::setEnvironment(before);
    QCOMPARE(completions, 1);
    QCOMPARE(update.validationResults.size(), 1);
    QCOMPARE(update.validationResults.first().apiErrorCode, code);
    QCOMPARE(update.selfUnentitled, selfUnentitled);
    QCOMPARE(update.validationFlags, flags);
}

void tst_KorvoUserValidationReplies::closingSessionCompletesOnce()
{
    // The session closes while the reply is on its way.
    m_net.control("script", {{"path", "/getUserInfo.php"}, {"count", 1}, {"reply", QJsonObject{{"delay", 1}}}});
    KorvoUser *user = m_net.storedUser("dd01", "ivy@example.test");
    KorvoUserValidateUpdate update(m_net.transport->session.get(), {user}, false, true, 0);
    QSignalSpy completed(&update, &KorvoUserValidateUpdate::signalRequestCompleted);
    QVERIFY(m_net.service->makeRequest(&update, false, 0));
    QTest::qWait(300);
    KorvoSessionState::setSessionClosingInProgress(true);
    QTRY_COMPARE_WITH_TIMEOUT(completed.count(), 1, 10000);
    QCOMPARE(update.apiStatus, -100);
    QVERIFY(!update.errorText.isEmpty());

    // Or between the reply and applying it: still one completion, never two.
    KorvoUserValidateSearch search(m_net.transport->session.get(), "jo@example.test");
    QSignalSpy searched(&search, &KorvoUserValidateSearch::signalRequestCompleted);
    search.postProcessUserValidationResultsSlot();
    search.postProcessUserValidationResultsSlot();
    QCOMPARE(searched.count(), 1);
    QCOMPARE(search.apiStatus, -100);
    QTest::qWait(200);
    QCOMPARE(completed.count(), 1);
}

void tst_KorvoUserValidationReplies::scriptEntries(const QJsonArray &entries)
{
    m_net.control("script", {{"path", "/getUserInfo.php"}, {"count", 1}, {"reply", QJsonObject{{"json", entries}}}});
}

void tst_KorvoUserValidationReplies::replyFieldsAreStored_data()
{
    QTest::addColumn<bool>("self");
    QTest::addColumn<QString>("userId");
    QTest::addColumn<QJsonObject>("fields");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QString>("expectedUserId");
    QTest::addColumn<int>("accountType");
    QTest::addColumn<bool>("mlsCapable");
    QTest::addColumn<bool>("backupMarked");
    QTest::addColumn<QString>("logged");
    QTest::newRow("federation source and domain")
        << false << "kim@example.test" << QJsonObject{{"source", "peer"}, {"domain", "peer.example"}} << "peer"
        << "peer.example" << "kim@example.test" << 0 << false << true << "";
    QTest::newRow("domain without source") << false << "kim@example.test" << QJsonObject{{"domain", "peer.example"}}
                                           << "" << "" << "kim@example.test" << 0 << false << false << "";
    QTest::newRow("e-mail for a user without id")
        << false << "" << QJsonObject{{"emailId", "lee@example.test"}} << "" << "" << "lee@example.test" << 0
        << false << true << "User Alias updated to";
    QTest::newRow("e-mail for a user with id") << false << "kim@example.test"
                                               << QJsonObject{{"emailId", "other@example.test"}} << "" << ""
                                               << "kim@example.test" << 0 << false << false << "";
    QTest::newRow("account type 1") << false << "kim@example.test" << QJsonObject{{"accountType", 1}} << "" << ""
                                    << "kim@example.test" << 1 << false << true << "";
    QTest::newRow("account type 2") << false << "kim@example.test" << QJsonObject{{"accountType", 2}} << "" << ""
                                    << "kim@example.test" << 0 << false << false
                                    << "Invalid response received for accountType";
    QTest::newRow("own capabilities")
        << true << "" << QJsonObject{{"capabilities", QJsonObject{{"mlsUpgradeCapable", true}}}} << "" << ""
        << "bob@example.test" << 0 << true << false << "MLS Capable = true";
}

void tst_KorvoUserValidationReplies::replyFieldsAreStored()
{
    QFETCH(bool, self);
    QFETCH(QString, userId);
    QFETCH(QJsonObject, fields);
    QFETCH(QString, source);
    QFETCH(QString, domain);
    QFETCH(QString, expectedUserId);
    QFETCH(int, accountType);
    QFETCH(bool, mlsCapable);
    QFETCH(bool, backupMarked);
    QFETCH(QString, logged);
    KorvoUser *user = self ? KorvoUser::selfUser(m_net.users.get()) : m_net.storedUser("ee01", userId);
    QJsonObject entry{{"uname", user->serverIdHash()}, {"network_id", "testnet"}, {"is_bot", 0}, {"ret_code", 0}};
    for (auto it = fields.begin(); it != fields.end(); ++it)
        entry.insert(it.key(), it.value());
    scriptEntries(QJsonArray{entry});
    const int marksBefore = m_net.users->backupMarks;
    LogCapture log;
    KorvoUserValidateUpdate update(m_net.transport->session.get(), {user}, false, true, 0);
    QCOMPARE(m_net.run(&update), 1);
    QCOMPARE(update.apiStatus, 0);
    QCOMPARE(user->federationSource, source);
    QCOMPARE(user->federationDomain, domain);
    QCOMPARE(user->userId(), expectedUserId);
    QCOMPARE(user->accountType, accountType);
    QCOMPARE(update.mlsUpgradeCapable, mlsCapable);
    QCOMPARE(m_net.users->backupMarks > marksBefore, backupMarked);
    if (!logged.isEmpty())
        QVERIFY(log.contains(logged));
}

void tst_KorvoUserValidationReplies::noDevicesCodeIsDropped()
{
    KorvoUser *first = m_net.storedUser("ff01", "max@example.test");
    KorvoUser *second = m_net.storedUser("ff02", "ned@example.test");
    KorvoUser *third = m_net.storedUser("ff03", "oz@example.test");
    QJsonArray entries;
    for (const auto &[user, code] : {std::pair{first, 27}, std::pair{second, 27}, std::pair{third, 5}})
        entries.append(QJsonObject{{"uname", user->serverIdHash()}, {"network_id", "testnet"}, {"ret_code", code}});
    scriptEntries(entries);
    KorvoUserValidateUpdate update(m_net.transport->session.get(), {first, second, third}, false, true, 0);
    QCOMPARE(m_net.run(&update), 1);
    QCOMPARE(update.validationResults.size(), 1);
    QCOMPARE(update.validationResults.first().user, third);
    QCOMPARE(update.validationResults.first().apiErrorCode, 5);
}

void tst_KorvoUserValidationReplies::trustedBotKeepsItsKey()
{
    KorvoUser *bot = KorvoUser::dataRetentionBotUser("compliance_testnet_bot", "0a0b0c", "cafe01", m_net.users.get());
    QVERIFY(bot);
    const QByteArray trusted = bot->signingKey();
    QCOMPARE(trusted, QByteArray::fromHex("0a0b0c"));
    // The network answers for the bot with another root key and devices it
    // vouches for: even a sender re-validation does not take that key.
    const QJsonObject swapped = m_net.registerUser(freshName("swapped"), 1, QStringLiteral("cafe01"));
    QCOMPARE(swapped.value("uname").toString(), QString("cafe01"));
    KorvoUserValidateUpdate update(m_net.transport->session.get(), {bot}, true, true, 0);
    update.validationMode = 1;
    LogCapture log;
    QCOMPARE(m_net.run(&update), 1);
    QCOMPARE(update.apiStatus, 0);
    QCOMPARE(bot->signingKey(), trusted);
    QVERIFY(update.appsByUname.value("cafe01").isEmpty());
    QVERIFY(log.contains("keeping the trusted key"));
}

void tst_KorvoUserValidationReplies::malformedEntries_data()
{
    QTest::addColumn<QJsonObject>("fields");
    QTest::addColumn<int>("apiStatus");
    QTest::addColumn<int>("results");
    const QJsonObject device{{"appid", "ab12"}, {"devid2", "00ff"}, {"pubkey", "AAEC"}, {"usig", "AQID"}};
    QTest::newRow("devices not a list") << QJsonObject{{"devices", "x"}} << 0 << 1;
    QTest::newRow("devices of the wrong kinds") << QJsonObject{{"devices", QJsonArray{5, "y", QJsonObject{{"appid", 7}}}}}
                                              << 0 << 1;
    QTest::newRow("keys that are not keys")
        << QJsonObject{{"skey", "%%%"}, {"devices", QJsonArray{device}}} << 0 << 1;
    QTest::newRow("ecc identity of garbage")
        << QJsonObject{{"devices", QJsonArray{QJsonObject{{"appid", "ab13"}, {"devid2", "zz"}, {"pubkey", "AAEC"},
                                                          {"eccid", -1}, {"ecc", "!!"}, {"eccsig", QJsonArray{}}}}}}
        << 0 << 1;
    QTest::newRow("numbers as text") << QJsonObject{{"ret_code", "abc"}, {"is_bot", "yes"}, {"accountType", "x"}} << 0
                                     << 1;
    QTest::newRow("uname not text") << QJsonObject{{"uname", QJsonArray{1}}} << 9 << 0;
}

void tst_KorvoUserValidationReplies::malformedEntries()
{
    QFETCH(QJsonObject, fields);
    QFETCH(int, apiStatus);
    QFETCH(int, results);
    KorvoUser *user = m_net.storedUser("bad1", "quinn@example.test", QByteArray("quinn's key"));
    QJsonObject entry{{"uname", user->serverIdHash()}, {"network_id", "testnet"}, {"ret_code", 0}};
    for (auto it = fields.begin(); it != fields.end(); ++it)
        entry.insert(it.key(), it.value());
    scriptEntries(QJsonArray{entry});
    KorvoUserValidateUpdate update(m_net.transport->session.get(), {user}, false, true, 0);
    QCOMPARE(m_net.run(&update), 1);
    QCOMPARE(update.apiStatus, apiStatus);
    QCOMPARE(update.validationResults.size(), results);
    QVERIFY(update.appsByUname.value(user->serverIdHash()).isEmpty());
}

class RecordingConvoSink : public KorvoValidationConvoSink
{
public:
    void applyValidation(const QString &vGroupID, const QSet<QString> &unentitled, bool updateUnentitledUsers,
                         bool touchTdfRefreshTime, bool tdfEnabled) override
    {
        calls << vGroupID;
        lastUnentitled = unentitled;
        lastUpdate = updateUnentitledUsers;
        lastTouch = touchTdfRefreshTime;
        lastTdf = tdfEnabled;
    }
    QStringList calls;
    QSet<QString> lastUnentitled;
    bool lastUpdate = false;
    bool lastTouch = false;
    bool lastTdf = false;
};

void tst_KorvoUserValidationReplies::conversationLearnsUnentitledUsers_data()
{
    QTest::addColumn<QJsonArray>("messageTags");
    QTest::addColumn<bool>("applied");
    QTest::newRow("room validation") << QJsonArray{} << true;
    QTest::newRow("a file's own tags") << QJsonArray{"secret"} << false;
}

void tst_KorvoUserValidationReplies::conversationLearnsUnentitledUsers()
{
    QFETCH(QJsonArray, messageTags);
    QFETCH(bool, applied);
    RecordingConvoSink sink;
    KorvoUserValidationBase::setConvoSink(&sink);
    KorvoUser *user = m_net.storedUser("ab76", "pat@example.test");
    scriptEntries(QJsonArray{QJsonObject{{"uname", user->serverIdHash()}, {"network_id", "testnet"}, {"ret_code", 76}}});
    KorvoUserValidateUpdate update(m_net.transport->session.get(), {user}, false, false, 0, QJsonArray{"a"},
                                   "room-1", true);
    update.messageTdfTags = messageTags;
    update.updateUnentitledUsers = false;
    const int completions = m_net.run(&update);
    KorvoUserValidationBase::setConvoSink(nullptr);
    QCOMPARE(completions, 1);
    QCOMPARE(sink.calls, applied ? QStringList{"room-1"} : QStringList{});
    if (applied) {
        QCOMPARE(sink.lastUnentitled, QSet<QString>{user->serverIdHash()});
        QVERIFY(!sink.lastUpdate);
        QVERIFY(sink.lastTouch);
        QVERIFY(!sink.lastTdf);
    }
}

QTEST_MAIN(tst_KorvoUserValidationReplies)
#include "tst_KorvoUserValidationReplies.moc"
