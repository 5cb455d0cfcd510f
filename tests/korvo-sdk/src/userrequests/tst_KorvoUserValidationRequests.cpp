// What user validation requests carry, as the test network opens them, and
// how each kind of failed or odd reply ends the request: once, with the
// status its creator must see.
#include "ValidationTestNet.h"

#include "environment/EnvironmentMgr.h"
#include "process/KorvoStartValues.h"
#include "userrequests/KorvoUserValidateSearch.h"
#include "userrequests/KorvoUserValidateUpdate.h"

#include <QtTest>

using namespace KorvoCore;

class tst_KorvoUserValidationRequests : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void singleNameTarget_data();
    void singleNameTarget();
    void identifierListSendsSaltedHashes();
    void retentionBotIsNotSearched_data();
    void retentionBotIsNotSearched();
    void updateTargets();
    void tdfTagsMerge_data();
    void tdfTagsMerge();
    void noCryptoContextOmitsDevid();
    void endpointFollowsUserInfoVersion();
    void endings_data();
    void endings();

private:
    ValidationTestNet m_net;
};

void tst_KorvoUserValidationRequests::initTestCase()
{
    QString why;
    QVERIFY2(m_net.start(&why), qPrintable(why));
}

void tst_KorvoUserValidationRequests::cleanupTestCase()
{
    m_net.net.reset();
}

void tst_KorvoUserValidationRequests::init()
{
    QVERIFY(m_net.begin());
}

void tst_KorvoUserValidationRequests::cleanup()
{
    KorvoRequestContext::setEnvironment(nullptr);
    m_net.end();
}

void tst_KorvoUserValidationRequests::singleNameTarget_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("domain");
    QTest::newRow("name with a domain") << "carol@example.org" << "example.org";
    QTest::newRow("two at signs") << "carol@x@example.org" << "";
    QTest::newRow("no at sign") << "carol" << "";
}

void tst_KorvoUserValidationRequests::singleNameTarget()
{
    QFETCH(QString, name);
    QFETCH(QString, domain);
    KorvoUserValidateSearch search(m_net.transport->session.get(), name);
    QCOMPARE(m_net.run(&search), 1);
    const QJsonObject sent = m_net.lastRequest();
    QCOMPARE(sent.value("lookup").toInt(), 1);
    QCOMPARE(sent.value("appid").toString(), m_net.ownAppId);
    QCOMPARE(sent.value("devid").toString(), QString::fromLatin1(m_net.transport->deviceId.toHex()));
    QCOMPARE(sent.value("uname").toString(), KorvoUser::selfUser(m_net.users.get())->serverIdHash());
    QCOMPARE(sent.value("ctr").toString(), KorvoSession::correlationId());
    QVERIFY(!sent.contains("is_s"));
    QVERIFY(!sent.contains("vgroup_id"));
    const QJsonArray targets = sent.value("targets").toArray();
    QCOMPARE(targets.size(), 1);
    const QJsonObject expected{{"uname", computeIdHash(name)}, {"type", 0}, {"skey", 1}, {"domain", domain}};
    QCOMPARE(targets.at(0).toObject(), expected);
    // Nobody by that name: the search succeeds and finds no one.
    QCOMPARE(search.apiStatus, 0);
    QCOMPARE(search.result, 1);
    QVERIFY(search.users.isEmpty());
}

void tst_KorvoUserValidationRequests::identifierListSendsSaltedHashes()
{
    const QStringList ids{"100234", "J\u00fcrgen-7", "100234"};
    QString why;
    const QByteArray reference = m_net.net->runHelper(
        QStringLiteral(KORVO_USERREQUESTS_TESTS "/validation_net.py"),
        QStringList{"salted", QString::fromLatin1(identifierSalt().toHex())} + ids, &why);
    const QStringList hashes = QString::fromUtf8(reference).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(hashes.size(), 3);

    KorvoUserValidateSearch search(m_net.transport->session.get(), 1, ids, 7);
    QCOMPARE(m_net.run(&search), 1);
    const QJsonArray targets = m_net.lastRequest().value("targets").toArray();
    QCOMPARE(targets.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QJsonObject expected{{"uname", hashes.at(i)}, {"type", 1}, {"skey", 1}, {"domain", ""}};
        QCOMPARE(targets.at(i).toObject(), expected);
    }
    QCOMPARE(search.unameToName.size(), 2);
    QCOMPARE(search.unameToName.value(hashes.at(0)), QString("100234"));
    QCOMPARE(search.unameToName.value(hashes.at(1)), QString("J\u00fcrgen-7"));
    QCOMPARE(search.requestedUnames.size(), 2);
}

void tst_KorvoUserValidationRequests::retentionBotIsNotSearched_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("sent");
    QTest::newRow("the bot alone") << QStringList{"dr-bot@example.test"} << false;
    QTest::newRow("the bot and one name") << QStringList{"dr-bot@example.test", "dave@example.test"} << true;
}

void tst_KorvoUserValidationRequests::retentionBotIsNotSearched()
{
    QFETCH(QStringList, names);
    QFETCH(bool, sent);
    QVERIFY(KorvoUser::dataRetentionBotUser("dr-bot@example.test", "0102", "dr-bot-uname", m_net.users.get()));
    m_net.control("reset_counts");
    KorvoUserValidateSearch search(m_net.transport->session.get(), 0, names, 0);
    QCOMPARE(m_net.run(&search), 1);
    const int requests = m_net.control("counts").value("requests").toObject().value("/getUserInfo.php").toInt();
    QCOMPARE(requests, sent ? 1 : 0);
    if (!sent) {
        QCOMPARE(search.result, -1);
        QCOMPARE(search.apiStatus, -100);
        QCOMPARE(search.errorText, QString("Failure to create http request."));
        return;
    }
    const QJsonArray targets = m_net.lastRequest().value("targets").toArray();
    QCOMPARE(targets.size(), 1);
    QCOMPARE(targets.at(0).toObject().value("uname").toString(), computeIdHash("dave@example.test"));
}

void tst_KorvoUserValidationRequests::updateTargets()
{
    KorvoUser *keyed = m_net.storedUser("aa01", "erin@example.test", QByteArray("erin's key"));
    KorvoUser *unkeyed = m_net.storedUser("aa02", "frank@other.test");
    KorvoUser *changed = m_net.storedUser("aa03", "gina@example.test", QByteArray("gina's key"));
    KorvoUser *self = KorvoUser::selfUser(m_net.users.get());
    QVERIFY(keyed && unkeyed && changed && self);
    m_net.storedApp(keyed, "app-complete", true);
    m_net.storedApp(keyed, "app-partial", false);
    changed->markKeyChanged();

    for (const bool allKeys : {false, true}) {
        KorvoUserValidateUpdate update(m_net.transport->session.get(), {keyed, nullptr, unkeyed, changed, self},
                                       true, allKeys, 0);
        update.showAlias = true;
        QCOMPARE(m_net.run(&update), 1);
        const QJsonObject sent = m_net.lastRequest();
        QCOMPARE(sent.value("show_s").toInt(), 1);
        QCOMPARE(sent.value("show_alias").toInt(), 1);
        QCOMPARE(sent.value("is_s").toInt(), 1);
        QVERIFY(!sent.contains("lookup"));
        const QJsonArray targets = sent.value("targets").toArray();
        QCOMPARE(targets.size(), 4);
        const QJsonObject first = targets.at(0).toObject();
        QCOMPARE(first.value("uname").toString(), QString("aa01"));
        QCOMPARE(first.value("type").toInt(), 0);
        QCOMPARE(first.value("domain").toString(), QString("example.test"));
        QCOMPARE(first.value("skey").toInt(), allKeys ? 1 : 0);
        const QJsonObject keyMap{{"app-complete", 1}, {"app-partial", 0}};
        QCOMPARE(first.value("key_map").toObject(), keyMap);
        const QJsonObject second = targets.at(1).toObject();
        QCOMPARE(second.value("domain").toString(), QString("other.test"));
        QCOMPARE(second.value("skey").toInt(), 1); // no signing key yet
        QVERIFY(!second.contains("key_map"));
        QCOMPARE(targets.at(2).toObject().value("skey").toInt(), 1); // key marked changed
        QCOMPARE(targets.at(3).toObject().value("uname").toString(), self->serverIdHash());
        QCOMPARE(update.requestedUnames.size(), 4);
        // Users the server does not know complete the update all the same.
        QCOMPARE(update.apiStatus, 0);
    }
}

void tst_KorvoUserValidationRequests::tdfTagsMerge_data()
{
    QTest::addColumn<bool>("tdf");
    QTest::addColumn<QJsonValue>("expected");
    QTest::newRow("tdf on") << true << QJsonValue(QJsonArray{"a", "b", "c"});
    QTest::newRow("tdf off") << false << QJsonValue(QJsonValue::Undefined);
}

void tst_KorvoUserValidationRequests::tdfTagsMerge()
{
    QFETCH(bool, tdf);
    QFETCH(QJsonValue, expected);
    const int before = KorvoStartValues::environment();
    KorvoStartValues::setEnvironment(KorvoStartValues::Gamma); // data tags are in force there
    EnvironmentMgr environment;
    environment.setTdfEnabled(tdf);
    QCOMPARE(environment.tdfEnabled(), tdf);
    KorvoRequestContext::setEnvironment(&environment);
    KorvoUser *user = m_net.storedUser("aa04", "hal@example.test");
    KorvoUserValidateUpdate update(m_net.transport->session.get(), {user}, false, false, 0, QJsonArray{"a", "b"},
                                   "group-1", false);
    update.messageTdfTags = QJsonArray{"b", "c"};
    QCOMPARE(m_net.run(&update), 1);
    const QJsonObject sent = m_net.lastRequest();
    QCOMPARE(sent.value("vgroup_id").toString(), QString("group-1"));
    KorvoRequestContext::setEnvironment(nullptr);
    KorvoStartValues::setEnvironment(before);
    QCOMPARE(sent.value("tdfTags"), expected);
}

void tst_KorvoUserValidationRequests::noCryptoContextOmitsDevid()
{
    const std::shared_ptr<const CryptoInterfaceContext> context = KorvoSessionState::activeCryptoContext();
    KorvoSessionState::setActiveCryptoContext(nullptr);
    KorvoUserValidateSearch search(m_net.transport->session.get(), "ivy@example.test");
    const int completions = m_net.run(&search);
    KorvoSessionState::setActiveCryptoContext(context);
    QCOMPARE(completions, 1);
    const QJsonObject sent = m_net.lastRequest();
    QVERIFY(!sent.contains("devid"));
    QCOMPARE(sent.value("targets").toArray().size(), 1);
}

void tst_KorvoUserValidationRequests::endpointFollowsUserInfoVersion()
{
    m_net.control("reset_counts");
    KorvoServerEndpoints::setApiVersion(2);
    KorvoServerEndpoints::rebuildUserInfoUrl();
    KorvoUserValidateSearch search(m_net.transport->session.get(), "kay@example.test");
    const int completions = m_net.run(&search);
    KorvoServerEndpoints::setApiVersion(1);
    KorvoServerEndpoints::rebuildUserInfoUrl();
    QCOMPARE(completions, 1);
    const QJsonObject counts = m_net.control("counts").value("requests").toObject();
    QCOMPARE(counts.value("/v2/getUserInfo.php").toInt(), 1);
    QCOMPARE(counts.value("/getUserInfo.php").toInt(), 0);
    QCOMPARE(search.apiStatus, 0);
}

void tst_KorvoUserValidationRequests::endings_data()
{
    QTest::addColumn<QJsonObject>("reply");
    QTest::addColumn<int>("requests");
    QTest::addColumn<int>("apiStatus");
    QTest::addColumn<QString>("serverError");
    QTest::newRow("404 with a body")
        << QJsonObject{{"http_status", 404}, {"body", R"({"errCode":5,"errMsg":"x"})"}} << 1 << 5 << "x";
    QTest::newRow("503 retried") << QJsonObject{{"http_status", 503}, {"body", "busy"}} << 4 << -100 << "";
    QTest::newRow("status 13") << QJsonObject{{"code", 13}} << 1 << 13 << "";
    QTest::newRow("undecryptable") << QJsonObject{{"body_b64", QString::fromLatin1(QByteArray(64, 'z').toBase64())}}
                                   << 1 << 9 << "";
    QTest::newRow("object") << QJsonObject{{"json", QJsonObject{}}} << 1 << 9 << "";
    QTest::newRow("not requested")
        << QJsonObject{{"json", QJsonArray{QJsonObject{{"uname", "someone-else"}, {"ret_code", 0}}}}} << 1 << 9 << "";
    QTest::newRow("empty array") << QJsonObject{{"json", QJsonArray{}}} << 1 << 0 << "";
}

void tst_KorvoUserValidationRequests::endings()
{
    QFETCH(QJsonObject, reply);
    QFETCH(int, requests);
    QFETCH(int, apiStatus);
    QFETCH(QString, serverError);
    m_net.control("script", {{"path", "/getUserInfo.php"}, {"reply", reply}});
    m_net.control("reset_counts");
    KorvoUser *user = m_net.storedUser("aa05", "jack@example.test");
    KorvoUserValidateUpdate update(m_net.transport->session.get(), {user}, false, true, 0);
    QSignalSpy connectivity(&update, &KorvoUserValidateUpdate::signalNetworkConnectivityCheckRequested);
    QCOMPARE(m_net.run(&update, 30000), 1);
    QCOMPARE(m_net.control("counts").value("requests").toObject().value("/getUserInfo.php").toInt(), requests);
    QCOMPARE(update.apiStatus, apiStatus);
    QCOMPARE(update.serverErrorText, serverError);
    QCOMPARE(update.errorText.isEmpty(), apiStatus == 0);
    QCOMPARE(connectivity.count(), reply.contains("http_status") ? 1 : 0);
    QVERIFY(update.validationResults.isEmpty());
}

QTEST_MAIN(tst_KorvoUserValidationRequests)
#include "tst_KorvoUserValidationRequests.moc"
