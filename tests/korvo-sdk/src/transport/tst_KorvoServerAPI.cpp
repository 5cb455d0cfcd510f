#include "FakeRequestContext.h"
#include "TransportTestSession.h"

#include "crypto/CryptoInterface.h"
#include "session/KorvoSession.h"
#include "transport/KorvoServerAPI.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>
#include <vector>

using namespace KorvoCore;

class tst_KorvoServerAPI : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void wrappedKeysSortedByNameAndUnwrap();
    void wrapRefusals_data();
    void wrapRefusals();
    void inSessionHeaderAndBody_data();
    void inSessionHeaderAndBody();
    void inSessionWithoutSession();
    void outOfSessionKeepsUtf8();
    void outOfSessionEdges();
    void replyDispatch_data();
    void replyDispatch();
    void outOfSessionReply();
    void serverKeyList();

private:
    static QJsonObject decryptWithKey(const QString &base64, const QByteArray &key)
    {
        const QByteArray plain = cipherKeyDecryptData(QByteArray::fromBase64(base64.toLatin1()), key);
        return QJsonDocument::fromJson(plain).object();
    }
};

void tst_KorvoServerAPI::init()
{
    KorvoServerAPI::resetServerKeysForTest();
    KorvoSession::setCorrelationId(QString());
}

void tst_KorvoServerAPI::wrappedKeysSortedByNameAndUnwrap()
{
    std::vector<std::unique_ptr<TestRsaKey>> keys;
    QStringList pems;
    for (int i = 0; i < 10; ++i) {
        keys.push_back(std::make_unique<TestRsaKey>());
        pems << keys.back()->publicPem();
    }
    const QByteArray key = generateCipherKey();
    const QString wrapped = KorvoServerAPI::wrapKeyForServers(key, pems);

    // Names sorted as text: the tenth key's member comes before the second's.
    QVERIFY(wrapped.startsWith(QStringLiteral("{\"secure10key\":")));
    QVERIFY(wrapped.indexOf(QStringLiteral("\"secure10key\"")) < wrapped.indexOf(QStringLiteral("\"secure2key\"")));
    QVERIFY(wrapped.indexOf(QStringLiteral("\"secure1key\"")) < wrapped.indexOf(QStringLiteral("\"secure2key\"")));
    const QJsonObject members = QJsonDocument::fromJson(wrapped.toUtf8()).object();
    QCOMPARE(members.size(), 10);
    for (int i = 0; i < 10; ++i) {
        const QString name = QStringLiteral("secure%1key").arg(i + 1);
        QCOMPARE(keys[size_t(i)]->unwrap(members.value(name).toString().toLatin1()), key);
    }
}

void tst_KorvoServerAPI::wrapRefusals_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QStringList>("pems");
    QTest::addColumn<QString>("expected");

    TestRsaKey good;
    const QString pem = good.publicPem();
    QTest::newRow("empty key") << QByteArray() << QStringList{pem} << QString();
    QTest::newRow("no server keys: empty object") << QByteArray("k") << QStringList() << QStringLiteral("{}");
    QTest::newRow("one unreadable key spoils all") << QByteArray("k") << QStringList{pem, QStringLiteral("junk")} << QString();
    QTest::newRow("empty pem") << QByteArray("k") << QStringList{QString()} << QString();
}

void tst_KorvoServerAPI::wrapRefusals()
{
    QFETCH(QByteArray, key);
    QFETCH(QStringList, pems);
    QFETCH(QString, expected);
    QCOMPARE(KorvoServerAPI::wrapKeyForServers(key, pems), expected);
}

void tst_KorvoServerAPI::inSessionHeaderAndBody_data()
{
    QTest::addColumn<QString>("correlation");
    QTest::addColumn<QJsonObject>("fields");
    QTest::addColumn<bool>("refreshKey");
    QTest::addColumn<QJsonObject>("expectedExtra");

    QTest::newRow("header alone") << QString() << QJsonObject() << false << QJsonObject();
    QTest::newRow("with ctr") << QStringLiteral("4242") << QJsonObject() << false
                              << QJsonObject{{"ctr", "4242"}};
    QTest::newRow("field replaces header, refresh key")
        << QString() << QJsonObject{{"uname", "other"}, {"x", 1}} << true
        << QJsonObject{{"uname", "other"}, {"x", 1}};
}

void tst_KorvoServerAPI::inSessionHeaderAndBody()
{
    QFETCH(QString, correlation);
    QFETCH(QJsonObject, fields);
    QFETCH(bool, refreshKey);
    QFETCH(QJsonObject, expectedExtra);

    TransportTestSession signedIn;
    KorvoSession::setCorrelationId(correlation);
    FakeRequestContext context(9, signedIn.session.get());
    context.fields = fields;
    context.useRefreshKey = refreshKey;
    std::unique_ptr<KorvoHttpRequest> request(context.createRequest());
    QVERIFY(request);

    QJsonObject expected{{"uname", "alice"}, {"appid", "app-1"},
                         {"devid", QString::fromLatin1(signedIn.deviceId.toHex())}};
    for (auto it = expectedExtra.begin(); it != expectedExtra.end(); ++it)
        expected.insert(it.key(), it.value());
    const QByteArray key = refreshKey ? signedIn.refreshKey : signedIn.sessionKey;
    QCOMPARE(decryptWithKey(context.encryptedJson, key), expected);
    QCOMPARE(context.jsonId, QStringLiteral("app-1"));
    QVERIFY(context.outOfSessionKey.isEmpty());
    QCOMPARE(context.cryptoResult(), 0);
}

void tst_KorvoServerAPI::inSessionWithoutSession()
{
    FakeRequestContext context(9, nullptr);
    QVERIFY(!context.prepareRequestBody(true, false));
    QCOMPARE(context.cryptoResult(), 3);
    QCOMPARE(int(context.KorvoServerAPI::apiStatus()), -2);
    QVERIFY(context.encryptedJson.isEmpty());
    QVERIFY(context.getServerHeader().isEmpty());
}

void tst_KorvoServerAPI::outOfSessionKeepsUtf8()
{
    TestRsaKey server;
    KorvoServerAPI::setClientEdition(2, false);
    KorvoServerAPI::setServerKeys({server.publicPem()});
    FakeRequestContext context(31, nullptr);
    context.inSession = false;
    const QString name = QStringLiteral("Zoë 東京 Łódź");
    context.fields = QJsonObject{{"uname", name}};
    QVERIFY(context.prepareRequestBody(false, false));

    const QJsonObject wrapped = QJsonDocument::fromJson(context.jsonId.toUtf8()).object();
    const QByteArray key = server.unwrap(wrapped.value("secure1key").toString().toLatin1());
    QCOMPARE(key, QByteArray::fromBase64(context.outOfSessionKey.toLatin1()));
    QCOMPARE(decryptWithKey(context.encryptedJson, key).value("uname").toString(), name);
    QCOMPARE(context.requestJson, QStringLiteral("{\"uname\":\"%1\"}").arg(name));
}

void tst_KorvoServerAPI::outOfSessionEdges()
{
    // Nothing to send: success with no body at all.
    FakeRequestContext empty(31, nullptr);
    QVERIFY(empty.prepareRequestBody(false, false));
    QVERIFY(empty.encryptedJson.isEmpty());
    QVERIFY(empty.outOfSessionKey.isEmpty());

    // A refused build stores nothing.
    FakeRequestContext refused(31, nullptr);
    refused.fields = QJsonObject{{"a", 1}};
    refused.buildOk = false;
    QVERIFY(!refused.prepareRequestBody(false, false));
    QVERIFY(refused.requestJson.isEmpty());

    // No server keys: nobody could open the body, so nothing is built.
    KorvoServerAPI::setClientEdition(2, false);
    KorvoServerAPI::setServerKeys({});
    FakeRequestContext noKeys(31, nullptr);
    noKeys.fields = QJsonObject{{"a", 1}};
    QVERIFY(!noKeys.prepareRequestBody(false, false));
    QVERIFY(noKeys.encryptedJson.isEmpty());

    // An unreadable server key fails the build.
    KorvoServerAPI::setServerKeys({QStringLiteral("not a key")});
    FakeRequestContext badKey(31, nullptr);
    badKey.fields = QJsonObject{{"a", 1}};
    QVERIFY(!badKey.prepareRequestBody(false, false));
}

void tst_KorvoServerAPI::replyDispatch_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<bool>("handlerOk");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("objectCalls");
    QTest::addColumn<int>("arrayCalls");
    QTest::addColumn<QString>("logTail");

    QTest::newRow("object") << QByteArray("{\"a\":1}") << true << true << 1 << 0 << QString();
    QTest::newRow("array") << QByteArray("[1,2]") << true << true << 0 << 1 << QString();
    QTest::newRow("handler refuses") << QByteArray("{}") << false << false << 1 << 0
                                     << QStringLiteral("result data is not valid.");
    QTest::newRow("string") << QByteArray("\"text\"") << true << false << 0 << 0
                            << QStringLiteral("not valid top-level JSON type.");
    QTest::newRow("number") << QByteArray("12") << true << false << 0 << 0
                            << QStringLiteral("not valid top-level JSON type.");
    QTest::newRow("not JSON") << QByteArray("{oops") << true << false << 0 << 0
                              << QStringLiteral("not valid top-level JSON type.");
    QTest::newRow("foreign key") << QByteArray() << true << false << 0 << 0
                                 << QStringLiteral("decrypted JSON response is not valid.");
}

void tst_KorvoServerAPI::replyDispatch()
{
    QFETCH(QByteArray, plain);
    QFETCH(bool, handlerOk);
    QFETCH(bool, ok);
    QFETCH(int, objectCalls);
    QFETCH(int, arrayCalls);

    TransportTestSession signedIn;
    FakeRequestContext context(9, signedIn.session.get());
    context.handlerOk = handlerOk;
    context.replyBody = plain.isEmpty() ? cipherKeyEncrypt("{}", generateCipherKey())
                                        : cipherKeyEncrypt(plain, signedIn.sessionKey);
    QCOMPARE(context.processResponseJson(), ok);
    QCOMPARE(context.objectCalls, objectCalls);
    QCOMPARE(context.arrayCalls, arrayCalls);
    QCOMPARE(context.apiStatus, ok ? 0 : 9);
    QCOMPARE(context.errorText, ok ? QString() : QStringLiteral("Validation Error"));
}

void tst_KorvoServerAPI::outOfSessionReply()
{
    FakeRequestContext context(31, nullptr);
    const QByteArray key = generateCipherKey();
    context.outOfSessionKey = QString::fromLatin1(key.toBase64());
    context.replyBody = cipherKeyEncrypt(QStringLiteral("{\"salt\":\"ß\"}").toUtf8(), key);
    QVERIFY(context.processResponseJson());
    QCOMPARE(context.lastObject.value("salt").toString(), QStringLiteral("ß"));

    context.replyBody.clear();
    QVERIFY(!context.processResponseJson());
    QCOMPARE(context.apiStatus, 9);
}

void tst_KorvoServerAPI::serverKeyList()
{
    const QStringList builtIn = KorvoServerAPI::builtInServerKeys();
    // The first context fills the list once; later ones do not add again.
    FakeRequestContext first(1, nullptr);
    FakeRequestContext second(1, nullptr);
    QCOMPARE(KorvoServerAPI::serverKeys(), builtIn);

    // Only the enterprise client type and the dedicated-cloud edition take
    // the network's keys.
    KorvoServerAPI::setServerKeys({QStringLiteral("A")});
    QCOMPARE(KorvoServerAPI::serverKeys(), builtIn);
    KorvoServerAPI::setClientEdition(1, true);
    KorvoServerAPI::setServerKeys({QStringLiteral("A")});
    QCOMPARE(KorvoServerAPI::serverKeys(), QStringList{QStringLiteral("A")});

    // Those editions never take the built-in keys.
    KorvoServerAPI::resetServerKeysForTest();
    KorvoServerAPI::setClientEdition(2, false);
    FakeRequestContext enterprise(1, nullptr);
    QVERIFY(KorvoServerAPI::serverKeys().isEmpty());
}

QTEST_GUILESS_MAIN(tst_KorvoServerAPI)
#include "tst_KorvoServerAPI.moc"
